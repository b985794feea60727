// The viewer's state logic: spin, drag and keys, driven through its callbacks
// as GLUT would call them; and the OpenGL state and projection they leave.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "start_state.h"
#include "viewer.h"

namespace {

// These variables are the viewer's own globals and outlive a test, so a test that depends on them
// has to call this first. It writes the variables only: clearing fullscreen makes no GLUT call and
// leaves the window as it is.
void resetViewState(float x = 0.0f, float y = 0.0f)
{
    xrot = x;
    yrot = y;
    xdiff = 0.0f;
    ydiff = 0.0f;
    mouseDown = false;
    fullscreen = false;
}

// Whole turns look the same, so angles are compared modulo 360.
::testing::AssertionResult sameAngle(float actual, double expected)
{
    // remainder gives the signed distance to the nearest whole turn, from -180 to 180, so 359.9999
    // against 0 is -0.0001. fmod would give 359.9999 and fail the check below.
    double difference = std::remainder(static_cast<double>(actual) - expected, 360.0);
    if (std::fabs(difference) < 1e-3) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not " << expected << " modulo 360";
}

bool inRange(float angle)
{
    // 360 is refused because it is the same turn as 0. NaN fails both comparisons, so it counts as
    // out of range.
    return angle >= 0.0f && angle < 360.0f;
}

// --- start -----------------------------------------------------------------

// The cube starts square to the camera, not turning by hand and in a window.
TEST(Start, TheViewStartsAtNoTurnWithNoDragAndNoFullScreen)
{
    // This is the copy that main takes before any test runs. The live globals may already have
    // been changed by another test.
    const ViewState& start = viewStateAtStart();
    EXPECT_EQ(start.xrot, 0.0f);
    EXPECT_EQ(start.yrot, 0.0f);
    EXPECT_EQ(start.xdiff, 0.0f);
    EXPECT_EQ(start.ydiff, 0.0f);
    EXPECT_FALSE(start.mouseDown);
    EXPECT_FALSE(start.fullscreen);
}

// --- automatic spin --------------------------------------------------------

struct SpinCase {
    // Also becomes the end of the test's name, so it must be unique in its list and hold only
    // letters, digits and underscores.
    const char* name;
    float startX;
    float startY;
    // GoogleTest finds this friend through the argument's type and shows the name in its messages
    // in place of the raw bytes.
    friend void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }
};

// Serves only the TEST_P below. The plain TESTs that share the name derive from ::testing::Test,
// and the parameterised ones are registered as FromAnyStart/Spin.
class Spin : public ::testing::TestWithParam<SpinCase> {};

TEST_P(Spin, EveryIdleCallTurnsByAFullStepAndStaysInRange)
{
    const SpinCase& c = GetParam();
    resetViewState(c.startX, c.startY);
    float lastX = c.startX;
    float lastY = c.startY;
    // 2000 steps make 600 degrees for xrot and 800 for yrot, so both pass a full turn at least
    // once from any start.
    for (int call = 0; call < 2000; ++call) {
        idle();
        ASSERT_TRUE(inRange(xrot) && inRange(yrot))
            << "after call " << call << ": " << xrot << ", " << yrot;
        // The expected angle follows from the last result, not from the start, so float rounding
        // can't add up over the calls. The last angle is reduced before 0.3 is added, since 1e30 +
        // 0.3 is still 1e30 even in double.
        ASSERT_TRUE(sameAngle(xrot, std::fmod(static_cast<double>(lastX), 360.0) + 0.3))
            << "call " << call;
        ASSERT_TRUE(sameAngle(yrot, std::fmod(static_cast<double>(lastY), 360.0) + 0.4))
            << "call " << call;
        lastX = xrot;
        lastY = yrot;
    }
}

