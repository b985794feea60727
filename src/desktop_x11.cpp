// The desktop's side of the viewer's window on X11: the window says which
// program it is (WM_CLASS, which docks and task bars match to
// tumblecube.desktop) and carries the program's icon (_NET_WM_ICON), which
// freeglut sets neither of.
//
// ICCCM wants both on a window before it is first mapped, when the window
// manager reads them to manage it. freeglut creates and maps the window
// inside glutCreateWindow, so this layer defines XMapWindow: the
// executable's definition comes before libX11's for freeglut's calls too,
// and it sets the properties, then maps through libX11's own. Setting them
// after glutCreateWindow returns would come after the window manager's
// MapRequest, and some read WM_CLASS only then.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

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

}  // namespace

extern "C" int XMapWindow(Display* display, Window window)
{
    using MapWindow = int (*)(Display*, Window);
    static const auto libX11sMapWindow =
        reinterpret_cast<MapWindow>(dlsym(RTLD_NEXT, "XMapWindow"));
    if (managedByTheWindowManager(display, window)) {
        sayWhoTheWindowIs(display, window);
    }
    return libX11sMapWindow(display, window);
}
