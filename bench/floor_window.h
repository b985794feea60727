// The window both floors draw into: the viewer's own position, size and
// display mode, so that they are measured as it is.
#pragma once

#include <GL/glut.h>

inline void openFloorWindow(int* argc, char** argv, const char* title)
{
    glutInit(argc, argv);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(title);
}
