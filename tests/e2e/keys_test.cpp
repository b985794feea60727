// The keyboard: Escape ends the viewer with status 1, F1 toggles full screen
// with or without a modifier the desktop lets through, every other key does
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "viewer_test.h"

namespace {

// --- keys ------------------------------------------------------------------

TEST_F(ViewerTest, EscapeEndsTheProcessWithStatusOne)
{
    ProgramWindow& viewer = start();
    viewer.focus();
    viewer.tapKey("Escape");
    EXPECT_EQ(viewer.waitForExit(scaled(Seconds(10))), 1);
}

// The keys the window manager keeps never reach the viewer and are not
// pressed: they are the desktop's, and may open its menus. The viewer asks
// X for nothing on the others, and the window stays where it was where the
// desktop's rule says where it goes.
TEST_F(ViewerTest, OtherKeysChangeNothing)
{
    ProgramWindow& viewer = start();
    viewer.focus();
    Geometry before = viewer.geometry();
    const std::size_t asked = requestsSoFar().size();
    for (const char* key :
         {"q",    "Q",     "space", "Return", "F2",  "F3",  "F4",        "F5",    "F6",
          "F7",   "F8",    "F9",    "F10",    "F11", "F12", "Left",      "Right", "Up",
          "Down", "Prior", "Next",  "Home",   "End", "Tab", "BackSpace", "Delete"}) {
        if (!keyReachesThePrograms(*x_, viewer.window(), key, {})) {
            continue;
        }
        viewer.tapKey(key);
        viewer.afterFrames(3);
        ASSERT_TRUE(viewer.running()) << "after " << key;
        if (placementKnown(*desktop_)) {
            ASSERT_EQ(viewer.geometry(), before)
                << "after " << key << ": " << describe(viewer.geometry());
        }
        ASSERT_EQ(requestsSoFar().size(), asked)
            << "the viewer asked X for something after " << key;
    }
    EXPECT_TRUE(spinning(viewer));
}

struct ToggleCase {
    const char* name = nullptr;
    std::vector<const char*> modifiers;
    // The window given another size first, as a user gives it, so that the
    // size it comes back to is not the one it had before full screen.
    bool resizedFirst = false;
    friend void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
};

class FullScreen : public ViewerTest, public ::testing::WithParamInterface<ToggleCase> {
protected:
    bool asksToConfigure(const WindowRequest& r) const
    {
        return r.kind == WindowRequest::configure && r.window == viewer_->window();
    }

    // The EWMH request for full screen (`on`) or out of it: the state added
    // or removed, or toggled, as freeglut asks it.
    bool asksForTheState(const WindowRequest& r, bool on) const
    {
        constexpr long removed = 0;
        constexpr long added = 1;
        constexpr long toggled = 2;
        const auto full = static_cast<long>(x_->atom("_NET_WM_STATE_FULLSCREEN"));
        return r.kind == WindowRequest::message && r.window == viewer_->window() &&
               r.messageType == x_->atom("_NET_WM_STATE") &&
               (r.data[0] == (on ? added : removed) || r.data[0] == toggled) &&
               (r.data[1] == full || r.data[2] == full);
    }

    // Full screen by the state, or, where the window manager declares no
    // such state, by the screen's size, wherever freeglut then puts it.
    bool asksForFullScreen(const WindowRequest& r) const
    {
        constexpr unsigned int size = CWWidth | CWHeight;
        return asksForTheState(r, true) ||
               (asksToConfigure(r) && (r.fields & size) == size &&
                r.geometry.width == x_->screenWidth() && r.geometry.height == x_->screenHeight());
    }

    // Back: every part of the drawing area's place and size asked for, last
    // as 500 x 500 at (50, 50), and out of the state if full screen was asked
    // by it.
    bool asksForTheWindowBack(const std::vector<WindowRequest>& asked, bool byState) const
    {
        unsigned int fields = 0;
        Geometry last;
        bool outOfTheState = !byState;
        for (const WindowRequest& r : asked) {
            if (asksToConfigure(r)) {
                fields |= r.fields;
                last.x = (r.fields & CWX) != 0 ? r.geometry.x : last.x;
                last.y = (r.fields & CWY) != 0 ? r.geometry.y : last.y;
                last.width = (r.fields & CWWidth) != 0 ? r.geometry.width : last.width;
                last.height = (r.fields & CWHeight) != 0 ? r.geometry.height : last.height;
            }
            outOfTheState = outOfTheState || asksForTheState(r, false);
        }
        return fields == (CWX | CWY | CWWidth | CWHeight) && last == askedFor && outOfTheState;
    }

