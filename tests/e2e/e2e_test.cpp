// The built viewer, started as its users start it and driven only through
// the X server, bare or under a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <GL/glx.h>

#include "desktop.h"
#include "failure_frames.h"
#include "x_session.h"

namespace {

constexpr unsigned int leftButton = 1;
constexpr unsigned int middleButton = 2;
constexpr unsigned int rightButton = 3;

// A fresh viewer for every test, and its frames kept when the test fails.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        x_ = std::make_unique<XConnection>();
        desktop_ = &currentDesktop();
        managed_ = x_->windowManagerRunning();
        x_->releaseAllInput();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            for (std::size_t i = 0; i < seen_.size(); ++i) {
                keepForInspection(seen_[i], "." + std::to_string(i));
            }
        }
        viewer_.reset();
        x_->releaseAllInput();
        EXPECT_FALSE(x_->closeWhatHoldsTheKeyboard()) << "the test left a menu open";
        x_.reset();
    }

    enum class Tile { floatTheWindow, keep };

    // Starts the viewer and waits for the window manager to place it, as it
    // may only after the first frames. A tiled window is floated, as a user
    // gives it its own size, unless the test is about the tile.
    Viewer& start(const std::vector<std::string>& arguments = {}, Tile tile = Tile::floatTheWindow)
    {
        viewer_ = std::make_unique<Viewer>(*x_, viewerProgram(arguments));
        Geometry wanted;
        try {
            placed_ = viewer_->waitForGeometry(
                [&](const Geometry& g) {
                    wanted = placedArea(*x_, viewer_->window(), *desktop_);
                    return g == wanted;
                },
                "the window placed by the desktop's rule");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + ", where the rule wants " +
                                     describe(wanted));
        }
        if (desktop_->placement == Placement::tiled && tile == Tile::floatTheWindow) {
            viewer_->focus();
            viewer_->tapKey("space", {"Alt_L", "Shift_L"});  // i3's "floating toggle"
            viewer_->waitForGeometry(
                [](const Geometry& g) { return g.width == 500 && g.height == 500; },
                "the window floating at its own size");
            viewer_->afterFrames(3);  // drawn at that size
        }
        return *viewer_;
    }

    // Remembers a frame that an assertion is about to judge.
    const Frame& see(Frame frame)
    {
        seen_.push_back(std::move(frame));
        return seen_.back();
    }

    // The pixels of a frame of the window at `g` that lie on the screen and
    // are `counted`. The server keeps nothing of the rest, which reads black.
    int countOnTheScreen(const Frame& frame, const Geometry& g,
                         const std::function<bool(Rgb)>& counted) const
    {
        int count = 0;
        for (int row = std::max(0, -g.y); row < std::min(frame.height(), x_->screenHeight() - g.y);
             ++row) {
            for (int column = std::max(0, -g.x);
                 column < std::min(frame.width(), x_->screenWidth() - g.x); ++column) {
                count += counted(frame.at(column, row)) ? 1 : 0;
            }
        }
        return count;
    }

    // Whether any of the window lies on the screen.
    bool onTheScreen(const Geometry& g) const
    {
        return g.x + g.width > 0 && g.y + g.height > 0 && g.x < x_->screenWidth() &&
               g.y < x_->screenHeight();
    }

    struct Drawn {
        const Frame& frame;
        Geometry geometry;
    };

    // The first frame drawn all over, at the window's size, within a few
    // seconds. A window just grown shows black until the viewer has drawn at
    // the new size, later under a busy compositor, or under Wine, whose
    // server passes the new size on at a pace of its own. After the deadline
    // it is the last frame seen, for the caller to judge.
    Drawn drawnAtItsSize(Viewer& viewer)
    {
        auto black = [](Rgb p) { return p == Rgb{0, 0, 0}; };
        const auto deadline = std::chrono::steady_clock::now() + Seconds(10);
        for (;;) {
            const Geometry g = viewer.geometry();
            const Frame& frame = see(viewer.afterFrames(3));
            const bool drawn = frame.width() == g.width && countOnTheScreen(frame, g, black) == 0;
            if (drawn || std::chrono::steady_clock::now() > deadline) {
                return {frame, g};
            }
            seen_.pop_back();
        }
    }

    // Presses the left button in the middle of the window and returns the
    // picture once it has stopped turning.
    static Frame pressLeftAndFreeze(Viewer& viewer, int x = 250, int y = 250)
    {
        viewer.movePointer(x, y);
        viewer.afterFrames(2);
        viewer.button(leftButton, true);
        viewer.afterFrames(3);
        return viewer.steadyFrame();
    }

    // True when the picture keeps changing from frame to frame.
    static bool spinning(Viewer& viewer, int frames = 4)
    {
        Frame previous = viewer.nextFrame();
        for (int i = 0; i < frames; ++i) {
            Frame frame = viewer.nextFrame();
            if (frame == previous) {
                return false;
            }
            previous = frame;
        }
        return true;
    }

    std::unique_ptr<XConnection> x_;
    std::unique_ptr<Viewer> viewer_;
    const Desktop* desktop_ = nullptr;
    Geometry placed_;  // where the window manager first placed the drawing area
    bool managed_ = false;
    std::vector<Frame> seen_;
};

