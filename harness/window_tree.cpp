#include "window_tree.h"

#include <X11/Xatom.h>

#include <algorithm>

Window parentOf(const XConnection& x, Window window)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), window, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

Window topLevelOf(const XConnection& x, Window window)
{
    for (Window parent = parentOf(x, window); parent != 0 && parent != x.root();
         parent = parentOf(x, window)) {
        window = parent;
    }
    return window;
}

Geometry geometryOf(const XConnection& x, Window window)
{
    Geometry g;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
        return g;
    }
    Window child = 0;
    XTranslateCoordinates(x.display(), window, x.root(), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

int borderWidth(const XConnection& x, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(x.display(), window, &attributes) != 0 ? attributes.border_width
                                                                       : 0;
}

std::optional<int> mapState(const XConnection& x, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
        return std::nullopt;
    }
    return attributes.map_state;
}

const char* mapStateName(int state)
{
    switch (state) {
        case IsUnmapped:
            return "unmapped";
        case IsUnviewable:
            return "mapped in an unmapped parent";
        default:
            return "viewable";
    }
}

// Every window below the root, depth first, since a window manager puts
// clients inside frames of its own.
void visitWindows(XConnection& x, const std::function<void(Window)>& visit)
{
    std::function<void(Window)> walk = [&](Window parent) {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x.display(), parent, &rootReturn, &parentReturn, &children, &n) == 0) {
            return;
        }
        for (unsigned int i = 0; i < n; ++i) {
            visit(children[i]);
            walk(children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
    };
    {
        const TreeWalk walking;
        walk(x.root());
    }
    x.sync();
}

std::vector<TitledWindow> windowsTitled(XConnection& x, const std::string& title)
{
    std::vector<TitledWindow> found;
    visitWindows(x, [&](Window window) {
        char* name = nullptr;
        if (XFetchName(x.display(), window, &name) != 0 && name != nullptr) {
            if (title == name) {
                if (std::optional<int> state = mapState(x, window)) {
                    found.push_back({window, *state});
                }
            }
            XFree(name);
        }
    });
    return found;
}

// A window manager marks each window it manages with WM_STATE.
std::vector<Window> managedWindows(XConnection& x)
{
    std::vector<Window> managed;
    const Atom wmState = x.atom("WM_STATE");
    visitWindows(x, [&](Window window) {
        if (!longsProperty(x.display(), window, wmState, wmState).empty()) {
            managed.push_back(window);
        }
    });
    return managed;
}

namespace {

bool isAncestor(const XConnection& x, Window ancestor, Window window)
{
    for (Window w = parentOf(x, window); w != 0; w = parentOf(x, w)) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<Window> viewableWindowsTitled(XConnection& x, const std::string& title)
{
    const std::vector<TitledWindow> titled = windowsTitled(x, title);
    std::vector<Window> viewable;
    for (const TitledWindow& t : titled) {
        // A frame drawn by a client of the window manager's own may carry
        // its client's title too: the program's window is the one inside.
        const bool aFrame = std::any_of(
            titled.begin(), titled.end(),
            [&](const TitledWindow& inner) { return isAncestor(x, t.window, inner.window); });
        if (t.mapState == IsViewable && !aFrame) {
            viewable.push_back(t.window);
        }
    }
    return viewable;
}

Bounds partInsideItsAncestors(const XConnection& x, Window window, int width, int height)
{
    Bounds inside{0, 0, width, height};
    int left = 0;  // the window's origin in the ancestor reached so far
    int top = 0;
    for (Window ancestor = window; ancestor != 0; ancestor = parentOf(x, ancestor)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x.display(), ancestor, &a) == 0) {
            break;
        }
        inside.left = std::max(inside.left, -left);
        inside.top = std::max(inside.top, -top);
        inside.right = std::min(inside.right, a.width - left);
        inside.bottom = std::min(inside.bottom, a.height - top);
        left += a.x + a.border_width;
        top += a.y + a.border_width;
    }
    return inside;
}

// Docks say so in their window type, as task bars and desktop panels do.
Geometry workArea(XConnection& x)
{
    Geometry area{0, 0, x.screenWidth(), x.screenHeight()};
    const Atom dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<Geometry> docks;
    visitWindows(x, [&](Window window) {
        const std::vector<long> types =
            longsProperty(x.display(), window, x.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
        if (std::find(types.begin(), types.end(), static_cast<long>(dock)) != types.end() &&
            mapState(x, window) == IsViewable) {
            docks.push_back(geometryOf(x, window));
        }
    });
    for (const Geometry& d : docks) {
        if (d.y <= area.y) {
            const int below = d.y + d.height;
            area.height -= below - area.y;
            area.y = below;
        } else if (d.y + d.height >= area.y + area.height) {
            area.height = d.y - area.y;
        }
    }
    return area;
}
