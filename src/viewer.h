// The viewer's own functions and view state, for the tests and benchmarks
// that link the program's source with its entry point renamed
// (cmake/viewer-under-test.cmake, which includes this first in main.cpp, so
// that the compiler holds these to the definitions).
#pragma once

extern float xrot;
extern float yrot;
extern float xdiff;
extern float ydiff;
extern bool mouseDown;
extern bool fullscreen;

float wrapDegrees(float angle);
bool init();
void drawBox();
void display();
void resize(int width, int height);
void idle();
void mouse(int button, int state, int x, int y);
void mouseMotion(int x, int y);
void keyboard(unsigned char key, int x, int y);
void specialKeyboard(int key, int x, int y);