Frame swapRedAndGreen(const Frame& frame)
{
    Frame swapped = frame;
    for (int row = 0; row < frame.height(); ++row) {
        for (int column = 0; column < frame.width(); ++column) {
            Rgb p = frame.at(column, row);
            if (p == red) {
                swapped.set(column, row, green);
            } else if (p == green) {
                swapped.set(column, row, red);
            }
        }
    }
    return swapped;
}

// The colour covering most of the picture: the face turned most nearly
// towards the camera.
Rgb largestFace(const Frame& frame)
{
    Rgb largest = red;
    for (Rgb face : {green, blue}) {
        if (frame.count(face) > frame.count(largest)) {
            largest = face;
        }
    }
    return largest;
}

// --- start -----------------------------------------------------------------

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ViewerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(Start, OpensOneWindowTitledTumblecubeWith500x500DrawingArea)
{
    Viewer& viewer = start(GetParam().arguments, Tile::keep);
    EXPECT_EQ(viewer.title(), "Tumblecube");
    EXPECT_EQ(viewableWindowsTitled(*x_, "Tumblecube").size(), 1U);
    const Geometry g = viewer.geometry();
    EXPECT_EQ(g, placedArea(*x_, viewer.window(), *desktop_)) << describe(g);
    if (desktop_->placement != Placement::tiled) {
        EXPECT_EQ(g.width, 500) << describe(g);
        EXPECT_EQ(g.height, 500) << describe(g);
    }
    EXPECT_TRUE(viewer.running());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Start,
    ::testing::Values(StartCase{"noArguments", {}},
                      StartCase{"geometryOption", {"-geometry", "300x200+10+10"}},
                      StartCase{"unknownOptions", {"--no-such-option", "-x", "file.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pixel format the display mode asks for: RGBA with double buffering and
// a depth buffer. The window is opaque: an X visual with an alpha channel
// would let a compositing window manager show through the background, whose
// clear colour has alpha 0.
TEST_F(ViewerTest, WindowHasADoubleBufferedDepthBufferedOpaqueVisual)
{
    const Viewer& viewer = start();
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x_->display(), viewer.window(), &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(x_->display(), VisualIDMask, &wanted, &count);
    ASSERT_NE(visual, nullptr);
    auto glx = [&](int attribute) {
        int value = -1;
        EXPECT_EQ(glXGetConfig(x_->display(), visual, attribute, &value), 0);
        return value;
    };
    EXPECT_EQ(glx(GLX_USE_GL), 1);
    EXPECT_EQ(glx(GLX_RGBA), 1);
    EXPECT_EQ(glx(GLX_DOUBLEBUFFER), 1);
    EXPECT_GE(glx(GLX_DEPTH_SIZE), 16);
    EXPECT_GE(glx(GLX_RED_SIZE), 8);
    EXPECT_EQ(attributes.depth, 24) << "a depth of 32 is an ARGB visual";
    EXPECT_EQ(visual->red_mask | visual->green_mask | visual->blue_mask, 0xffffffUL);
    XFree(visual);
}

// --- picture and spin ------------------------------------------------------

TEST_F(ViewerTest, PictureIsLightGreyWithOnlyPureFaceColoursAndShowsAllThreeAsItSpins)
{
    Viewer& viewer = start();
    bool seenRed = false;
    bool seenGreen = false;
    bool seenBlue = false;
    for (int i = 0; i < 400 && !(seenRed && seenGreen && seenBlue); ++i) {
        const Frame& frame = see(viewer.nextFrame());
        ASSERT_EQ(frame.at(0, 0), background);
        ASSERT_EQ(frame.at(499, 499), background);
        int face = frame.count(red) + frame.count(green) + frame.count(blue);
        ASSERT_EQ(frame.count(background) + face, frame.pixelCount())
            << "a pixel is neither the background nor a face colour";
        ASSERT_GT(face, 0) << "the cube is missing";
        seenRed = seenRed || frame.count(red) > 0;
        seenGreen = seenGreen || frame.count(green) > 0;
        seenBlue = seenBlue || frame.count(blue) > 0;
        seen_.pop_back();
    }
    EXPECT_TRUE(seenRed && seenGreen && seenBlue);
}

TEST_F(ViewerTest, SpinsWhileNothingIsPressed)
{
    Viewer& viewer = start();
    EXPECT_TRUE(spinning(viewer, 10));
}

// No visibility callback is set, so the event loop goes on calling idle, and
// turning the cube, while the window is minimised: the viewer keeps using
// the processor, and draws a turned cube when the window comes back.
// Where nothing minimises the window, it stays viewable and goes on spinning.
TEST_F(ViewerTest, SpinGoesOnWhileTheWindowIsMinimised)
{
    Viewer& viewer = start();
    const Frame before = see(viewer.nextFrame());
    viewer.requestIconify();
    if (!desktop_->minimises) {
        viewer.afterFrames(5);
        viewer.waitForViewable(true, Seconds(0));
        EXPECT_TRUE(spinning(viewer));
        return;
    }
    viewer.waitForViewable(false);
    const double cpuBefore = cpuSeconds(viewer.pid());
    std::this_thread::sleep_for(Seconds(2));
    const double cpuHidden = cpuSeconds(viewer.pid()) - cpuBefore;
    EXPECT_GT(cpuHidden, 0.2) << "the viewer sat idle while hidden";

    // A compositing window manager may first show the picture it kept from
    // before: judge the viewer's own frames after it.
    viewer.requestRestore();
    viewer.waitForViewable(true);
    EXPECT_GT(see(viewer.afterFrames(3)).differences(before), 1000);
}

// --- drag ------------------------------------------------------------------

TEST_F(ViewerTest, LeftPressFreezesThePictureUntilRelease)
{
    Viewer& viewer = start();
    Frame frozen = see(pressLeftAndFreeze(viewer));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(see(viewer.nextFrame()).differences(frozen), 0) << "frame " << i;
        seen_.pop_back();
    }
    viewer.button(leftButton, false);
    viewer.afterFrames(3);
    EXPECT_TRUE(spinning(viewer));
}

// Dragging down turns the cube about the screen's horizontal axis, so every
// point facing the camera moves down the screen; dragging up, up.
TEST_F(ViewerTest, DraggingDownOrUpMovesTheNearestFaceTheSameWay)
{
    Viewer& viewer = start();
    Frame frozen = see(pressLeftAndFreeze(viewer));
    Rgb face = largestFace(frozen);
    double startY = frozen.centroid(face).y;

    viewer.movePointer(250, 262);
    Frame down = see(viewer.steadyFrame());
    EXPECT_GT(down.centroid(face).y, startY + 2.0);

    viewer.movePointer(250, 238);
    Frame up = see(viewer.steadyFrame());
    EXPECT_LT(up.centroid(face).y, startY - 2.0);
}

// Sideways, the cube turns about its own axis through the blue faces: a
// quarter turn puts each green face where a red one was and back again, and
// a whole turn gives the same picture.
TEST_F(ViewerTest, DraggingSidewaysTurnsAboutTheBlueAxisOneDegreePerPixel)
{
    Viewer& viewer = start();
    Frame frozen = see(pressLeftAndFreeze(viewer, 60, 250));
    Frame expected = swapRedAndGreen(frozen);

    for (int x : {150, -30}) {  // a quarter turn either way
        viewer.movePointer(x, 250);
        Frame quarter = see(viewer.steadyFrame());
        EXPECT_LT(quarter.differences(expected), 300)
            << "after moving to x = " << x << ", red and green should have traded places";
        EXPECT_GT(quarter.differences(frozen), 3000);
    }
    viewer.movePointer(420, 250);
    EXPECT_LT(see(viewer.steadyFrame()).differences(frozen), 50) << "a whole turn";
}

TEST_F(ViewerTest, ReturningToThePressPointRestoresThePicture)
{
    Viewer& viewer = start();
    Frame frozen = see(pressLeftAndFreeze(viewer, 200, 300));
    // Out of the window on every side and back: the pointer may leave it.
    const int detour[][2] = {{320, 120}, {-30, 560}, {700, -40}, {900, 700}, {200, 300}};
    for (const auto& point : detour) {
        viewer.movePointer(point[0], point[1]);
        Frame frame = see(viewer.steadyFrame());
        if (point[0] != 200) {
            EXPECT_GT(frame.differences(frozen), 1000) << "at " << point[0] << ", " << point[1];
        }
    }
    EXPECT_LT(seen_.back().differences(frozen), 20) << "no jump and no drift";
    viewer.button(leftButton, false);
}

struct InterruptCase {
    const char* name;
    unsigned int button;
    bool heldBeforeTheDrag;  // released during the drag instead of pressed
    friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }
};

class OtherButton : public ViewerTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(OtherButton, DuringADragEndsItAndTheSpinResumes)
{
    const InterruptCase& c = GetParam();
    Viewer& viewer = start();
    if (c.heldBeforeTheDrag) {
        viewer.movePointer(250, 250);
        viewer.button(c.button, true);
    }
    see(pressLeftAndFreeze(viewer));
    viewer.button(c.button, !c.heldBeforeTheDrag);
    viewer.afterFrames(3);
    EXPECT_TRUE(spinning(viewer)) << "the spin should resume with the left button still down";

    // Moving now turns nothing by hand: the cube goes on spinning.
    viewer.movePointer(300, 280);
    viewer.afterFrames(3);
    EXPECT_TRUE(spinning(viewer));
    viewer.button(leftButton, false);
    if (!c.heldBeforeTheDrag) {
        viewer.button(c.button, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, OtherButton,
                         ::testing::Values(InterruptCase{"rightPress", rightButton, false},
                                           InterruptCase{"middlePress", middleButton, false},
                                           InterruptCase{"rightRelease", rightButton, true},
                                           InterruptCase{"middleRelease", middleButton, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class OtherButtonAlone : public ViewerTest, public ::testing::WithParamInterface<unsigned int> {};

TEST_P(OtherButtonAlone, DragNeverPausesTheSpin)
{
    Viewer& viewer = start();
    viewer.movePointer(250, 250);
    viewer.button(GetParam(), true);
    for (int x : {260, 300, 150, 250}) {
        viewer.movePointer(x, x);
        viewer.afterFrames(2);
        EXPECT_TRUE(spinning(viewer)) << "pointer at " << x;
    }
    viewer.button(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Buttons, OtherButtonAlone, ::testing::Values(middleButton, rightButton),
                         [](const auto& info) {
                             return std::string(info.param == middleButton ? "middle" : "right");
                         });

// --- keys ------------------------------------------------------------------

TEST_F(ViewerTest, EscapeEndsTheProcessWithStatusOne)
{
    Viewer& viewer = start();
    viewer.focus();
    viewer.tapKey("Escape");
    EXPECT_EQ(viewer.waitForExit(Seconds(10)), 1);
}

TEST_F(ViewerTest, OtherKeysChangeNothing)
{
    Viewer& viewer = start();
    viewer.focus();
    Geometry before = viewer.geometry();
    for (const char* key :
         {"q",    "Q",     "space", "Return", "F2",  "F3",  "F4",        "F5",    "F6",
          "F7",   "F8",    "F9",    "F10",    "F11", "F12", "Left",      "Right", "Up",
          "Down", "Prior", "Next",  "Home",   "End", "Tab", "BackSpace", "Delete"}) {
        viewer.tapKey(key);
        viewer.afterFrames(3);
        ASSERT_TRUE(viewer.running()) << "after " << key;
        ASSERT_EQ(viewer.geometry(), before)
            << "after " << key << ": " << describe(viewer.geometry());
    }
    EXPECT_TRUE(spinning(viewer));
}

struct ToggleCase {
    const char* name;
    std::vector<const char*> modifiers;
    friend void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
};

class FullScreen : public ViewerTest, public ::testing::WithParamInterface<ToggleCase> {};

// Full screen covers the screen. Where the window goes back to is the
// desktop's rule: where the window manager first placed or tiled it, or
// where the program asks. Where a full-screen window lies is the desktop's
// rule too. A window manager that holds F1 with a modifier keeps it from
// the program, which must then go on as it was.
TEST_P(FullScreen, F1FillsTheScreenAndF1AgainRestoresTheWindow)
{
    const ToggleCase& c = GetParam();
    Viewer& viewer = start({}, Tile::keep);
    viewer.focus();

    if (!keyReachesThePrograms(*x_, "F1", c.modifiers)) {
        viewer.tapKey("F1", c.modifiers);
        viewer.afterFrames(5);
        EXPECT_EQ(viewer.geometry(), placed_) << "the window manager keeps the key";
        EXPECT_TRUE(spinning(viewer));
        return;
    }
    for (int round = 0; round < 2; ++round) {
        const Geometry frameBefore = x_->geometryOf(x_->topLevelOf(viewer.window()));
        viewer.tapKey("F1", c.modifiers);
        Geometry full = viewer.waitForGeometry(
            [&](const Geometry& g) { return fillsTheScreen(*x_, g, frameBefore, *desktop_); },
            "a full-screen drawing area");
        const Frame& frame = drawnAtItsSize(viewer).frame;
        EXPECT_EQ(frame.width(), full.width);
        // The corner of it that is on the screen.
        const int right = std::min(full.width, x_->screenWidth() - full.x) - 1;
        const int bottom = std::min(full.height, x_->screenHeight() - full.y) - 1;
        EXPECT_EQ(frame.at(right, bottom), background);
        EXPECT_GT(frame.count(red) + frame.count(green) + frame.count(blue), 0);

        viewer.focus();
        viewer.tapKey("F1", c.modifiers);
        viewer.waitForGeometry(
            [&](const Geometry& g) { return backFromFullScreen(g, placed_, round + 1, *desktop_); },
            "the window back from full screen, first placed at " + describe(placed_));
        // As a user would, press again only once the window is seen back.
        viewer.afterFrames(3);
        viewer.focus();
    }
}

INSTANTIATE_TEST_SUITE_P(Modifiers, FullScreen,
                         ::testing::Values(ToggleCase{"plain", {}},
                                           ToggleCase{"shift", {"Shift_L"}},
                                           ToggleCase{"control", {"Control_L"}},
                                           ToggleCase{"alt", {"Alt_L"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- resize and close ------------------------------------------------------

struct ResizeCase {
    const char* name;
    int width, height;
    friend void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }
};

class Resize : public ViewerTest, public ::testing::WithParamInterface<ResizeCase> {};

// With the cube held still, the picture at the new size is the old one scaled
// by the change in height about the window's centre: square, centred and the
// same fraction of the height.
TEST_P(Resize, KeepsTheCubeSquareCentredAndScaledWithTheHeight)
{
    const ResizeCase& c = GetParam();
    Viewer& viewer = start();
    Frame before = see(pressLeftAndFreeze(viewer));
    viewer.requestSize(c.width, c.height);
    viewer.waitForGeometry(
        [&](const Geometry& g) { return g.width == c.width && g.height == c.height; },
        "the new size");
    Frame after = see(viewer.steadyFrame());
    ASSERT_EQ(after.width(), c.width);

    const double scale = c.height / 500.0;
    int compared = 0;
    int wrong = 0;
    for (int row = 0; row < after.height(); ++row) {
        for (int column = 0; column < after.width(); ++column) {
            double sx = (column + 0.5 - c.width / 2.0) / scale + 250.0;
            double sy = (row + 0.5 - c.height / 2.0) / scale + 250.0;
            int ix = static_cast<int>(std::floor(sx));
            int iy = static_cast<int>(std::floor(sy));
            Rgb expected = background;
            if (ix >= 0 && iy >= 0 && ix < 500 && iy < 500) {
                // Only where the old picture is uniform around the point.
                if (ix < 1 || iy < 1 || ix > 498 || iy > 498) {
                    continue;
                }
                expected = before.at(ix, iy);
                bool uniform = true;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        uniform = uniform && before.at(ix + dx, iy + dy) == expected;
                    }
                }
                if (!uniform) {
                    continue;
                }
            }
            ++compared;
            wrong += after.at(column, row) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << compared << " pixels";
    EXPECT_GT(compared, after.pixelCount() * 8 / 10);
    viewer.button(leftButton, false);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(ResizeCase{"wide800x500", 800, 500},
                                           ResizeCase{"tall300x600", 300, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, ATinyWindowDoesNotStopTheViewer)
{
    Viewer& viewer = start();
    viewer.requestSize(1, 1);
    // A window manager may keep a window as big as the frame around it: kwin
    // 5.27 as tall as its title bar, kwin 6.3 as wide as its borders too.
    const FrameExtents around = x_->frameExtents(viewer.window()).value_or(FrameExtents{});
    const int widest = std::max(1, around.left + around.right);
    const int tallest = std::max(1, around.top + around.bottom);
    viewer.waitForGeometry(
        [&](const Geometry& g) {
            return g.width >= 1 && g.width <= widest && g.height >= 1 && g.height <= tallest;
        },
        "a window at most " + std::to_string(widest) + " x " + std::to_string(tallest));
    viewer.afterFrames(5);
    ASSERT_TRUE(viewer.running());
    viewer.requestSize(500, 500);
    viewer.waitForGeometry([](const Geometry& g) { return g.width == 500 && g.height == 500; },
                           "500x500 again");
    const Frame& frame = see(viewer.afterFrames(3));
    EXPECT_EQ(frame.at(0, 0), background);
    EXPECT_GT(frame.count(red) + frame.count(green) + frame.count(blue), 10000);
    EXPECT_TRUE(spinning(viewer));
}

// As a pager or task bar closes it. Where the window manager ignores that,
// the window stays, and the message with which the window manager closes
// windows itself does it.
TEST_F(ViewerTest, ClosingThroughTheWindowSystemExitsWithStatusZero)
{
    Viewer& viewer = start();
    if (managed_ && desktop_->closesOnlyByMessage) {
        viewer.requestClose();
        viewer.afterFrames(5);
        ASSERT_TRUE(viewer.running());
        viewer.sendDeleteWindow();
    } else {
        viewer.requestClose();
    }
    EXPECT_EQ(viewer.waitForExit(Seconds(10)), 0);
}

// --- a storm of input -------------------------------------------------------

// Random input of every kind the viewer answers or ignores, for a bounded
// time: keys with and without modifiers, F1 among them, presses and releases
// of the three buttons, drags in and out of the window, and sizes down to
// 1 x 1. Afterwards the viewer must still draw the scene and still quit on
// Escape. TUMBLECUBE_STORM_SEED replays a storm. Keys and buttons that
// window managers answer themselves stay out: Alt with anything but F1
// (Alt+F4 closes the window), the Print key, presses over the root window
// or a window's frame, which open window managers' menus (a press waits for
// the window to settle where it was asked to be, and is left out unless it
// would reach the window), and the function keys a desktop keeps.
class Storm {
public:
    Storm(XConnection& x, Viewer& viewer, unsigned int seed, const Desktop& desktop)
        : x_(x), viewer_(viewer), random_(seed), desktop_(desktop)
    {
    }

    void blow(Seconds length)
    {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            switch (pick(5)) {
                case 0:
                    tapSomeKey();
                    break;
                case 1:
                    toggleFullScreen();
                    break;
                case 2:
                    pressOrReleaseInside();
                    break;
                case 3:
                    drag();
                    break;
                default:
                    resize();
                    break;
            }
            if (!viewer_.running()) {
                return;
            }
            if (desktop_.takesInputSlowly) {
                viewer_.afterFrames(1);  // the program has caught up
            }
        }
    }

    // The last things the storm did, oldest first.
    std::string lastActions() const
    {
        std::string text;
        for (const std::string& action : trail_) {
            text += "\n  " + action;
        }
        return text;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // A point in the window, or with `outside` anywhere up to 100 pixels
    // beyond it.
    std::pair<int, int> point(bool outside)
    {
        Geometry g = viewer_.geometry();
        const int margin = outside ? 100 : 0;
        std::uniform_int_distribution<int> x(-margin, std::max(0, g.width - 1) + margin);
        std::uniform_int_distribution<int> y(-margin, std::max(0, g.height - 1) + margin);
        return {x(random_), y(random_)};
    }

    void tapSomeKey()
    {
        static const char* const keys[] = {"a",   "q",    "z",     "1",    "space",    "Return",
                                           "Tab", "F2",   "F5",    "F11",  "F12",      "Left",
                                           "Up",  "Home", "Prior", "Next", "BackSpace"};
        static const char* const modifiers[] = {nullptr, "Shift_L", "Control_L"};
        const char* key = keys[pick(static_cast<int>(std::size(keys)))];
        tap(key, allowed(key, modifiers[pick(3)]));
    }

    // weston steps the window further up and left each time it leaves full
    // screen, and ignores requests to move it back, so a storm of F1 would
    // walk it off the screen; there full screen is left to its own test.
    void toggleFullScreen()
    {
        if (desktop_.back == Return::wherePlacedOrSteppingUpAndLeft) {
            tapSomeKey();
            return;
        }
        static const char* const modifiers[] = {nullptr, "Shift_L", "Control_L", "Alt_L"};
        viewer_.focus();
        tap("F1", allowed("F1", modifiers[pick(4)]));
        changing_ = true;
    }

    void tap(const char* key, const std::vector<const char*>& modifiers)
    {
        note(std::string("key ") + (modifiers.empty() ? "" : modifiers.front() + std::string("+")) +
             key);
        viewer_.tapKey(key, modifiers);
    }

    // The modifier to hold with a key, unless the desktop keeps that pair.
    std::vector<const char*> allowed(const char* key, const char* modifier) const
    {
        if (modifier == nullptr || !keyReachesThePrograms(x_, key, {modifier})) {
            return {};
        }
        return {modifier};
    }

    void pressOrReleaseInside()
    {
        const auto button = static_cast<unsigned int>(1 + pick(3));
        const bool press = pick(2) == 0;
        if (press) {
            settleIfChanging();
        }
        auto [x, y] = point(false);
        note((press ? "press " : "release ") + std::to_string(button) + " at " + std::to_string(x) +
             ", " + std::to_string(y));
        viewer_.movePointer(x, y);
        if (press) {
            viewer_.pressIfPointerOver(button);
        } else {
            viewer_.button(button, false);
        }
    }

    void drag()
    {
        settleIfChanging();
        auto [x, y] = point(false);
        note("drag from " + std::to_string(x) + ", " + std::to_string(y));
        viewer_.movePointer(x, y);
        if (!viewer_.pressIfPointerOver(leftButton)) {
            return;
        }
        for (int i = 0, moves = 1 + pick(8); i < moves; ++i) {
            auto [toX, toY] = point(true);
            viewer_.movePointer(toX, toY);
        }
        viewer_.button(leftButton, false);
    }

    void resize()
    {
        const bool tiny = pick(4) == 0;
        const int width = tiny ? 1 : 1 + pick(800);
        const int height = tiny ? 1 : 1 + pick(800);
        note("size " + std::to_string(width) + "x" + std::to_string(height));
        viewer_.requestSize(width, height);
        changing_ = true;
    }

    // A press waits for the window to take the place and size asked of it,
    // as a user's would; keys and motion need not.
    void settleIfChanging()
    {
        if (changing_) {
            viewer_.settle();
            changing_ = false;
        }
    }

    void note(std::string action)
    {
        trail_.push_back(std::move(action));
        if (trail_.size() > 12) {
            trail_.pop_front();
        }
    }

    XConnection& x_;
    Viewer& viewer_;
    std::mt19937 random_;
    const Desktop& desktop_;
    std::deque<std::string> trail_;
    bool changing_ = false;  // a new place or size asked of the window since the last settle
};

unsigned int stormSeed()
{
    const char* seed = std::getenv("TUMBLECUBE_STORM_SEED");
    return seed != nullptr ? static_cast<unsigned int>(std::stoul(seed)) : std::random_device{}();
}

TEST_F(ViewerTest, AStormOfInputLeavesItDrawingAndQuittingOnEscape)
{
    const unsigned int seed = stormSeed();
    SCOPED_TRACE("storm seed " + std::to_string(seed) + " (TUMBLECUBE_STORM_SEED replays it)");
    std::printf("storm seed %u\n", seed);
    Viewer& viewer = start();
    viewer.focus();
    Storm storm(*x_, viewer, seed, *desktop_);
    storm.blow(Seconds(8));
    ASSERT_TRUE(viewer.running()) << "it ended with status " << viewer.waitForExit(Seconds(1))
                                  << " after:" << storm.lastActions();
    x_->releaseAllInput();
    // Where full screen keeps freeglut's offset, it leaves the window 50
    // pixels up and to the left, and leaving it restores the size from
    // before, so a storm can leave the window small and wholly off the
    // screen, where nothing it draws reaches the server. Bring it back, as
    // openbox would have kept it. The viewer may still be catching up with
    // the storm's keys, and each F1 it handles moves the window again, so it
    // is brought back until it draws there.
    if (desktop_->fullScreenAt == FullScreenAt::oldOffset) {
        const auto deadline = std::chrono::steady_clock::now() + Seconds(30);
        for (std::string seen;;) {
            viewer.requestPlace(Geometry{50, 50, 500, 500});
            try {
                viewer.nextFrame(Seconds(2));
                viewer.nextFrame(Seconds(2));
                const Geometry g = viewer.geometry();
                if (onTheScreen(g)) {
                    break;
                }
                seen = "the window left the screen again, at " + describe(g);
            } catch (const std::runtime_error& e) {
                seen = e.what();
            }
            ASSERT_TRUE(std::chrono::steady_clock::now() < deadline)
                << "the window never stayed on the screen and drew there: " << seen;
        }
    }

    // Every pixel of the window that is on the screen is the background or a
    // face colour, once the requests sent at the end have been handled.
    const Drawn drawn = drawnAtItsSize(viewer);
    const int stray = countOnTheScreen(drawn.frame, drawn.geometry, [](Rgb p) {
        return !(p == background || p == red || p == green || p == blue);
    });
    EXPECT_EQ(stray, 0) << "at " << describe(drawn.geometry);

    viewer.focus();
    EXPECT_FALSE(x_->keyboardHeld()) << "another client holds the keyboard, as a menu does";
    viewer.tapKey("Escape");
    EXPECT_EQ(viewer.waitForExit(Seconds(10)), 1);
}

}  // namespace
