// What the viewer draws, rendered by real Mesa into an offscreen framebuffer
// and checked against a ray caster of the test's own.
#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
// After glut.h, which brings the types it needs.
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cube_scene.h"
#include "failure_frames.h"
#include "frame.h"
#include "offscreen.h"
#include "start_state.h"
#include "viewer.h"

namespace {

// --- rendering --------------------------------------------------------------

// The picture in an offscreen buffer, as a frame.
Frame frameOf(const Offscreen& target)
{
    const std::vector<std::uint8_t> rgb = target.rgb();
    Frame frame(target.width(), target.height());
    for (int row = 0; row < target.height(); ++row) {
        for (int column = 0; column < target.width(); ++column) {
            const std::uint8_t* p =
                &rgb[(static_cast<std::size_t>(row) * target.width() + column) * 3];
            frame.set(column, row, Rgb{p[0], p[1], p[2]});
        }
    }
    return frame;
}

class Rendering : public ::testing::Test {
protected:
    // Runs once for each suite, including those derived from this fixture, and needs the GL
    // context to exist by then.
    static void SetUpTestSuite() { init(); }

    Frame draw(int width, int height, float x, float y)
    {
        Offscreen target(width, height);
        EXPECT_TRUE(target.complete());
        xrot = x;
        yrot = y;
        resize(width, height);
        display();
        lastFrame_ = frameOf(target);
        return lastFrame_;
    }

