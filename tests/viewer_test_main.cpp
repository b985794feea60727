// Runs the viewer's in-process tests with one GLUT window and its context
// current: the viewer's callbacks call GLUT and GL, which need both.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_window.h"
#include "start_state.h"
#include "viewer.h"

namespace {

ViewState atStart;

class GlutWindow : public ::testing::Environment {
public:
    explicit GlutWindow(char* programName) : programName_(programName) {}

    void SetUp() override
    {
        // GLUT opens the display that DISPLAY names.
        setenv("DISPLAY", xDisplayName().c_str(), 1);
        int argc = 1;
        char* argv[] = {programName_, nullptr};
        glutInit(&argc, argv);
        glutInitWindowSize(500, 500);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutCreateWindow("viewer_tests");
    }

private:
    char* programName_;
};

}  // namespace

const ViewState& viewStateAtStart()
{
    return atStart;
}

int main(int argc, char** argv)
{
    atStart = {xrot, yrot, xdiff, ydiff, mouseDown, fullscreen};
    ::testing::InitGoogleTest(&argc, argv);
    // A forked child would share the parent's X connection; re-executing
    // gives every death test a connection of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::AddGlobalTestEnvironment(new GlutWindow(argv[0]));
    return RUN_ALL_TESTS();
}
