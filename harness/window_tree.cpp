#include "window_tree.h"

#include <algorithm>

std::optional<int> mapState(const XConnection& x, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
        return std::nullopt;
    }
    return attributes.map_state;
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
    for (Window w = x.parentOf(window); w != 0; w = x.parentOf(w)) {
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
        // A frame drawn by a client of the window manager's own carries its
        // client's title too (mutter 48's frames): the program's window is
        // the one inside.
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
    for (Window ancestor = window; ancestor != 0; ancestor = x.parentOf(ancestor)) {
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