    // freeglut's own way out of a full screen it made by the screen's size:
    // the size the drawing area had before, which the viewer then asks to be
    // 500 x 500.
    static bool restoresTheSizeBefore(const WindowRequest& r, const Geometry& before)
    {
        return r.fields == (CWWidth | CWHeight) && r.geometry.width == before.width &&
               r.geometry.height == before.height;
    }

    // A window manager's key may open a menu, which takes the keyboard, or
    // start a program, such as a terminal. The test leaves
    // the desktop as it found it: the menu closed, and every window that the
    // window manager took on since `before` closed the ICCCM way, as the
    // window manager closes it, never by ending a process the test did not
    // start. A program takes a moment to show its window, so any window is
    // waited for awhile.
    void closeWhatTheKeyOpened(const std::vector<Window>& before)
    {
        const auto opened = [&] {
            std::vector<Window> now = managedWindows(*x_);
            std::erase_if(now, [&](Window w) {
                return std::find(before.begin(), before.end(), w) != before.end();
            });
            return now;
        };
        x_->closeWhatHoldsTheKeyboard();
        const auto somethingOpened = [&] { return !opened().empty(); };
        waitUntil(*x_, somethingOpened, scaled(Seconds(2)));
        for (const Window w : opened()) {
            sendDeleteWindow(*x_, w);
        }
        x_->sync();
        const auto allClosed = [&] { return opened().empty(); };
        EXPECT_TRUE(waitUntil(*x_, allClosed, scaled(Seconds(10))))
            << "a window that the window manager's key opened is still there";
    }

    // Gives the window 300 x 300, as a user resizes it; false where the
    // window manager keeps it at another size, as a tile keeps its own.
    bool resizedTo300()
    {
        viewer_->requestSize(300, 300);
        const auto resized = [](const Geometry& g) { return g.width == 300 && g.height == 300; };
        if (placementKnown(*desktop_) && desktop_->placement != Placement::tiled) {
            viewer_->waitForGeometry(resized, "the window at 300 x 300");
        } else {
            viewer_->settle();
        }
        if (!resized(viewer_->geometry())) {
            return false;
        }
        viewer_->afterFrames(3);
        return true;
    }

    // F1 with modifiers the window manager keeps: the viewer asks for
    // nothing, stays where it was placed and goes on spinning.
    void expectAKeptKeyToChangeNothing(const std::vector<const char*>& modifiers)
    {
        const std::size_t asked = requestsSoFar().size();
        viewer_->tapKey("F1", modifiers);
        viewer_->afterFrames(5);
        if (requestsAreTheViewers()) {
            EXPECT_EQ(requestsSoFar().size(), asked) << "the viewer asked for something";
        }
        if (placementKnown(*desktop_)) {
            EXPECT_EQ(viewer_->geometry(), placed_) << "the window manager keeps the key";
        }
        EXPECT_TRUE(spinning(*viewer_));
    }

    // Taps F1 and waits for the viewer to ask for full screen, and for the
    // window to fill the screen where the desktop's rule says where; true
    // if the viewer asked by the window manager's state.
    bool enterFullScreen(const std::vector<const char*>& modifiers)
    {
        const Geometry frameBefore = geometryOf(*x_, topLevelOf(*x_, viewer_->window()));
        const std::size_t asked = requestsSoFar().size();
        viewer_->tapKey("F1", modifiers);
        bool byState = false;
        if (requestsAreTheViewers()) {
            const std::vector<WindowRequest> toFull = waitForRequests(
                asked,
                [&](const std::vector<WindowRequest>& since) {
                    return std::any_of(since.begin(), since.end(), [&](const WindowRequest& r) {
                        return asksForFullScreen(r);
                    });
                },
                "full screen");
            byState = std::any_of(toFull.begin(), toFull.end(),
                                  [&](const WindowRequest& r) { return asksForTheState(r, true); });
        }
        if (placementKnown(*desktop_)) {
            viewer_->waitForGeometry(
                [&](const Geometry& g) { return fillsTheScreen(*x_, g, frameBefore, *desktop_); },
                "a full-screen drawing area");
        } else {
            waitForTheWindowManagersFullScreen();
        }
        return byState;
    }

    // Where the window manager places the window its own way, once it has
    // handled the request; a window manager may declare the state before
    // it gives the window the screen's size.
    void waitForTheWindowManagersFullScreen()
    {
        viewer_->settle();
        if (declaredFullScreen(*x_, viewer_->window())) {
            viewer_->waitForGeometry(
                [&](const Geometry& g) {
                    return g.width == x_->screenWidth() && g.height == x_->screenHeight();
                },
                "the screen's size, where the window manager says the window is full screen");
        }
    }