// Floats above 2^24 are 2 apart and those just above 2^23 are 1 apart, so 16777216 + 0.3 and
// 8388609 + 0.4 round back to where they were. The last two cases pass only if the angle is
// reduced before the step is added.
INSTANTIATE_TEST_SUITE_P(
    FromAnyStart, Spin,
    ::testing::Values(SpinCase{"zero", 0.0f, 0.0f}, SpinCase{"justBelowAFullTurn", 359.9f, 359.99f},
                      SpinCase{"negative", -725.5f, -0.0001f},
                      SpinCase{"pastWhereFloatStepsStall", 16777216.0f, 8388609.0f},
                      SpinCase{"huge", 1e30f, -1e30f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Spin, OneStepIsExactlyTheFloatStepFromAReducedAngle)
{
    resetViewState(16777216.0f, 16777216.0f);  // 2^24 is 136 modulo 360
    idle();
    // EXPECT_FLOAT_EQ allows four float steps, about 0.00006 near 136, which is much tighter than
    // sameAngle's 0.001.
    EXPECT_FLOAT_EQ(xrot, 136.0f + 0.3f);
    EXPECT_FLOAT_EQ(yrot, 136.0f + 0.4f);
}

TEST(Spin, WrapNeverReturnsAFullTurn)
{
    // Floats just below 360 are about 0.00003 apart, so -1e-7 + 360 rounds to exactly 360. The two
    // tiny negative angles catch a wrap that only adds a turn.
    for (float angle :
         {-1e-7f, -360.0f, 360.0f, 720.0f, -std::numeric_limits<float>::denorm_min()}) {
        float wrapped = wrapDegrees(angle);
        EXPECT_TRUE(inRange(wrapped)) << angle << " wrapped to " << wrapped;
    }
}

// --- mouse -----------------------------------------------------------------

struct ButtonEvent {
    int button;
    int state;
};

struct ButtonCase {
    const char* name = nullptr;
    std::vector<ButtonEvent> events;
    bool dragging = false;
    friend void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }
};

class Buttons : public ::testing::TestWithParam<ButtonCase> {};

// Every button event but a left press ends a drag; only a drag pauses the spin
// and lets motion turn the cube.
TEST_P(Buttons, DecideWhetherADragIsInProgress)
{
    const ButtonCase& c = GetParam();
    // The two angles differ, and so do the two distances moved below, so a mix-up of the axes
    // shows.
    resetViewState(10.0f, 20.0f);
    for (const ButtonEvent& e : c.events) {
        mouse(e.button, e.state, 100, 100);
    }
    EXPECT_EQ(mouseDown, c.dragging);

    // One idle step and one motion event tell the two states apart. In a drag the motion counts,
    // 70 pixels down for xrot and 50 right for yrot; otherwise only the idle step does, 0.3 and
    // 0.4.
    idle();
    mouseMotion(150, 170);
    if (c.dragging) {
        EXPECT_TRUE(sameAngle(xrot, 10.0 + 70.0));
        EXPECT_TRUE(sameAngle(yrot, 20.0 + 50.0));
    } else {
        EXPECT_TRUE(sameAngle(xrot, 10.3));
        EXPECT_TRUE(sameAngle(yrot, 20.4));
    }
}

constexpr int left = GLUT_LEFT_BUTTON;
constexpr int middle = GLUT_MIDDLE_BUTTON;
constexpr int right = GLUT_RIGHT_BUTTON;
constexpr int down = GLUT_DOWN;
constexpr int up = GLUT_UP;
constexpr int wheelUp = 3;  // freeglut reports the wheel as buttons 3 and 4

// The last case has no left release between its two left presses: a drag ended by another button
// can start again at once.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Buttons,
    ::testing::Values(
        ButtonCase{"none", {}, false}, ButtonCase{"leftPress", {{left, down}}, true},
        ButtonCase{"leftClick", {{left, down}, {left, up}}, false},
        ButtonCase{"rightPressDuringDrag", {{left, down}, {right, down}}, false},
        ButtonCase{"middleReleaseDuringDrag", {{left, down}, {middle, up}}, false},
        ButtonCase{"wheelDuringDrag", {{left, down}, {wheelUp, down}}, false},
        ButtonCase{"rightPressAlone", {{right, down}}, false},
        ButtonCase{"middlePressAlone", {{middle, down}}, false},
        ButtonCase{"leftPressAgainAfterRight", {{left, down}, {right, down}, {left, down}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Drag, APressWithoutMotionPausesTheSpinAndKeepsTheAngles)
{
    resetViewState(33.0f, 44.0f);
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, 250);
    // No motion follows, so nothing can overwrite the angles: a spin that went on would show as 3
    // and 4 degrees.
    for (int call = 0; call < 10; ++call) {
        idle();
    }
    EXPECT_FLOAT_EQ(xrot, 33.0f);
    EXPECT_FLOAT_EQ(yrot, 44.0f);
}

struct DragCase {
    const char* name;
    float startX, startY;  // angles at the press
    // Window pixels with y growing downwards. The end of a drag may be negative or past the
    // window's edge.
    int pressX, pressY;
    int toX, toY;
    friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

class Drag : public ::testing::TestWithParam<DragCase> {};

TEST_P(Drag, TurnsOneDegreePerPixelFromThePress)
{
    const DragCase& c = GetParam();
    resetViewState(c.startX, c.startY);
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, c.pressX, c.pressY);
    mouseMotion(c.toX, c.toY);
    // Sideways motion turns yrot and vertical motion turns xrot. In acrossAFullTurn, 20 pixels
    // right take yrot from 359 to 379, which is 19, and 30 down take xrot from 350 to 380, which
    // is 20.
    EXPECT_TRUE(sameAngle(yrot, c.startY + (c.toX - c.pressX)));
    EXPECT_TRUE(sameAngle(xrot, c.startX + (c.toY - c.pressY)));
    EXPECT_TRUE(inRange(xrot) && inRange(yrot)) << xrot << ", " << yrot;

    // Back at the press point the cube is where it was.
    mouseMotion(c.pressX, c.pressY);
    // The angles were wrapped by the first motion, so coming back shows that wrapping loses none
    // of the turn.
    EXPECT_TRUE(sameAngle(yrot, c.startY));
    EXPECT_TRUE(sameAngle(xrot, c.startX));
}

// farBeyondTheWindow takes yrot to 90 + 3510 = 3600, exactly ten turns, which must be stored as 0
// and not 360. leftAndUpOutOfTheWindow goes below zero: 5 - 310 is 55 and 5 - 460 is 265.
INSTANTIATE_TEST_SUITE_P(
    Moves, Drag,
    ::testing::Values(DragCase{"ninetyRight", 12.5f, 200.0f, 100, 100, 190, 100},
                      DragCase{"ninetyDown", 12.5f, 200.0f, 100, 100, 100, 190},
                      DragCase{"acrossAFullTurn", 350.0f, 359.0f, 250, 250, 270, 280},
                      DragCase{"leftAndUpOutOfTheWindow", 5.0f, 5.0f, 10, 10, -300, -450},
                      DragCase{"farBeyondTheWindow", 180.0f, 90.0f, 490, 490, 4000, 2500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Drag, SpinResumesFromWhereTheDragLeftTheCube)
{
    resetViewState(0.0f, 0.0f);
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    mouseMotion(40, 30);
    mouse(GLUT_LEFT_BUTTON, GLUT_UP, 40, 30);
    idle();
    EXPECT_TRUE(sameAngle(xrot, 30.3));
    EXPECT_TRUE(sameAngle(yrot, 40.4));
}

// --- keys ------------------------------------------------------------------

TEST(Keys, EscapeExitsWithStatusOne)
{
    // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test run.
    EXPECT_EXIT(keyboard(27, 0, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(keyboard(27, -40, 9000), ::testing::ExitedWithCode(1), "");
}

TEST(Keys, OtherCharactersChangeNothing)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int key = 0; key < 256; ++key) {
        if (key == 27) {
            continue;
        }
        resetViewState(1.0f, 2.0f);
        keyboard(static_cast<unsigned char>(key), 10, 10);
        ASSERT_TRUE(xrot == 1.0f && yrot == 2.0f && !mouseDown && !fullscreen) << "key " << key;
    }
}

TEST(Keys, F1FlipsFullScreenEachPress)
{
    resetViewState();
    // An even number of presses leaves the window out of full screen for later tests.
    for (bool expected : {true, false, true, false}) {
        specialKeyboard(GLUT_KEY_F1, 0, 0);
        EXPECT_EQ(fullscreen, expected);
    }
}

TEST(Keys, OtherSpecialKeysChangeNothing)
{
    const int keys[] = {GLUT_KEY_F2,        GLUT_KEY_F3,    GLUT_KEY_F4,   GLUT_KEY_F5,
                        GLUT_KEY_F6,        GLUT_KEY_F7,    GLUT_KEY_F8,   GLUT_KEY_F9,
                        GLUT_KEY_F10,       GLUT_KEY_F11,   GLUT_KEY_F12,  GLUT_KEY_LEFT,
                        GLUT_KEY_UP,        GLUT_KEY_RIGHT, GLUT_KEY_DOWN, GLUT_KEY_PAGE_UP,
                        GLUT_KEY_PAGE_DOWN, GLUT_KEY_HOME,  GLUT_KEY_END,  GLUT_KEY_INSERT};
    // Both starting values are needed: a key that always cleared the flag would go unnoticed from
    // false.
    for (bool startFullscreen : {false, true}) {
        for (int key : keys) {
            resetViewState(1.0f, 2.0f);
            // Has to follow resetViewState, which clears the flag.
            fullscreen = startFullscreen;
            specialKeyboard(key, 0, 0);
            EXPECT_EQ(fullscreen, startFullscreen) << "key " << key;
            EXPECT_TRUE(xrot == 1.0f && yrot == 2.0f) << "key " << key;
        }
    }
}

// --- fixed OpenGL state and the projection ---------------------------------

// The state is first set otherwise, so each value is seen to come from init.
TEST(Init, SetsTheClearValuesAndTheDepthTestAndLeavesTheRestOff)
{
    // A new context already has alpha 0 and clear depth 1, the values expected below, so both are
    // moved away from them here.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(0.5);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    ASSERT_TRUE(init());

    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.93f);
    EXPECT_EQ(clear[1], 0.93f);
    EXPECT_EQ(clear[2], 0.93f);
    EXPECT_EQ(clear[3], 0.0f) << "the clear colour's alpha is 0";
    GLdouble depth = 0.0;
    glGetDoublev(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0);
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(function, GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // OpenGL starts with these off, so this checks that init doesn't turn them on.
    for (GLenum capability : {GL_LIGHTING, GL_CULL_FACE, GL_BLEND}) {
        EXPECT_FALSE(glIsEnabled(capability)) << "capability 0x" << std::hex << capability;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct ProjectionCase {
    const char* name;
    int width, height;
    double aspect;  // what the projection should use
    friend void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }
};

class Projection : public ::testing::TestWithParam<ProjectionCase> {};

// A 45-degree perspective from 1 to 100, column by column as OpenGL keeps it.
std::array<double, 16> perspective(double aspect)
{
    constexpr double pi = 3.14159265358979323846;
    // Half of the 45-degree angle is 22.5, which makes f about 2.414.
    const double f = 1.0 / std::tan(22.5 * pi / 180.0);
    const double nearPlane = 1.0;
    const double farPlane = 100.0;
    std::array<double, 16> m{};
    m[0] = f / aspect;
    m[5] = f;
    // With m[14] this maps depth to -1..1 after the division by w = -z. At z = -1, 1.0202 - 2.0202
    // = -1 over 1 gives -1; at z = -100, 102.02 - 2.02 = 100 over 100 gives 1.
    m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    m[11] = -1.0;
    m[14] = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);
    return m;
}

// A window with no area (minimised, on some systems) still gets a proper
// perspective: each side counts as at least one pixel.
TEST_P(Projection, IsTheViewersPerspectiveOverTheWholeWindow)
{
    const ProjectionCase& c = GetParam();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The model-view matrix is left current and moved, so resize has to select the projection
    // itself and also reset the model-view matrix.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1.0f, 2.0f, 3.0f);
    resize(c.width, c.height);

    std::array<double, 16> projection{};
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    const std::array<double, 16> expected = perspective(c.aspect);
    for (std::size_t i = 0; i < projection.size(); ++i) {
        // The relative part suits values from about 0.005 (m[0] in noHeight) to 1207 (m[0] in
        // noWidth). The small fixed part covers the zeros, where the relative part is 0.
        EXPECT_NEAR(projection[i], expected[i], 1e-6 * std::fabs(expected[i]) + 1e-12)
            << "element " << i;
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    // The viewport keeps the real size, even 0; only the aspect uses at least one pixel. So 500 x
    // 0 gives a viewport of height 0 and an aspect of 500.
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.height);

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW) << "display draws with the model-view matrix current";
    std::array<double, 16> modelView{};
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView.data());
    for (std::size_t i = 0; i < modelView.size(); ++i) {
        // In a 4 x 4 array the diagonal is at 0, 5, 10 and 15, the multiples of 5.
        EXPECT_EQ(modelView[i], i % 5 == 0 ? 1.0 : 0.0) << "model-view element " << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Projection,
                         ::testing::Values(ProjectionCase{"square500x500", 500, 500, 1.0},
                                           ProjectionCase{"wide800x500", 800, 500, 1.6},
                                           ProjectionCase{"tall300x600", 300, 600, 0.5},
                                           ProjectionCase{"onePixel", 1, 1, 1.0},
                                           ProjectionCase{"noHeight", 500, 0, 500.0},
                                           ProjectionCase{"noWidth", 0, 500, 1.0 / 500.0},
                                           ProjectionCase{"noArea", 0, 0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
