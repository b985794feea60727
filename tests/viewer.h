// The viewer's own functions and view state, for tests that link the
// program's source with its entry point renamed.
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
