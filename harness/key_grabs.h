// Keys that another client holds through XInput 2, as a window manager may
// hold its shortcuts: the server refuses the core protocol's grab only of a
// key held by a core grab, and XInput 2's only of one held by XInput 2.
#pragma once

#include <X11/Xlib.h>

// Whether another client holds this key with exactly these modifiers on
// `window` through an XInput 2 passive grab, on any master keyboard or on
// all devices. Asked by trying the same grab, which the server refuses.
bool keyHeldThroughXInput2(Display* display, Window window, KeyCode code, unsigned int modifiers);
