// The desktop's side of the viewer's window on X11, where freeglut leaves
// two things undone.
//
// The window says which program it is (WM_CLASS, which docks and task bars
// match to tumblecube.desktop) and carries the program's icon
// (_NET_WM_ICON). ICCCM wants both on a window before it is first mapped,
// when the window manager reads them to manage it. freeglut creates and maps
// the window inside glutCreateWindow, so this layer defines XMapWindow: the
// executable's definition comes before libX11's for freeglut's calls too,
// and it sets the properties, then maps through libX11's own. Setting them
// after glutCreateWindow returns would come after the window manager's
// MapRequest, and some read WM_CLASS only then.
//
// The window comes back from full screen at the size the program asks.
// Where the window manager declares no EWMH full-screen state, as freeglut
// judges it, freeglut makes a window full screen by giving it the screen's
// size, and leaves full screen by giving it back the size it had before,
// after the program's glutReshapeWindow: a window the user had resized
// would come back at that size. So this layer defines glutReshapeWindow too,
// and after every way out of full screen asks for the size once more, as
// soon as freeglut has left; where freeglut left by the state, that asks
// for the size the window already has.
//
// Both definitions reach the real function behind them through the dynamic
// linker, so both libraries must be shared ones: CMake refuses a static
// freeglut here, and the program stops before any window if either function
// is not found.
#include <GL/freeglut.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>

// The icon at the sizes desktops ask for, generated at build time from
// data/icons/tumblecube-*.png (cmake/icon-property.cmake).
extern const unsigned long tumblecubeIcon[];
extern const std::size_t tumblecubeIconLength;

namespace {

// The windows a window manager manages: those that are not override-redirect
// (freeglut's menus are) and lie directly on the root.
bool managedByTheWindowManager(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.override_redirect != 0) {
        return false;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    XFree(children);
    return parent == root;
}

void sayWhoTheWindowIs(Display* display, Window window)
{
    XClassHint hint;
    char instance[] = "tumblecube";
    char className[] = "Tumblecube";
    hint.res_name = instance;
    hint.res_class = className;
    XSetClassHint(display, window, &hint);

    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(tumblecubeIcon),
                    static_cast<int>(tumblecubeIconLength));
}

// The next definition of `name` after this executable's, libX11's or
// freeglut's; the program stops, saying which it lacks, where there is none.
void* definitionBehindTheLayer(const char* name)
{
    void* const found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        const char* why = dlerror();
        std::cerr << "tumblecube: the X11 layer (src/desktop_x11.cpp) finds no " << name
                  << " behind its own (" << (why != nullptr ? why : "no later library defines it")
                  << "); it needs libX11 and freeglut as shared libraries\n";
        std::exit(1);
    }
    return found;
}

using MapWindow = int (*)(Display*, Window);
using ReshapeWindow = void (*)(int, int);

// Found as the program loads, before main opens any window.
const auto libX11sMapWindow = reinterpret_cast<MapWindow>(definitionBehindTheLayer("XMapWindow"));
const auto freeglutsReshapeWindow =
    reinterpret_cast<ReshapeWindow>(definitionBehindTheLayer("glutReshapeWindow"));

// The size the program asked for on its way out of full screen.
int askedWidth = 0;
int askedHeight = 0;

// freeglut leaves full screen with the rest of the window's changes, after
// the callback that asked, so this waits until it has.
void askForTheSizeAgain(int /*value*/)
{
    if (glutGet(GLUT_FULL_SCREEN) != 0) {
        glutTimerFunc(1, askForTheSizeAgain, 0);
        return;
    }
    freeglutsReshapeWindow(askedWidth, askedHeight);
}

}  // namespace

extern "C" int XMapWindow(Display* display, Window window)
{
    if (managedByTheWindowManager(display, window)) {
        sayWhoTheWindowIs(display, window);
    }
    return libX11sMapWindow(display, window);
}

extern "C" void glutReshapeWindow(int width, int height)
{
    if (glutGet(GLUT_FULL_SCREEN) != 0) {
        askedWidth = width;
        askedHeight = height;
        glutTimerFunc(1, askForTheSizeAgain, 0);
    }
    freeglutsReshapeWindow(width, height);
}
