// Keys and buttons that another client holds, as a window manager holds its
// shortcuts and the clicks on its frames: asked by trying the same grab,
// which the server refuses. The core protocol's grab is refused only of a
// key held by a core grab, and XInput 2's only of one held by XInput 2, so
// a key is asked about both ways.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "x_connection.h"

// Whether another client holds this key with exactly these modifiers
// (keysym names such as "Control_L") on `window` or a window above it up to
// the root, as a window manager holds its shortcuts: such a key never
// reaches `window`.
bool keyTaken(XConnection& x, Window window, const char* keysymName,
              const std::vector<const char*>& modifiers);

// Whether another client holds this button, with no modifier, on a window
// above `window` up to the root, as a window manager that activates a
// window by a click holds it on the frames of the windows it has not
// activated: the press then reaches the window manager, not `window`.
bool buttonTakenAbove(XConnection& x, Window window, unsigned int button);