    void TearDown() override
    {
        // Only the last frame drawn is kept, so in a test that draws several, the saved picture
        // may not be the one that failed.
        if (HasFailure()) {
            keepForInspection(lastFrame_);
        }
    }

private:
    Frame lastFrame_;
};

// The front face head-on: a red square centred on grey, and nothing else.
void expectRedFaceHeadOn(const Frame& frame)
{
    EXPECT_EQ(frame.at(0, 0), background) << "the clear colour is 0.93 grey";
    // Any pixel of a third colour, even one blended along an edge, makes the sum fall short.
    EXPECT_EQ(frame.count(background) + frame.count(red), frame.pixelCount())
        << "only the red front face shows";

    Box box = frame.bounds(red);
    // A face 0.5 from the centre, seen from 3 away through a 45-degree view:
    // 500 * 0.2 / tan(22.5 degrees) = 241.4 pixels across.
    EXPECT_NEAR(box.width(), 241.4, 1.5);
    EXPECT_NEAR(box.height(), 241.4, 1.5);
    EXPECT_NEAR(box.centreX(), 250.0, 1.0);
    EXPECT_NEAR(box.centreY(), 250.0, 1.0);
    // The box is the smallest around the red pixels, so equal areas rule out holes and ragged
    // edges.
    EXPECT_EQ(frame.count(red), box.width() * box.height()) << "the red region is a filled square";
}

TEST_F(Rendering, FacingFrontShowsOnlyTheRedSquareCentredOnGrey)
{
    expectRedFaceHeadOn(draw(500, 500, 0.0f, 0.0f));
}

TEST_F(Rendering, TheFirstFrameShowsTheRedFrontFaceHeadOn)
{
    // Each call of draw overwrites xrot and yrot, so the starting angles come from this saved
    // state and not from the variables themselves.
    const ViewState& start = viewStateAtStart();
    expectRedFaceHeadOn(draw(500, 500, start.xrot, start.yrot));
}

struct FacingCase {
    const char* name;
    float x, y;
    Rgb facing;
    // GoogleTest finds this by overload and prints the name in its messages instead of the bytes
    // of the struct.
    friend void PrintTo(const FacingCase& c, std::ostream* os) { *os << c.name; }
};

class Facing : public Rendering, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(Facing, AQuarterTurnBringsTheNamedFaceToTheCamera)
{
    const FacingCase& c = GetParam();
    Frame frame = draw(500, 500, c.x, c.y);
    // The centre pixel names the face in front; the box and the count below then show that it
    // fills the view squarely and alone.
    EXPECT_EQ(frame.at(250, 250), c.facing);
    Box box = frame.bounds(c.facing);
    EXPECT_NEAR(box.width(), 241.4, 1.5);
    EXPECT_NEAR(box.height(), 241.4, 1.5);
    EXPECT_EQ(frame.count(background) + frame.count(c.facing), frame.pixelCount());
}

INSTANTIATE_TEST_SUITE_P(Turns, Facing,
                         ::testing::Values(FacingCase{"leftFaceAfterYrot90", 0.0f, 90.0f, green},
                                           FacingCase{"topFaceAfterXrot90", 90.0f, 0.0f, blue},
                                           FacingCase{"backFaceAfterYrot180", 0.0f, 180.0f, red}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rendering, TheFaceThatTurnsToTheCameraIsTheOneThatStartedThere)
{
    // Faces share colours with their opposites, so tell them apart by the
    // order they come round: a small extra turn shows which edge leads.
    Frame almostLeft = draw(500, 500, 0.0f, 80.0f);
    // These stop the test when a colour is missing, because bounds would then return a default Box
    // whose centre means nothing.
    ASSERT_GT(almostLeft.count(green), 100) << "the left face has begun to show";
    // The camera is 3 from the centre and the face 0.5, so the front stays visible while 3 *
    // cos(angle) exceeds 0.5. At 80 degrees that is 0.52, which leaves a strip about 1.5 pixels
    // wide; at 81 degrees it is 0.47 and the face is hidden.
    ASSERT_GT(almostLeft.count(red), 100) << "the front face still shows";
    Box green80 = almostLeft.bounds(green);
    Box red80 = almostLeft.bounds(red);
    // The left face swings in from the left while the front leaves to the right.
    EXPECT_LT(green80.centreX(), red80.centreX());
}

struct ShapeCase {
    const char* name;
    int width, height;
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class Shape : public Rendering, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shape, TheCubeStaysSquareCentredAndScaledByTheHeight)
{
    const ShapeCase& c = GetParam();
    Frame frame = draw(c.width, c.height, 0.0f, 0.0f);
    Box box = frame.bounds(red);
    // The view angle is fixed vertically, so only the height sets the scale: 300x600 gives 241.4 *
    // 600 / 500 = 289.7 pixels, which still fits the width.
    double side = 241.4 * c.height / 500.0;
    EXPECT_NEAR(box.width(), side, 1.5);
    EXPECT_NEAR(box.height(), side, 1.5);
    EXPECT_NEAR(box.centreX(), c.width / 2.0, 1.0);
    EXPECT_NEAR(box.centreY(), c.height / 2.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Windows, Shape,
                         ::testing::Values(ShapeCase{"wide800x500", 800, 500},
                                           ShapeCase{"tall300x600", 300, 600},
                                           ShapeCase{"square500x500", 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rendering, DrawsCorrectlyAgainAfterAHeightOfZero)
{
    Frame before = draw(500, 500, 0.0f, 0.0f);
    {
        // One pixel high because a framebuffer with a zero-sized attachment is not complete. The
        // inner block destroys it before the next draw makes its own target.
        Offscreen empty(500, 1);
        resize(500, 0);
        display();
    }
    // GL keeps an error until it is asked for, so this covers the calls made at zero height.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // An exact match shows that no setting from the zero-height call carries over into the next
    // frame.
    EXPECT_EQ(draw(500, 500, 0.0f, 0.0f).differences(before), 0);
}

struct ObliqueCase {
    const char* name;
    float x, y;
    int width, height;
    friend void PrintTo(const ObliqueCase& c, std::ostream* os) { *os << c.name; }
};

class Oblique : public Rendering, public ::testing::WithParamInterface<ObliqueCase> {};

// Every pixel whose whole area falls on one face must show the face nearest
// the camera: no face may show through another from any angle.
TEST_P(Oblique, EveryPixelShowsTheNearestFace)
{
    const ObliqueCase& c = GetParam();
    Frame frame = draw(c.width, c.height, c.x, c.y);
    int checked = 0;
    int wrong = 0;
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            Rgb expected{};
            // Returns false for pixels that an edge crosses, where the colour depends on
            // rasterisation; for the others it fills in expected.
            if (!wholePixel(column, row, c.width, c.height, c.x, c.y, expected)) {
                continue;
            }
            ++checked;
            if (frame.at(column, row) != expected) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels";
    // Guards against passing with hardly anything compared: at 500x500 more than 225000 of the
    // 250000 pixels must have been checked.
    EXPECT_GT(checked, c.width * c.height * 9 / 10);
    for (Rgb face : {red, green, blue}) {
        // If a colour were absent, the angle would not test how all three visible faces hide one
        // another.
        EXPECT_GT(frame.count(face), 0) << "all three pairs of faces show at this angle";
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, Oblique,
                         ::testing::Values(ObliqueCase{"x30y45", 30.0f, 45.0f, 500, 500},
                                           ObliqueCase{"x325y310", 325.0f, 310.0f, 500, 500},
                                           ObliqueCase{"x135y20", 135.0f, 20.0f, 500, 500},
                                           ObliqueCase{"x200y250", 200.0f, 250.0f, 500, 500},
                                           ObliqueCase{"x60y300wide", 60.0f, 300.0f, 800, 500},
                                           ObliqueCase{"x300y120tall", 300.0f, 120.0f, 300, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
