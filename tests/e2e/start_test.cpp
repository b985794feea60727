// A new window: its title, size and place, its pixel format, and the
// picture it shows.
#include <gtest/gtest.h>

#include <GL/glx.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "cube_scene.h"
#include "viewer_test.h"

namespace {

// --- start -----------------------------------------------------------------

struct StartCase {
    const char* name = nullptr;
    std::vector<std::string> arguments;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ViewerTest, public ::testing::WithParamInterface<StartCase> {};

// What the viewer asks of X is its own: its window created at (50, 50) with
// a 500 x 500 drawing area, said so in its size hints, and no other place or
// size asked for since, whatever the command line. Where the window lands is
// judged where the desktop's rule says; everywhere, the cube is drawn right
// in the drawing area the window got.
TEST_P(Start, OpensOneWindowTitledTumblecubeWith500x500DrawingArea)
{
    ProgramWindow& viewer = start(GetParam().arguments, Tile::keep);
    EXPECT_EQ(viewer.title(), "Tumblecube");
    EXPECT_EQ(viewableWindowsTitled(*x_, "Tumblecube").size(), 1U);

    if (requestsAreTheViewers()) {
        const std::vector<WindowRequest> asked = requestsSoFar();
        ASSERT_FALSE(asked.empty()) << "the X server passed on no request of the viewer's";
        const WindowRequest& created = asked.front();
        EXPECT_EQ(created.window, viewer.window()) << "the viewer's first window is another";
        EXPECT_EQ(created.parent, x_->root());
        EXPECT_EQ(created.geometry, askedFor) << "created at " << describe(created.geometry);
        for (const WindowRequest& r : asked) {
            EXPECT_FALSE(r.window == viewer.window() && r.kind == WindowRequest::configure &&
                         asksForOtherThan(r, askedFor))
                << "the viewer asked for " << describe(r.geometry) << " (fields " << r.fields
                << ")";
            EXPECT_FALSE(r.kind == WindowRequest::message) << "the viewer asked for a state";
        }
        XSizeHints hints{};
        long given = 0;
        ASSERT_NE(XGetWMNormalHints(x_->display(), viewer.window(), &hints, &given), 0);
        EXPECT_NE(hints.flags & (USPosition | PPosition), 0) << "the hints ask for no place";
        EXPECT_NE(hints.flags & (USSize | PSize), 0) << "the hints ask for no size";
        EXPECT_EQ((Geometry{hints.x, hints.y, hints.width, hints.height}), askedFor);
    }

    const Geometry g = viewer.geometry();
    if (placementKnown(*desktop_)) {
        EXPECT_EQ(g, placedArea(*x_, viewer.window(), *desktop_)) << describe(g);
    }
    if (desktop_->placement != Placement::tiled && placementKnown(*desktop_)) {
        EXPECT_EQ(g.width, 500) << describe(g);
        EXPECT_EQ(g.height, 500) << describe(g);
    }
    const Drawn drawn = drawnAtItsSize(viewer);
    EXPECT_EQ(misdrawnPixels(drawn.frame), 0) << "in the area " << describe(drawn.geometry);
    EXPECT_TRUE(viewer.running());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Start,
    ::testing::Values(StartCase{"noArguments", {}},
                      StartCase{"geometryOption", {"-geometry", "300x200+10+10"}},
                      StartCase{"unknownOptions", {"--no-such-option", "-x", "file.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pixel format the display mode asks for: RGBA with double buffering and
// a depth buffer, and no alpha channel. The window is opaque: an X visual
// with an alpha channel would let a compositing window manager show through
// the background, whose clear colour has alpha 0. Mesa's visuals with and
// without alpha bits share their depth and colour masks, so the alpha bits
// are read from the visual's GL configuration.
TEST_F(ViewerTest, WindowHasADoubleBufferedDepthBufferedOpaqueVisual)
{
    const ProgramWindow& viewer = start();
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
    // Under Wine the pixel format is Windows' choice, which may give the
    // window 8 alpha bits though the program asks for none; the window
    // stays opaque there by its X depth.
    if (desktop_->placement != Placement::windows) {
        EXPECT_EQ(glx(GLX_ALPHA_SIZE), 0) << "the display mode asks for no alpha channel";
    }
    EXPECT_EQ(attributes.depth, 24) << "a depth of 32 is an ARGB visual";
    EXPECT_EQ(visual->red_mask | visual->green_mask | visual->blue_mask, 0xffffffUL);
    XFree(visual);
}

// --- the picture -----------------------------------------------------------

TEST_F(ViewerTest, PictureIsLightGreyWithOnlyPureFaceColoursAndShowsAllThreeAsItSpins)
{
    ProgramWindow& viewer = start();
    bool seenRed = false;
    bool seenGreen = false;
    bool seenBlue = false;
    for (int i = 0; i < 400 && !(seenRed && seenGreen && seenBlue); ++i) {
        const Frame& frame = see(viewer.nextFrame());
        ASSERT_EQ(frame.at(0, 0), background);
        ASSERT_EQ(frame.at(frame.width() - 1, frame.height() - 1), background);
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

// The spin turns the cube by 0.3 degrees about X and 0.4 about Y a frame.
// The frames of its first turn about X, about two seconds at its pace: a
// picture among them was drawn within that time of the start.
constexpr int firstTurn = 1200;

// Whether a frame shows the view turned to these angles: every pixel that
// lies wholly on one face or on the background is that colour. Pixels off
// the screen, which read black, are not judged.
bool showsTheView(const Frame& frame, double xrot, double yrot, int step)
{
    const int w = frame.width();
    const int h = frame.height();
    // The cube lies within the middle 0.7 of the height, about the centre.
    const int half = static_cast<int>(0.35 * h);
    for (int row = h / 2 - half; row < h / 2 + half; row += step) {
        for (int column = w / 2 - half; column < w / 2 + half; column += step) {
            const Rgb seen = frame.at(column, row);
            Rgb expected{};
            if (seen != Rgb{0, 0, 0} && wholePixel(column, row, w, h, xrot, yrot, expected) &&
                seen != expected) {
                return false;
            }
        }
    }
    return true;
}

// The number of frames of the spin from 0 and 0 after which the cube looks as
// in this frame, if it is one of the first turn's.
std::optional<int> framesOfTheSpinShown(const Frame& frame)
{
    const int coarse = frame.height() / 25;
    for (int k = 0; k < firstTurn; ++k) {
        const double xrot = std::fmod(0.3 * k, 360.0);
        const double yrot = std::fmod(0.4 * k, 360.0);
        if (showsTheView(frame, xrot, yrot, coarse) && showsTheView(frame, xrot, yrot, 2)) {
            return k;
        }
    }
    return std::nullopt;
}

// The cube starts at 0 and 0, the red front face head-on to the camera. A
// left press as soon as the window has drawn stops the spin a few frames on,
// at a picture the spin shows on its way from there.
TEST_F(ViewerTest, TheFirstFramesTurnFromTheRedFrontFaceHeadOn)
{
    viewer_ = std::make_unique<ProgramWindow>(*x_, viewerProgram());
    ProgramWindow& viewer = *viewer_;
    const auto deadline = deadlineAfter(scaled(Seconds(10)));
    for (;;) {
        const Geometry g = viewer.geometry();
        viewer.movePointer(g.width / 2, g.height / 2);
        if (viewer.pressIfPointerOver(leftButton)) {
            break;
        }
        ASSERT_LT(Clock::now(), deadline) << "the pointer never came to rest over the window";
    }
    const Frame& frozen = see(viewer.steadyFrame());
    const std::optional<int> frames = framesOfTheSpinShown(frozen);
    ASSERT_TRUE(frames.has_value())
        << "the picture is none of the first " << firstTurn << " frames of the spin from 0, 0";
    std::printf("stopped after %d frames of the spin\n", frames.value_or(-1));
}

}  // namespace
