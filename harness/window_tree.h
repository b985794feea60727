// The window tree of the X server, and its walks: the windows below the
// root at any depth, those that carry a title or that a window manager
// manages, and the part of a window that its ancestors leave to be seen.
// A window met going away during a walk is no fault (TreeWalk).
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "x_connection.h"

// A window's map state (IsUnmapped, IsUnviewable or IsViewable), or nothing
// once it is gone.
std::optional<int> mapState(const XConnection& x, Window window);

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
