// A new window: its title, size and place, its pixel format, and the
// picture it shows.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <ostream>
#include <string>
#include <vector>

#include "viewer_test.h"

namespace {

// --- start -----------------------------------------------------------------

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ViewerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(Start, OpensOneWindowTitledTumblecubeWith500x500DrawingArea)
{
    ProgramWindow& viewer = start(GetParam().arguments, Tile::keep);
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

}  // namespace
