// The benchmarks' floor: a GLUT program that only clears and swaps a window
// like the viewer's, so what the toolkit and the driver cost without a scene.
#include <GL/glut.h>

#include "floor_window.h"

namespace {

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

void idle()
{
    glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv)
{
    openFloorWindow(&argc, argv, "Floor");
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    glutMainLoop();
    return 0;
}
