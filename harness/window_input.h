// Input to one window, as a user gives it, by one of two back-ends chosen
// once for the window: through XTEST, as from the server's own devices, so
// that the window manager sees it first, as it sees a user's, and keys go to
// the focused window; or, under Xwayland, whose seat belongs to the
// compositor, as events sent to the window itself. Points are in the
// window's own coordinates.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "x_connection.h"

class WindowInput {
public:
    static std::unique_ptr<WindowInput> forWindow(XConnection& x, Window window);
    virtual ~WindowInput() = default;
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    // Whether input goes through the server's devices: then the window
    // manager may take it first, and keys reach the focused window only.
    virtual bool throughTheServer() const = 0;

    virtual void movePointer(int x, int y) = 0;
    // A press returns once the program has been sent it, pressed again
    // where the window manager kept it for itself.
    virtual void button(unsigned int number, bool press) = 0;
    virtual void key(const char* keysymName, bool press) = 0;
    void tapKey(const char* keysymName, const std::vector<const char*>& modifiers);
    // Presses the button if the pointer is over the drawing area, with
    // nothing above it, as the press reaches the server; true if it pressed.
    virtual bool pressIfPointerOver(unsigned int number) = 0;
    // Presses and lets go of the button where the pointer is, for whoever
    // takes it, the window manager or the program, as a user clicks.
    virtual void click(unsigned int number) = 0;

protected:
    WindowInput(XConnection& x, Window window) : x_(x), window_(window) {}
    // The server's key for a keysym's name; throws if it has none.
    KeyCode keyCode(const char* keysymName) const;

    XConnection& x_;
    Window window_;
};
