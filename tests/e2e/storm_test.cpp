// A storm of random input of every kind, after which the viewer must still
// draw the scene and quit on Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "viewer_test.h"

namespace {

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
    Storm(XConnection& x, ProgramWindow& viewer, unsigned int seed, const Desktop& desktop)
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
        const std::vector<const char*> held = allowed(key, modifiers[pick(3)]);
        // A window manager may keep function keys for its menus.
        if (keyReachesThePrograms(x_, viewer_.window(), key, held)) {
            tap(key, held);
        }
    }

    // A window manager that steps the window further up and left each time
    // it leaves full screen may also ignore requests to move it back, so a
    // storm of F1 would walk it off the screen; there full screen is left to
    // its own test.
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
        if (modifier == nullptr || !keyReachesThePrograms(x_, viewer_.window(), key, {modifier})) {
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
    ProgramWindow& viewer_;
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

// Where full screen keeps freeglut's offset, it leaves the window 50 pixels
// up and to the left, and leaving it restores the size from before, so a
// storm can leave the window small and wholly off the screen, where nothing
// it draws reaches the server. A window manager may also leave no part of
// the window inside its frame, as one may after 1 x 1 asked while full
// screen. A user would ask for it back: this asks for the window at 500 x
// 500 at (50, 50) until it shows on the screen and draws there, as a window manager that kept it on
// the screen would have kept it; what was seen last if it never does. The viewer may still be
// catching up with the storm's keys, and each F1 it handles moves the window again, so it is asked
// again.
std::optional<std::string> bringBackOnTheScreen(ProgramWindow& viewer)
{
    const auto deadline = deadlineAfter(scaled(Seconds(30)));
    for (std::string seen;;) {
        viewer.requestPlace(Geometry{50, 50, 500, 500});
        try {
            viewer.nextFrame(scaled(Seconds(2)));
            viewer.nextFrame(scaled(Seconds(2)));
            if (viewer.anyPartShown()) {
                return std::nullopt;
            }
            seen = "the window left the screen again, at " + describe(viewer.geometry());
        } catch (const std::runtime_error& e) {
            seen = e.what();
        }
        if (Clock::now() >= deadline) {
            return seen;
        }
    }
}

TEST_F(ViewerTest, AStormOfInputLeavesItDrawingAndQuittingOnEscape)
{
    const unsigned int seed = stormSeed();
    SCOPED_TRACE("storm seed " + std::to_string(seed) + " (TUMBLECUBE_STORM_SEED replays it)");
    std::printf("storm seed %u\n", seed);
    ProgramWindow& viewer = start();
    viewer.focus();
    Storm storm(*x_, viewer, seed, *desktop_);
    try {
        storm.blow(Seconds(8));
    } catch (const std::runtime_error& e) {
        FAIL() << e.what() << ", after:" << storm.lastActions();
    }
    ASSERT_TRUE(viewer.running()) << "it ended with status "
                                  << viewer.waitForExit(scaled(Seconds(1)))
                                  << " after:" << storm.lastActions();
    x_->releaseAllInput();
    // A storm may leave the window where the screen shows none of it.
    if (managed_) {
        x_->waitForWindowManager();
    }
    if (desktop_->fullScreenAt == FullScreenAt::oldOffset || !viewer.anyPartShown()) {
        const std::optional<std::string> never = bringBackOnTheScreen(viewer);
        if (never) {
            FAIL() << "the window never stayed on the screen and drew there: " << *never;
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
    EXPECT_EQ(viewer.waitForExit(scaled(Seconds(10))), 1);
}

}  // namespace
