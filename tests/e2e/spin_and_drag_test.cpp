// The cube turning by itself, also while the window is minimised, and by
// hand under a left-button drag; other buttons end a drag.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "viewer_test.h"
#include "window_tree.h"
#include "x_connection.h"
#include "x_record.h"

namespace {

// --- spin ------------------------------------------------------------------

TEST_F(ViewerTest, SpinsWhileNothingIsPressed)
{
    ProgramWindow& viewer = start();
    EXPECT_TRUE(spinning(viewer, 10));
}

// The share of samples, taken over a while, in which the process is running
// or ready to run. A process asleep in its event loop until something
// happens is never found so; one that keeps working and waits for nothing,
// as the viewer with no window to draw in, always is, whatever else the
// machine runs: the load makes it wait longer to run, not sleep.
double shareRunnable(pid_t pid)
{
    constexpr int samples = 200;
    int runnable = 0;
    for (int i = 0; i < samples; ++i) {
        runnable += schedulingState(pid) == 'R' ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return static_cast<double>(runnable) / samples;
}

// Whether the window manager allows the window to be minimised, where it
// says what it allows (EWMH's _NET_WM_ALLOWED_ACTIONS, once it manages the
// window).
std::optional<bool> minimisingAllowed(const XConnection& x, Window window)
{
    if (!x.windowManagerRunning() || !x.supports("_NET_WM_ALLOWED_ACTIONS")) {
        return std::nullopt;
    }
    const std::vector<long> actions =
        longsProperty(x.display(), window, x.atom("_NET_WM_ALLOWED_ACTIONS"), XA_ATOM);
    if (actions.empty()) {
        return std::nullopt;
    }
    const long minimise = static_cast<long>(x.atom("_NET_WM_ACTION_MINIMIZE"));
    return std::find(actions.begin(), actions.end(), minimise) != actions.end();
}

// Requests that a viewer drawing a picture after another sends within a
// while, and one asleep never does.
constexpr unsigned long drawingRequests = 50;

// How the window is out of sight once minimised: kept where the screen
// shows it, as a window manager that says so in the window's state may keep
// it; kept mapped inside a frame that is not; or where nothing it draws
// would show: unmapped, or mapped wholly off the screen.
enum class Hidden { stillOnTheScreen, insideAnUnmappedFrame, whereNothingShows };

Hidden howHidden(const XConnection& x, const ProgramWindow& viewer)
{
    const std::optional<int> state = mapState(x, viewer.window());
    if (state == IsViewable && viewer.anyPartShown()) {
        return Hidden::stillOnTheScreen;
    }
    return state == IsUnviewable ? Hidden::insideAnUnmappedFrame : Hidden::whereNothingShows;
}

// That the viewer keeps working while minimised, judged by what it can be
// seen doing: new pictures where they still reach the screen; the drawing
// requests it sends the X server, however long the server keeps it
// waiting, inside a frame that is not mapped, where none of its frames
// reaches the server; and where nothing it draws would show, where the
// toolkit draws nothing, that it keeps running instead of sleeping in its
// event loop.
void expectKeptWorking(const XConnection& x, const ProgramWindow& viewer, Hidden hidden,
                       const std::function<bool()>& spinning)
{
    if (hidden == Hidden::stillOnTheScreen) {
        EXPECT_TRUE(spinning()) << "the picture stood still while the window was minimised";
    } else if (hidden == Hidden::insideAnUnmappedFrame) {
        RequestCount sent(x.name(), viewer.window());
        EXPECT_TRUE(sent.reaches(drawingRequests, scaled(Seconds(10))))
            << "the viewer sent " << sent.sent() << " requests while hidden, not "
            << drawingRequests << ": it slept in its event loop";
    } else {
        const double runnable = shareRunnable(viewer.pid());
        std::printf("running or ready to run in %.0f%% of the samples while hidden\n",
                    100 * runnable);
        EXPECT_GT(runnable, 0.5) << "the viewer slept in its event loop while hidden";
    }
}

// No visibility callback is set, so the event loop goes on calling idle, and
// turning the cube, while the window is minimised: the viewer keeps working
// instead of sleeping in its event loop, or where the window manager keeps
// the window mapped, keeps drawing new pictures; and it goes on turning the
// cube when the window comes back. Where nothing minimises the window, it
// stays viewable and goes on spinning, and the test is skipped.
TEST_F(ViewerTest, SpinGoesOnWhileTheWindowIsMinimised)
{
    ProgramWindow& viewer = start();
    const std::optional<bool> allowed = minimisingAllowed(*x_, viewer.window());
    viewer.requestIconify();
    // A window manager may leave the window on the screen, and one may
    // minimise it only after a while: one that has not within the wait, and
    // does not say it allows the window to be minimised, is one that leaves
    // it. What else it says it allows does not tell: some leave minimising
    // out of it, and minimise the window.
    const auto minimised = [&] { return viewer.minimised(); };
    if (!desktop_->minimises || !waitUntil(*x_, minimised, scaled(Seconds(10)))) {
        ASSERT_TRUE(!desktop_->minimises || allowed != std::optional<bool>(true))
            << desktop_->name << " lists minimising among the window's allowed actions, and "
            << "left the window on the screen when asked to minimise it";
        viewer.afterFrames(5);
        viewer.waitForViewable(true, Seconds(0));
        EXPECT_TRUE(spinning(viewer));
        GTEST_SKIP() << desktop_->name << " leaves the window on the screen when asked to "
                     << "minimise it, so the spin while minimised cannot be judged here";
    }
    x_->waitForWindowManager();  // done minimising: unmapped by now, if ever
    expectKeptWorking(*x_, viewer, howHidden(*x_, viewer), [&] { return spinning(viewer); });

    // A compositing window manager may first show the picture it kept from
    // before: judge the viewer's own frames after it. The spin comes round
    // to every picture again, every 3600 steps, so a frame like the one
    // before is no fault; a stopped one is.
    viewer.requestRestore();
    viewer.waitForMinimised(false);
    viewer.afterFrames(3);
    EXPECT_TRUE(spinning(viewer));
}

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

// --- drag ------------------------------------------------------------------

TEST_F(ViewerTest, LeftPressFreezesThePictureUntilRelease)
{
    ProgramWindow& viewer = start();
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
    ProgramWindow& viewer = start();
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
    ProgramWindow& viewer = start();
    // Inside the window all along: the pointer stops at the screen's edge, and
    // a window manager may place the window near it.
    int y = 250;
    Frame frozen = see(pressLeftAndFreeze(viewer, 95, y));
    // Where the spin stopped looking down the blue axis, a quarter turn about
    // it shows the same square: dragging down first tilts the axis away.
    while (frozen.count(red) + frozen.count(green) < 6000 && y < 400) {
        y += 45;
        viewer.movePointer(95, y);
        frozen = see(viewer.steadyFrame());
    }
    Frame expected = swapRedAndGreen(frozen);

    for (int x : {185, 5}) {  // a quarter turn either way
        viewer.movePointer(x, y);
        Frame quarter = see(viewer.steadyFrame());
        EXPECT_LT(quarter.differences(expected), 300)
            << "after moving to x = " << x << ", red and green should have traded places";
        EXPECT_GT(quarter.differences(frozen), 3000);
    }
    viewer.movePointer(455, y);
    EXPECT_LT(see(viewer.steadyFrame()).differences(frozen), 50) << "a whole turn";
}

TEST_F(ViewerTest, ReturningToThePressPointRestoresThePicture)
{
    ProgramWindow& viewer = start();
    Frame frozen = see(pressLeftAndFreeze(viewer, 200, 300));
    // Out of the window on every side and back: the pointer may leave it.
    // No step of the detour turns the cube a half turn about either axis: with
    // opposite faces alike, a half turn about X after a turn about Y shows
    // the picture of the press again at some angles of the spin.
    const std::array<std::array<int, 2>, 5> detour{
        {{320, 210}, {-30, 560}, {700, -40}, {900, 700}, {200, 300}}};
    for (const std::array<int, 2>& point : detour) {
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
    ProgramWindow& viewer = start();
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
    ProgramWindow& viewer = start();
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

}  // namespace
