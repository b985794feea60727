// The GLUT calls that src/main.cpp makes, for the browser: one window, the
// page's canvas, drawn with WebGL 1. This half holds the program's callbacks
// and calls them; its other half, glut.js, listens to the page (the frames
// the browser draws, the pointer, the keys, the canvas's size, the context
// lost and given back) and calls the entry points at the end of this file.
// Both stand on Emscripten's documented interfaces: html5.h for the context,
// EM_JS and exported functions between the halves, Module.onExit for the
// program's end.
#include <GL/glut.h>
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5_webgl.h>

#include "fixed_function.h"

// The page's half (glut.js): what this half asks of it.
EM_JS(void, glutPageNoWebGL, (), { glutPage.noWebGL(); });
EM_JS(void, glutPageStart, (), { glutPage.start(); });
EM_JS(void, glutPageFullScreen, (int on), { glutPage.fullScreen(on); });

namespace {

unsigned int displayMode = GLUT_RGB | GLUT_SINGLE;

void (*displayFunc)() = nullptr;
void (*keyboardFunc)(unsigned char, int, int) = nullptr;
void (*specialFunc)(int, int, int) = nullptr;
void (*mouseFunc)(int, int, int, int) = nullptr;
void (*motionFunc)(int, int) = nullptr;
void (*reshapeFunc)(int, int) = nullptr;
void (*idleFunc)() = nullptr;

bool redisplay = false;
bool sizeToTell = false;
int width = 0;
int height = 0;

}  // namespace

extern "C" {

void glutInit(int* /*argc*/, char** /*argv*/) {}

// The page places and sizes the canvas; the program is told its size.
void glutInitWindowPosition(int /*x*/, int /*y*/) {}
void glutInitWindowSize(int /*width*/, int /*height*/) {}

void glutInitDisplayMode(unsigned int mode)
{
    displayMode = mode;
}

// The window is the page's canvas; without WebGL the program stops here, and
// the page says why.
int glutCreateWindow(const char* /*title*/)
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = (displayMode & GLUT_ALPHA) != 0;
    attributes.depth = (displayMode & GLUT_DEPTH) != 0;
    attributes.stencil = (displayMode & GLUT_STENCIL) != 0;
    attributes.antialias = (displayMode & GLUT_MULTISAMPLE) != 0;
    attributes.majorVersion = 1;
    attributes.enableExtensionsByDefault = EM_FALSE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        glutPageNoWebGL();
        emscripten_unwind_to_js_event_loop();
    }
    return 1;
}

void glutDisplayFunc(void (*callback)())
{
    displayFunc = callback;
}

void glutKeyboardFunc(void (*callback)(unsigned char, int, int))
{
    keyboardFunc = callback;
}

void glutSpecialFunc(void (*callback)(int, int, int))
{
    specialFunc = callback;
}

void glutMouseFunc(void (*callback)(int, int, int, int))
{
    mouseFunc = callback;
}

void glutMotionFunc(void (*callback)(int, int))
{
    motionFunc = callback;
}

void glutReshapeFunc(void (*callback)(int, int))
{
    reshapeFunc = callback;
}

void glutIdleFunc(void (*callback)())
{
    idleFunc = callback;
}

void glutPostRedisplay()
{
    redisplay = true;
}

// The browser shows what was drawn once the frame's callback returns.
void glutSwapBuffers() {}

void glutFullScreen()
{
    glutPageFullScreen(1);
}

// In the page the stylesheet places and sizes the canvas: back from full
// screen, it is where the program asks for its window.
void glutReshapeWindow(int /*width*/, int /*height*/)
{
    glutPageFullScreen(0);
}

void glutPositionWindow(int /*x*/, int /*y*/)
{
    glutPageFullScreen(0);
}

// The GL state the program set up before its loop is what is made again when
// a lost context is given back. The frames come from the page; main's return
// is never reached, as on a desktop.
void glutMainLoop()
{
    fixedFunctionKeepState();
    glutPageStart();
    emscripten_unwind_to_js_event_loop();
}

// The entry points of the page's half.

// One frame the browser draws: as on a desktop whose swaps wait for the
// screen, one idle call, and the window drawn if asked for; `shown` is 0
// while the context is lost, when nothing can be drawn.
EMSCRIPTEN_KEEPALIVE void glutPageFrame(int shown)
{
    if (shown != 0 && sizeToTell) {
        sizeToTell = false;
        if (reshapeFunc != nullptr) {
            reshapeFunc(width, height);
        }
        redisplay = true;
    }
    if (idleFunc != nullptr) {
        idleFunc();
    }
    if (shown != 0 && redisplay && displayFunc != nullptr) {
        redisplay = false;
        displayFunc();
    }
}

// The drawing buffer's size, told to the program before the next frame.
EMSCRIPTEN_KEEPALIVE void glutPageResized(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    sizeToTell = true;
}

// A context given back has none of the GL objects and state of the lost one.
EMSCRIPTEN_KEEPALIVE void glutPageContextRestored()
{
    fixedFunctionMakeStateAgain();
    sizeToTell = true;
}

EMSCRIPTEN_KEEPALIVE void glutPageButton(int button, int down, int x, int y)
{
    if (mouseFunc != nullptr) {
        mouseFunc(button, down != 0 ? GLUT_DOWN : GLUT_UP, x, y);
    }
}

EMSCRIPTEN_KEEPALIVE void glutPageMotion(int x, int y)
{
    if (motionFunc != nullptr) {
        motionFunc(x, y);
    }
}

// A key, as a character (`special` 0) or as one of GLUT's special keys;
// whether the program takes keys of its kind.
EMSCRIPTEN_KEEPALIVE int glutPageKey(int key, int special, int x, int y)
{
    if (special != 0) {
        if (specialFunc == nullptr) {
            return 0;
        }
        specialFunc(key, x, y);
        return 1;
    }
    if (keyboardFunc == nullptr) {
        return 0;
    }
    keyboardFunc(static_cast<unsigned char>(key), x, y);
    return 1;
}

}  // extern "C"
