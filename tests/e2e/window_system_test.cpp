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

// The pixels of `after` that differ from `before` where both lie.
int differencesWhereBothLie(const Frame& before, const Frame& after)
{
    int wrong = 0;
    for (int row = 0; row < std::min(before.height(), after.height()); ++row) {
        for (int column = 0; column < std::min(before.width(), after.width()); ++column) {
            wrong += after.at(column, row) != before.at(column, row) ? 1 : 0;
        }
    }
    return wrong;
}

struct Comparison {
    int compared = 0;
    int wrong = 0;
};

// `after` against `before` scaled by the change in height about the
// window's centre, where the old picture is uniform around the point, and
// the background beyond it.
Comparison againstTheOldPictureScaled(const Frame& before, const Frame& after)
{
    const int w = before.width();
    const int h = before.height();
    const double scale = static_cast<double>(after.height()) / h;
    Comparison c;
    for (int row = 0; row < after.height(); ++row) {
        for (int column = 0; column < after.width(); ++column) {
            const double sx = (column + 0.5 - after.width() / 2.0) / scale + w / 2.0;
            const double sy = (row + 0.5 - after.height() / 2.0) / scale + h / 2.0;
            const int ix = static_cast<int>(std::floor(sx));
            const int iy = static_cast<int>(std::floor(sy));
            Rgb expected = background;
            if (ix >= 0 && iy >= 0 && ix < w && iy < h) {
                if (ix < 1 || iy < 1 || ix > w - 2 || iy > h - 2) {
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
            ++c.compared;
            c.wrong += after.at(column, row) != expected ? 1 : 0;
        }
    }
    return c;
}

// With the cube held still, the picture at the new size is the old one scaled
// by the change in height about the window's centre: square, centred and the
// same fraction of the height. Where the size does not reach the program,
// it goes on drawing the picture it had. Where the window manager's own
// policy decides the size, the picture is judged at the size it grants, and
// the test cannot judge a resize where it grants none.
TEST_P(Resize, KeepsTheCubeSquareCentredAndScaledWithTheHeight)
{
    const ResizeCase& c = GetParam();
    ProgramWindow& viewer = start();
    Frame before = see(pressLeftAndFreeze(viewer));
    viewer.requestSize(c.width, c.height);
    Geometry granted;
    if (placementKnown(*desktop_)) {
        granted = viewer.waitForGeometry(
            [&](const Geometry& g) { return g.width == c.width && g.height == c.height; },
            "the new size");
    } else {
        viewer.settle();
        granted = viewer.geometry();
    }
    if (granted.width == before.width() && granted.height == before.height()) {
        viewer.button(leftButton, false);
        GTEST_SKIP() << "the window manager keeps the window at " << describe(granted);
    }
    Frame after = see(viewer.steadyFrame());
    ASSERT_EQ(after.width(), granted.width);
    if (!resizesReachTheProgram(*x_, *desktop_)) {
        EXPECT_EQ(differencesWhereBothLie(before, after), 0) << "the old picture, as it was";
        EXPECT_TRUE(viewer.running());
        viewer.button(leftButton, false);
        GTEST_SKIP() << "the new size never reaches the program under " << desktop_->name
                     << ", so the picture at a new size cannot be judged here";
    }
    const Comparison comparison = againstTheOldPictureScaled(before, after);
    EXPECT_EQ(comparison.wrong, 0) << "of " << comparison.compared << " pixels";
    EXPECT_GT(comparison.compared, after.pixelCount() * 8 / 10);
    viewer.button(leftButton, false);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(ResizeCase{"wide800x500", 800, 500},
                                           ResizeCase{"tall300x600", 300, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest window is the window manager's to grant: where its row says
// where it puts windows, at most as big as the frame it declares, which a
// window manager may keep as tall as its title bar or as wide as its
// borders too; elsewhere whatever area it gives. In that area, and at 500 x 500
// again, the viewer goes on drawing the cube right.
TEST_F(ViewerTest, ATinyWindowDoesNotStopTheViewer)
{
    ProgramWindow& viewer = start();
    const bool known = placementKnown(*desktop_);
    viewer.requestSize(1, 1);
    if (known) {
        const FrameExtents around = x_->frameExtents(viewer.window()).value_or(FrameExtents{});
        const int widest = std::max(1, around.left + around.right);
        const int tallest = std::max(1, around.top + around.bottom);
        viewer.waitForGeometry(
            [&](const Geometry& g) {
                return g.width >= 1 && g.width <= widest && g.height >= 1 && g.height <= tallest;
            },
            "a window at most " + std::to_string(widest) + " x " + std::to_string(tallest));
    } else {
        viewer.settle();
    }
    viewer.afterFrames(5);
    ASSERT_TRUE(viewer.running());
    const Drawn tiny = drawnAtItsSize(viewer);
    EXPECT_EQ(misdrawnPixels(tiny.frame), 0) << "in the area " << describe(tiny.geometry);
    viewer.requestSize(500, 500);
    if (known) {
        viewer.waitForGeometry([](const Geometry& g) { return g.width == 500 && g.height == 500; },
                               "500x500 again");
    } else {
        viewer.settle();
    }
    const Drawn drawn = drawnAtItsSize(viewer);
    const Frame& frame = drawn.frame;
    EXPECT_EQ(frame.at(0, 0), background);
    EXPECT_GT(frame.count(red) + frame.count(green) + frame.count(blue),
              frame.height() * frame.height() / 25);
    EXPECT_EQ(misdrawnPixels(frame), 0) << "in the area " << describe(drawn.geometry);
    EXPECT_TRUE(spinning(viewer));
}

// By the message with which a window manager closes a window, sent to the
// window as a window manager sends it: the program's own handling of it is
// judged, not whether a window manager carries out a pager's request to
// close, which one may declare and ignore.
TEST_F(ViewerTest, ClosingThroughTheWindowSystemExitsWithStatusZero)
{
    ProgramWindow& viewer = start();
    viewer.sendDeleteWindow();
    EXPECT_EQ(viewer.waitForExit(scaled(Seconds(10))), 0);
}

}  // namespace
