// The benchmarks' second floor: the viewer's own scene, spin and set-up, but
// with the cube compiled once into a display list, the cheapest way that
// fixed-function OpenGL draws it. The viewer sends its 24 vertices anew each
// frame; what that costs is the distance between the two.
#include <GL/glut.h>

#include "floor_window.h"

#include "viewer.h"

namespace {

GLuint cube = 0;

void displayList()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glRotatef(xrot, 1.0f, 0.0f, 0.0f);
    glRotatef(yrot, 0.0f, 1.0f, 0.0f);
    glCallList(cube);
    glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv)
{
    openFloorWindow(&argc, argv, "Cube floor");
    glutDisplayFunc(displayList);
    glutReshapeFunc(resize);
    glutIdleFunc(idle);
    init();
    cube = glGenLists(1);
    glNewList(cube, GL_COMPILE);
    drawBox();
    glEndList();
    glutMainLoop();
    return 0;
}
