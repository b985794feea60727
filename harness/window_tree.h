// The window tree of the X server, and its walks: a window's parent, its
// outermost window below the root and its place on the screen; the windows
// below the root at any depth, those that carry a title or that a window
// manager manages; the part of a window that its ancestors leave to be
// seen, and the part of the screen the docks leave to windows. A window met
// going away during a walk is no fault (TreeWalk).
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "x_connection.h"

// The window's parent; 0 for the root or a window gone.
Window parentOf(const XConnection& x, Window window);
// The outermost window around `window` below the root: its window manager's
// frame, or the window itself.
Window topLevelOf(const XConnection& x, Window window);
// Where a window lies on the screen: its top left on the root window, and
// its size; all zero for a window gone.
Geometry geometryOf(const XConnection& x, Window window);
// The X border around a window, outside its geometry.
int borderWidth(const XConnection& x, Window window);

// A window's map state (IsUnmapped, IsUnviewable or IsViewable), or nothing
// once it is gone.
std::optional<int> mapState(const XConnection& x, Window window);

// A map state in words: "unmapped", "mapped in an unmapped parent" or
// "viewable".
const char* mapStateName(int state);

struct TitledWindow {
    Window window = 0;
    int mapState = 0;  // IsUnmapped, IsUnviewable or IsViewable
};
// The windows, at any depth, that carry this title, viewable or not.
std::vector<TitledWindow> windowsTitled(XConnection& x, const std::string& title);

// The windows a window manager manages, at any depth.
std::vector<Window> managedWindows(XConnection& x);

// The viewable windows, at any depth, that carry this title, less the frames
// around another window so titled.
std::vector<Window> viewableWindowsTitled(XConnection& x, const std::string& title);

// Calls `visit` for every window below the root, depth first, since a window
// manager puts clients inside frames of its own.
void visitWindows(XConnection& x, const std::function<void(Window)>& visit);

// A rectangle in a window's own coordinates, right and bottom exclusive.
struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};
// The part of a window `width` by `height` that lies inside all its
// ancestors, the root window last: what the server keeps pixels for. Empty
// where nothing of it does.
Bounds partInsideItsAncestors(const XConnection& x, Window window, int width, int height);

// The screen less the docks along its top and bottom edges, such as a task
// bar: the part left to windows.
Geometry workArea(XConnection& x);
