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
// Where the window manager declares no EWMH full-screen state, freeglut
// makes a window full screen by giving it the screen's size, and leaves full
// screen by giving it back the size it had before, after the program's
// glutReshapeWindow: a window the user had resized would come back at that
// size. So this layer defines glutReshapeWindow too, and there asks for the
// size once more as soon as freeglut has left full screen.
#include <GL/freeglut.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>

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

// The window a window's _NET_SUPPORTING_WM_CHECK names, or None.
Window checkWindowNamedOn(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        named = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
    }
    XFree(data);
    return named;
}

// Whether the window manager declares EWMH's full-screen state, which
// freeglut then asks for. freeglut counts a window manager as EWMH's only
// where its check window names itself too, as EWMH has it; lwm 1.2.4 lists
// the state in _NET_SUPPORTED from a check window that does not.
bool fullScreenStateDeclared(Display* display)
{
    const Window check = checkWindowNamedOn(display, DefaultRootWindow(display));
    if (check == None || checkWindowNamedOn(display, check) != check) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    bool declared = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        declared = std::find(atoms, atoms + count, fullScreen) != atoms + count;
    }
    XFree(data);
    return declared;
}

// Read as the window is mapped, as freeglut reads it at start.
bool freeglutRestoresTheOldSize = false;
// The size the program asked for on its way out of full screen.
int askedWidth = 0;
int askedHeight = 0;

void libglutsReshapeWindow(int width, int height)
{
    using ReshapeWindow = void (*)(int, int);
    static const auto reshape =
        reinterpret_cast<ReshapeWindow>(dlsym(RTLD_NEXT, "glutReshapeWindow"));
    reshape(width, height);
}

// freeglut leaves full screen with the rest of the window's changes, after
// the callback that asked, so this waits until it has.
void askForTheSizeAgain(int /*value*/)
{
    if (glutGet(GLUT_FULL_SCREEN) != 0) {
        glutTimerFunc(1, askForTheSizeAgain, 0);
        return;
    }
    libglutsReshapeWindow(askedWidth, askedHeight);
}

}  // namespace

extern "C" int XMapWindow(Display* display, Window window)
{
    using MapWindow = int (*)(Display*, Window);
    static const auto libX11sMapWindow =
        reinterpret_cast<MapWindow>(dlsym(RTLD_NEXT, "XMapWindow"));
    if (managedByTheWindowManager(display, window)) {
        sayWhoTheWindowIs(display, window);
        freeglutRestoresTheOldSize = !fullScreenStateDeclared(display);
    }
    return libX11sMapWindow(display, window);
}

extern "C" void glutReshapeWindow(int width, int height)
{
    if (freeglutRestoresTheOldSize && glutGet(GLUT_FULL_SCREEN) != 0) {
        askedWidth = width;
        askedHeight = height;
        glutTimerFunc(1, askForTheSizeAgain, 0);
    }
    libglutsReshapeWindow(width, height);
}
