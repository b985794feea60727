// The fixture of the end-to-end tests: a fresh viewer for every test,
// started as its users start it on the test's X server and driven only
// through it, the desktop's rules for where its window goes, and the frames
// a failed test judged, kept to look at. The tests are grouped by behaviour
// in the *_test.cpp files beside this one; the desktops' rules are in
// desktop.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop.h"
#include "failure_frames.h"
#include "program_window.h"
#include "x_record.h"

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

    // After a set-up that failed, before it had a connection, there is
    // nothing to end: that failure is the test's one.
    void TearDown() override
    {
        if (!x_) {
            return;
        }
        if (HasFailure()) {
            for (std::size_t i = 0; i < seen_.size(); ++i) {
                keepForInspection(seen_[i], "." + std::to_string(i));
            }
        }
        // Let go while the viewer stands, so that a button held in it is
        // released there, not over whatever is under the pointer once it
        // has gone, where a window manager may open its root menu.
        x_->releaseAllInput();
        viewer_.reset();
        recorder_.reset();
        x_->releaseAllInput();
        EXPECT_FALSE(x_->closeWhatHoldsTheKeyboard()) << "the test left a menu open";
        x_.reset();
    }

    enum class Tile { floatTheWindow, keep };

    // Starts the viewer, its requests recorded from its first, and waits for
    // the window manager to place it, as it may only after the first frames:
    // by the desktop's rule, or where the placement is the window manager's
    // own, once it has handled what it was asked. A window the row says is
    // tiled is floated, as a user gives it its own size, unless the test is
    // about the tile.
    ProgramWindow& start(const std::vector<std::string>& arguments = {},
                         Tile tile = Tile::floatTheWindow)
    {
        recorder_ = std::make_unique<RequestRecorder>(x_->name());
        viewer_ = std::make_unique<ProgramWindow>(*x_, viewerProgram(arguments));
        if (!placementKnown(*desktop_)) {
            viewer_->settle();
            placed_ = viewer_->geometry();
            return *viewer_;
        }
        Geometry wanted;
        try {
            placed_ = viewer_->waitForGeometry(
                [&](const Geometry& g) {
                    wanted = placedArea(*x_, viewer_->window(), *desktop_);
                    return g == wanted;
                },
                "the window placed by the desktop's rule");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + ", where the rule of " +
                                     desktop_->name + " wants " + describe(wanted) +
                                     " (tests/desktops.conf, tests/e2e/desktop.cpp)");
        }
        if (desktop_->placement == Placement::tiled && tile == Tile::floatTheWindow) {
            const Key& key = desktop_->floatKey;
            std::vector<const char*> modifiers(key.modifiers.size());
            std::transform(key.modifiers.begin(), key.modifiers.end(), modifiers.begin(),
                           [](const std::string& modifier) { return modifier.c_str(); });
            viewer_->focus();
            viewer_->tapKey(key.name.c_str(), modifiers);
            viewer_->waitForGeometry(
                [](const Geometry& g) { return g.width == 500 && g.height == 500; },
                "the window floating at its own size");
            viewer_->afterFrames(3);  // drawn at that size
        }
        return *viewer_;
    }

    // Whether what X is asked about the window is the viewer's own. Under
    // Wine it is Wine's: the program asks Windows, and Wine asks X for its
    // window in Windows' terms of frame and client area, as it sees fit.
    // There only the outcome, by the row's rule, and the picture are judged.
    bool requestsAreTheViewers() const { return desktop_->placement != Placement::windows; }

    // What the viewer has asked of the X server about its window so far.
    std::vector<WindowRequest> requestsSoFar()
    {
        recorder_->catchUp();
        return recorder_->requestsOfTheCreatorOf(viewer_->window());
    }

    // Waits until what the viewer asked of X after its first `since`
    // requests is `enough`, and returns it.
    std::vector<WindowRequest> waitForRequests(
        std::size_t since, const std::function<bool(const std::vector<WindowRequest>&)>& enough,
        const std::string& what)
    {
        std::vector<WindowRequest> asked;
        const auto seen = [&] {
            asked = requestsSoFar();
            asked.erase(asked.begin(),
                        asked.begin() + static_cast<std::ptrdiff_t>(std::min(since, asked.size())));
            return enough(asked);
        };
        if (!waitUntil(*x_, seen, scaled(Seconds(10)))) {
            std::string said;
            for (const WindowRequest& r : asked) {
                said += "; " + describe(r);
            }
            throw std::runtime_error("timed out waiting for the viewer to ask for " + what +
                                     ", having asked since" + (said.empty() ? " nothing" : said));
        }
        return asked;
    }

    // The pixels of a frame where the viewer's picture cannot be, whatever
    // the cube's turn, in a drawing area of the frame's size: the cube lies
    // inside the sphere about its corners and covers the sphere inside its
    // faces, seen from three units away in a 45-degree view scaled with the
    // height, so within 0.204 of the height from the centre every pixel is
    // a face colour, and beyond 0.364 every pixel is the background. A cube
    // stretched, off centre or scaled with the width breaks one or the other.
    // Pixels off the screen, which read black, are not judged.
    static int misdrawnPixels(const Frame& frame)
    {
        const double h = frame.height();
        const double inside = 0.2040 * h - 1.0;
        const double outside = 0.3640 * h + 1.0;
        int wrong = 0;
        for (int row = 0; row < frame.height(); ++row) {
            for (int column = 0; column < frame.width(); ++column) {
                const Rgb p = frame.at(column, row);
                const double dx = column + 0.5 - frame.width() / 2.0;
                const double dy = row + 0.5 - h / 2.0;
                const double d = std::sqrt(dx * dx + dy * dy);
                const bool face = p == red || p == green || p == blue;
                if (p == Rgb{0, 0, 0}) {
                    continue;
                }
                wrong += (d < inside && !face) || (d > outside && p != background) ||
                                 (!face && p != background)
                             ? 1
                             : 0;
            }
        }
        return wrong;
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
    // server passes the new size on at a pace of its own. Under a
    // compositing window manager it shows what its frame held there, such
    // as the frame's title, so a frame counts only if the window kept its
    // place and size while it was drawn. After the deadline it is the last
    // frame seen, for the caller to judge.
    Drawn drawnAtItsSize(ProgramWindow& viewer)
    {
        auto black = [](Rgb p) { return p == Rgb{0, 0, 0}; };
        const auto deadline = deadlineAfter(scaled(Seconds(10)));
        for (;;) {
            const Geometry g = viewer.geometry();
            const Frame& frame = see(viewer.afterFrames(3));
            const bool kept =
                viewer.geometry() == g && frame.width() == g.width && frame.height() == g.height;
            const bool drawn = kept && countOnTheScreen(frame, g, black) == 0;
            if (drawn || Clock::now() > deadline) {
                return {frame, g};
            }
            seen_.pop_back();
        }
    }

    // Presses the left button in the middle of the window and returns the
    // picture once it has stopped turning.
    static Frame pressLeftAndFreeze(ProgramWindow& viewer, int x = 250, int y = 250)
    {
        viewer.movePointer(x, y);
        viewer.afterFrames(2);
        viewer.button(leftButton, true);
        viewer.afterFrames(3);
        return viewer.steadyFrame();
    }

    // True when the picture keeps changing from frame to frame.
    static bool spinning(ProgramWindow& viewer, int frames = 4)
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
    std::unique_ptr<RequestRecorder> recorder_;
    std::unique_ptr<ProgramWindow> viewer_;
    const Desktop* desktop_ = nullptr;
    Geometry placed_;  // where the window manager first placed the drawing area
    bool managed_ = false;
    std::vector<Frame> seen_;
};
