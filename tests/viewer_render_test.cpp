// What the viewer draws, rendered by real Mesa into an offscreen framebuffer
// and checked against a ray caster of the test's own.
#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
// After glut.h, which brings the types it needs.
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "failure_frames.h"
#include "frame.h"
#include "viewer.h"

namespace {

// --- the scene as the viewer should show it ---------------------------------

struct Vec3 {
    double x, y, z;
};

constexpr double pi = 3.14159265358979323846;

Vec3 rotateX(const Vec3& v, double degrees)
{
    double c = std::cos(degrees * pi / 180.0);
    double s = std::sin(degrees * pi / 180.0);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

Vec3 rotateY(const Vec3& v, double degrees)
{
    double c = std::cos(degrees * pi / 180.0);
    double s = std::sin(degrees * pi / 180.0);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

// The model turns by yrot about Y and then by xrot about X; undoing that
// brings a world-space ray into the cube's own frame.
Vec3 toCube(const Vec3& v, double x, double y)
{
    return rotateY(rotateX(v, -x), -y);
}

// The colour seen along the ray through a point of the window (pixels from
// the bottom left), from an eye at (0, 0, 3) with a 45-degree vertical view.
Rgb castRay(double px, double py, int width, int height, double x, double y)
{
    const double halfHeight = std::tan(22.5 * pi / 180.0);
    const double aspect = static_cast<double>(width) / height;
    Vec3 direction{(2.0 * px / width - 1.0) * halfHeight * aspect,
                   (2.0 * py / height - 1.0) * halfHeight, -1.0};
    Vec3 o = toCube({0.0, 0.0, 3.0}, x, y);
    Vec3 d = toCube(direction, x, y);
    const std::array<double, 3> origin{o.x, o.y, o.z};
    const std::array<double, 3> dir{d.x, d.y, d.z};

    double nearest = -1e300;
    double farthest = 1e300;
    int entryAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        if (dir[axis] == 0.0) {
            if (std::fabs(origin[axis]) > 0.5) {
                return background;
            }
            continue;
        }
        double t1 = (-0.5 - origin[axis]) / dir[axis];
        double t2 = (0.5 - origin[axis]) / dir[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        if (t1 > nearest) {
            nearest = t1;
            entryAxis = axis;
        }
        farthest = std::min(farthest, t2);
    }
    if (nearest > farthest || farthest < 0.0) {
        return background;
    }
    // Faces across X are green, across Y blue, across Z red.
    const std::array<Rgb, 3> faceColours{green, blue, red};
    return faceColours[static_cast<std::size_t>(entryAxis)];
}

// --- rendering --------------------------------------------------------------

// An offscreen colour and depth buffer of any size, so frames do not depend
// on the test window being mapped or on what a buffer swap leaves behind.
class Offscreen {
public:
    Offscreen(int width, int height) : width_(width), height_(height)
    {
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(2, renderbuffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[1]);
    }
    ~Offscreen()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, renderbuffers_);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    bool complete() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Rows from the top, as a screen shows them.
    Frame read() const
    {
        Frame frame(width_, height_);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width_) * height_ * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        for (int row = 0; row < height_; ++row) {
            for (int column = 0; column < width_; ++column) {
                const std::uint8_t* p =
                    &rgb[(static_cast<std::size_t>(height_ - 1 - row) * width_ + column) * 3];
                frame.set(column, row, Rgb{p[0], p[1], p[2]});
            }
        }
        return frame;
    }

private:
    int width_;
    int height_;
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {0, 0};
};

class Rendering : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init(); }

    Frame draw(int width, int height, float x, float y)
    {
        Offscreen target(width, height);
        EXPECT_TRUE(target.complete());
        xrot = x;
        yrot = y;
        resize(width, height);
        display();
        lastFrame_ = target.read();
        return lastFrame_;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            keepForInspection(lastFrame_);
        }
    }

private:
    Frame lastFrame_;
};

TEST_F(Rendering, FacingFrontShowsOnlyTheRedSquareCentredOnGrey)
{
    Frame frame = draw(500, 500, 0.0f, 0.0f);
    EXPECT_EQ(frame.at(0, 0), background) << "the clear colour is 0.93 grey";
    EXPECT_EQ(frame.count(background) + frame.count(red), frame.pixelCount())
        << "only the red front face shows";

    Box box = frame.bounds(red);
    // A face 0.5 from the centre, seen from 3 away through a 45-degree view:
    // 500 * 0.2 / tan(22.5 degrees) = 241.4 pixels across.
    EXPECT_NEAR(box.width(), 241.4, 1.5);
    EXPECT_NEAR(box.height(), 241.4, 1.5);
    EXPECT_NEAR(box.centreX(), 250.0, 1.0);
    EXPECT_NEAR(box.centreY(), 250.0, 1.0);
    EXPECT_EQ(frame.count(red), box.width() * box.height()) << "the red region is a filled square";
}

struct FacingCase {
    const char* name;
    float x, y;
    Rgb facing;
    friend void PrintTo(const FacingCase& c, std::ostream* os) { *os << c.name; }
};

class Facing : public Rendering, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(Facing, AQuarterTurnBringsTheNamedFaceToTheCamera)
{
    const FacingCase& c = GetParam();
    Frame frame = draw(500, 500, c.x, c.y);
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
    ASSERT_GT(almostLeft.count(green), 100) << "the left face has begun to show";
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
        Offscreen empty(500, 1);
        resize(500, 0);
        display();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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
            double px = column + 0.5;
            double py = c.height - row - 0.5;
            Rgb expected = castRay(px, py, c.width, c.height, c.x, c.y);
            bool interior = true;
            for (double dx : {-0.5, 0.5}) {
                for (double dy : {-0.5, 0.5}) {
                    interior = interior &&
                               castRay(px + dx, py + dy, c.width, c.height, c.x, c.y) == expected;
                }
            }
            if (!interior) {
                continue;
            }
            ++checked;
            if (frame.at(column, row) != expected) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels";
    EXPECT_GT(checked, c.width * c.height * 9 / 10);
    for (Rgb face : {red, green, blue}) {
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
