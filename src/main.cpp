// Tumblecube: a red, green and blue cube that spins by itself and turns
// under a left-button drag. F1 toggles full screen; Escape quits.
//
// GLUT calls the functions below back; the file reads in the order the data
// flows: the view state, drawing the cube (drawBox, init, display, resize),
// the spin and the drag (idle, mouse, mouseMotion), the keys (keyboard,
// specialKeyboard), and main, which sets the window up and registers them.
// Their tests, and where each desktop's rules for the window are, are listed
// in docs/testing.md.

#include <cmath>
#include <cstdlib>

#ifdef __APPLE__
#include <GLUT/glut.h>  // the system GLUT framework also brings gl.h and glu.h
#else
#include <GL/glut.h>
#endif

// View state, read and written only by the callbacks. Not static: the tests
// compile this file into their own program and set it directly.
float xrot = 0.0f;   // degrees about the X axis, kept in [0, 360)
float yrot = 0.0f;   // degrees about the Y axis, kept in [0, 360)
float xdiff = 0.0f;  // pointer x at a left press minus yrot then
float ydiff = 0.0f;  // xrot at a left press minus pointer y then
bool mouseDown = false;
bool fullscreen = false;

const int windowX = 50;
const int windowY = 50;
const int windowSize = 500;
const unsigned char escapeKey = 27;
const float xStep = 0.3f;  // degrees per idle call
const float yStep = 0.4f;

// Reduces an angle to [0, 360). Without this the angles grow for as long as
// the cube spins, and past 2^23 a float step of 0.3 no longer changes them.
float wrapDegrees(float angle)
{
    float wrapped = std::fmod(angle, 360.0f);
    if (wrapped < 0.0f) {
        wrapped += 360.0f;
    }
    // A tiny negative remainder plus 360 rounds to 360 itself.
    return wrapped < 360.0f ? wrapped : 0.0f;
}

// Six faces of a unit cube, each wound counter-clockwise from outside;
// opposite faces share a colour.
void drawBox()
{
    glBegin(GL_QUADS);

    glColor3f(1.0f, 0.0f, 0.0f);
    // front
    glVertex3f(-0.5f, -0.5f, 0.5f);
    glVertex3f(0.5f, -0.5f, 0.5f);
    glVertex3f(0.5f, 0.5f, 0.5f);
    glVertex3f(-0.5f, 0.5f, 0.5f);
    // back
    glVertex3f(-0.5f, -0.5f, -0.5f);
    glVertex3f(-0.5f, 0.5f, -0.5f);
    glVertex3f(0.5f, 0.5f, -0.5f);
    glVertex3f(0.5f, -0.5f, -0.5f);

    glColor3f(0.0f, 1.0f, 0.0f);
    // left
    glVertex3f(-0.5f, -0.5f, 0.5f);
    glVertex3f(-0.5f, 0.5f, 0.5f);
    glVertex3f(-0.5f, 0.5f, -0.5f);
    glVertex3f(-0.5f, -0.5f, -0.5f);
    // right
    glVertex3f(0.5f, -0.5f, -0.5f);
    glVertex3f(0.5f, 0.5f, -0.5f);
    glVertex3f(0.5f, 0.5f, 0.5f);
    glVertex3f(0.5f, -0.5f, 0.5f);

    glColor3f(0.0f, 0.0f, 1.0f);
    // top
    glVertex3f(-0.5f, 0.5f, 0.5f);
    glVertex3f(0.5f, 0.5f, 0.5f);
    glVertex3f(0.5f, 0.5f, -0.5f);
    glVertex3f(-0.5f, 0.5f, -0.5f);
    // bottom
    glVertex3f(-0.5f, -0.5f, 0.5f);
    glVertex3f(-0.5f, -0.5f, -0.5f);
    glVertex3f(0.5f, -0.5f, -0.5f);
    glVertex3f(0.5f, -0.5f, 0.5f);

    glEnd();
}

bool init()
{
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    return true;
}

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    // The Y rotation acts on the cube first, the X rotation on the result.
    glRotatef(xrot, 1.0f, 0.0f, 0.0f);
    glRotatef(yrot, 0.0f, 1.0f, 0.0f);
    drawBox();
    glFlush();
    glutSwapBuffers();
}

void resize(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    // A minimised window may report a side of 0; counting each side as at
    // least one pixel keeps the perspective finite and proper.
    const int safeWidth = width > 0 ? width : 1;
    const int safeHeight = height > 0 ? height : 1;
    gluPerspective(45.0, static_cast<double>(safeWidth) / static_cast<double>(safeHeight), 1.0,
                   100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void idle()
{
    if (!mouseDown) {
        // Reducing first keeps the step exact even for an angle set out of range.
        xrot = wrapDegrees(wrapDegrees(xrot) + xStep);
        yrot = wrapDegrees(wrapDegrees(yrot) + yStep);
    }
    glutPostRedisplay();
}

void mouse(int button, int state, int x, int y)
{
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        mouseDown = true;
        xdiff = static_cast<float>(x) - yrot;
        ydiff = static_cast<float>(-y) + xrot;
    } else {
        mouseDown = false;
    }
}

// One degree per pixel, measured from the press, so the cube never jumps.
void mouseMotion(int x, int y)
{
    if (mouseDown) {
        yrot = wrapDegrees(static_cast<float>(x) - xdiff);
        xrot = wrapDegrees(static_cast<float>(y) + ydiff);
        glutPostRedisplay();
    }
}

void keyboard(unsigned char key, int /*x*/, int /*y*/)
{
    if (key == escapeKey) {
        std::exit(1);
    }
}

void specialKeyboard(int key, int /*x*/, int /*y*/)
{
    if (key != GLUT_KEY_F1) {
        return;
    }
    fullscreen = !fullscreen;
    if (fullscreen) {
        glutFullScreen();
    } else {
        // In the browser these two leave full screen; the page places the canvas.
        // On X11, src/desktop_x11.cpp asks for this size again once freeglut has left full screen.
        glutReshapeWindow(windowSize, windowSize);
        glutPositionWindow(windowX, windowY);
    }
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    // Set after glutInit, so they override a -geometry option.
    glutInitWindowPosition(windowX, windowY);
    glutInitWindowSize(windowSize, windowSize);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // On X11, src/desktop_x11.cpp gives the window its class and icon as freeglut maps it here.
    glutCreateWindow("Tumblecube");

    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(specialKeyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(mouseMotion);
    glutReshapeFunc(resize);
    glutIdleFunc(idle);

    if (!init()) {
        return 1;
    }
    // Never returns. Escape exits with status 1; closing the window exits
    // with status 0, by GLUT's default action, as no close callback is set.
    glutMainLoop();
    return 0;
}
