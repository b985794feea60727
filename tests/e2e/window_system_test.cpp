// Requests through the window system, as a user's window manager makes
// them: new sizes, a tiny window, and closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "viewer_test.h"

namespace {

// --- resize and close ------------------------------------------------------

struct ResizeCase {
    const char* name;
    int width, height;
    friend void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }
};

class Resize : public ViewerTest, public ::testing::WithParamInterface<ResizeCase> {};

// With the cube held still, the picture at the new size is the old one scaled
// by the change in height about the window's centre: square, centred and the
// same fraction of the height. Where the size does not reach the program,
// it goes on drawing the picture it had, and the test is skipped.
TEST_P(Resize, KeepsTheCubeSquareCentredAndScaledWithTheHeight)
{
    const ResizeCase& c = GetParam();
    ProgramWindow& viewer = start();
    Frame before = see(pressLeftAndFreeze(viewer));
    viewer.requestSize(c.width, c.height);
    viewer.waitForGeometry(
        [&](const Geometry& g) { return g.width == c.width && g.height == c.height; },
        "the new size");
    Frame after = see(viewer.steadyFrame());
    ASSERT_EQ(after.width(), c.width);
    if (!resizesReachTheProgram(*x_, *desktop_)) {
        int wrong = 0;
        for (int row = 0; row < std::min(500, c.height); ++row) {
            for (int column = 0; column < std::min(500, c.width); ++column) {
                wrong += after.at(column, row) != before.at(column, row) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "the old picture, as it was";
        EXPECT_TRUE(viewer.running());
        viewer.button(leftButton, false);
        GTEST_SKIP() << "the new size never reaches the program under " << desktop_->name
                     << ", so the picture at a new size cannot be judged here";
    }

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
    ProgramWindow& viewer = start();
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

// As a pager or task bar closes it, where the window manager declares that
// it takes such a request; elsewhere by the message with which a window
// manager closes windows itself.
TEST_F(ViewerTest, ClosingThroughTheWindowSystemExitsWithStatusZero)
{
    ProgramWindow& viewer = start();
    viewer.requestClose();
    EXPECT_EQ(viewer.waitForExit(scaled(Seconds(10))), 0);
}

}  // namespace
