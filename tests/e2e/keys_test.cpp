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

TEST_F(ViewerTest, OtherKeysChangeNothing)
{
    ProgramWindow& viewer = start();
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
    const char* name = nullptr;
    std::vector<const char*> modifiers;
    friend void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }
};

class FullScreen : public ViewerTest, public ::testing::WithParamInterface<ToggleCase> {
protected:
    // A window manager's key may open a menu, which takes the keyboard, or
    // start a program, such as fluxbox's terminal on Alt+F1. The test leaves
    // the desktop as it found it: the menu closed, and the client of every
    // window that the window manager took on since `before` ended. A program
    // takes a moment to show its window, so any window is waited for awhile.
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
            XKillClient(x_->display(), w);
        }
        x_->sync();
        const auto allClosed = [&] { return opened().empty(); };
        EXPECT_TRUE(waitUntil(*x_, allClosed, scaled(Seconds(10))))
            << "a window that the window manager's key opened is still there";
    }
};

// Full screen covers the screen. Where the window goes back to is the
// desktop's rule: where the window manager first placed or tiled it, or
// where the program asks. Where a full-screen window lies is the desktop's
// rule too. A window manager that holds F1 with a modifier keeps it from
// the program, which must then go on as it was, and the test is skipped,
// since full screen was never asked for. Whatever the key opened goes before
// the test ends.
TEST_P(FullScreen, F1FillsTheScreenAndF1AgainRestoresTheWindow)
{
    const ToggleCase& c = GetParam();
    ProgramWindow& viewer = start({}, Tile::keep);
    viewer.focus();
    const std::vector<Window> before = managedWindows(*x_);

    if (!keyReachesThePrograms(*x_, viewer.window(), "F1", c.modifiers)) {
        viewer.tapKey("F1", c.modifiers);
        viewer.afterFrames(5);
        EXPECT_EQ(viewer.geometry(), placed_) << "the window manager keeps the key";
        EXPECT_TRUE(spinning(viewer));
        closeWhatTheKeyOpened(before);
        GTEST_SKIP() << desktop_->name << " keeps F1 with these modifiers: it never reaches "
                     << "the program, so full screen cannot be judged here";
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
            [&](const Geometry& g) {
                return backFromFullScreen(*x_, viewer.window(), g, placed_, round + 1, *desktop_);
            },
            "the window back from full screen, first placed at " + describe(placed_));
        // As a user would, press again only once the window is seen back.
        viewer.afterFrames(3);
        viewer.focus();
    }
    // fluxbox runs its command for Alt+F1 and lets the key through as well.
    if (managed_ && !c.modifiers.empty()) {
        closeWhatTheKeyOpened(before);
    }
}

INSTANTIATE_TEST_SUITE_P(Modifiers, FullScreen,
                         ::testing::Values(ToggleCase{"plain", {}},
                                           ToggleCase{"shift", {"Shift_L"}},
                                           ToggleCase{"control", {"Control_L"}},
                                           ToggleCase{"alt", {"Alt_L"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