    // The cube drawn right in whatever area the window got.
    void expectTheCubeDrawnInItsArea()
    {
        const Drawn drawn = drawnAtItsSize(*viewer_);
        const Frame& frame = drawn.frame;
        EXPECT_EQ(frame.width(), drawn.geometry.width);
        EXPECT_GT(frame.count(red) + frame.count(green) + frame.count(blue), 0);
        EXPECT_EQ(misdrawnPixels(frame), 0) << "in the area " << describe(drawn.geometry);
    }

    // Taps F1 again and judges what the viewer asks to come back from full
    // screen, whose way in was by the state or not, to a window that was
    // `windowed` before it; then waits, after `times` full screens, for the
    // window to come back where the desktop's rule says.
    void leaveFullScreen(const std::vector<const char*>& modifiers, bool byState,
                         const Geometry& windowed, int times)
    {
        viewer_->focus();
        const std::size_t asked = requestsSoFar().size();
        viewer_->tapKey("F1", modifiers);
        if (requestsAreTheViewers()) {
            expectToBeAskedForTheWindowBack(asked, byState, windowed);
        }
        if (placementKnown(*desktop_)) {
            viewer_->waitForGeometry(
                [&](const Geometry& g) {
                    return backFromFullScreen(*x_, viewer_->window(), g, placed_, times, *desktop_);
                },
                "the window back from full screen, first placed at " + describe(placed_));
        } else {
            viewer_->settle();
        }
        // As a user would, press again only once the window is seen back.
        viewer_->afterFrames(3);
        viewer_->focus();
    }

    // The viewer asks for its window back and for nothing else than that
    // place and size, but freeglut's own way back to the size from before.
    void expectToBeAskedForTheWindowBack(std::size_t since, bool byState, const Geometry& windowed)
    {
        const std::vector<WindowRequest> back = waitForRequests(
            since,
            [&](const std::vector<WindowRequest>& asked) {
                return asksForTheWindowBack(asked, byState);
            },
            "its window back, 500 x 500 at (50, 50)" +
                std::string(byState ? ", out of the state" : ""));
        for (const WindowRequest& r : back) {
            const bool freeglutsWayBack = !byState && restoresTheSizeBefore(r, windowed);
            EXPECT_FALSE(asksToConfigure(r) && asksForOtherThan(r, askedFor) && !freeglutsWayBack)
                << "the viewer asked for " << describe(r.geometry) << " (fields " << r.fields
                << ")";
        }
    }
};

// What the viewer asks for is judged everywhere: full screen, as the window
// manager's EWMH state where it declares one, else the screen's size; and
// back, the drawing area of 500 x 500 at (50, 50), and out of that state.
// Where the window then lies is judged where the desktop's rule says: where
// the window manager first placed or tiled it, or where the program asks;
// elsewhere the full screen is judged where the window manager says the
// window is in it. The picture is judged in whatever area the window got. A
// window manager that holds F1 with a modifier keeps it from the program,
// which must then go on as it was and ask for nothing. Whatever the key
// opened goes before the test ends. After the user resized the window, the
// way back is still 500 x 500, by what the viewer asks last: where the
// window manager has no full-screen state, freeglut first asks for the size
// from before itself.
TEST_P(FullScreen, F1FillsTheScreenAndF1AgainRestoresTheWindow)
{
    const ToggleCase& c = GetParam();
    ProgramWindow& viewer = start({}, Tile::keep);
    if (c.resizedFirst && !resizedTo300()) {
        GTEST_SKIP() << "the window manager keeps the window at " << describe(viewer.geometry())
                     << ", so a way back to another size than before cannot be judged here";
    }
    viewer.focus();
    const std::vector<Window> before = managedWindows(*x_);
    if (!keyReachesThePrograms(*x_, viewer.window(), "F1", c.modifiers)) {
        expectAKeptKeyToChangeNothing(c.modifiers);
        closeWhatTheKeyOpened(before);
        GTEST_SKIP() << desktop_->name << " keeps F1 with these modifiers: it never reaches "
                     << "the program, so full screen cannot be judged here";
    }
    for (int round = 0; round < 2; ++round) {
        const Geometry windowed = viewer.geometry();
        const bool byState = enterFullScreen(c.modifiers);
        expectTheCubeDrawnInItsArea();
        leaveFullScreen(c.modifiers, byState, windowed, round + 1);
    }
    // A window manager may run a command for F1 with a modifier and let the
    // key through as well.
    if (managed_ && !c.modifiers.empty()) {
        closeWhatTheKeyOpened(before);
    }
}

INSTANTIATE_TEST_SUITE_P(Modifiers, FullScreen,
                         ::testing::Values(ToggleCase{"plain", {}},
                                           ToggleCase{"shift", {"Shift_L"}},
                                           ToggleCase{"control", {"Control_L"}},
                                           ToggleCase{"alt", {"Alt_L"}},
                                           ToggleCase{"afterAResize", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
