// For the tests' build of the page: holds the cube at given angles, as the
// desktop tests set the view state directly. Holding the left button's
// state stops the spin; nothing else reads it until a button is pressed.
// The build exports it to the page as Module._tumblecubePose.
#include "viewer.h"

extern "C" void tumblecubePose(float x, float y)
{
    xrot = x;
    yrot = y;
    mouseDown = true;
}
