#include "window_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

#include "window_tree.h"
#include "x_record.h"

namespace {

// Through XTEST: the server's own pointer and keyboard.
class ServerInput : public WindowInput {
public:
    ServerInput(XConnection& x, Window window) : WindowInput(x, window) {}

    bool throughTheServer() const override { return true; }

    void movePointer(int x, int y) override
    {
        const Geometry g = geometryOf(x_, window_);
        XTestFakeMotionEvent(x_.display(), DefaultScreen(x_.display()), g.x + x, g.y + y,
                             CurrentTime);
        x_.sync();
    }

    void button(unsigned int number, bool press) override
    {
        if (press) {
            pressUntilDelivered(number);
            return;
        }
        XTestFakeButtonEvent(x_.display(), number, False, CurrentTime);
        x_.sync();
    }

    void key(const char* keysymName, bool press) override
    {
        XTestFakeKeyEvent(x_.display(), keyCode(keysymName), press ? True : False, CurrentTime);
        x_.sync();
    }

    // The server is held from the look to the press, so that nothing can
    // move, shrink or cover the window in between.
    bool pressIfPointerOver(unsigned int number) override
    {
        bool over = false;
        {
            const ServerHold hold(x_.display());
            over = pointerOver();
            if (over) {
                XTestFakeButtonEvent(x_.display(), number, True, CurrentTime);
            }
        }
        x_.sync();
        return over;
    }

    void click(unsigned int number) override
    {
        XTestFakeButtonEvent(x_.display(), number, True, CurrentTime);
        XTestFakeButtonEvent(x_.display(), number, False, CurrentTime);
        x_.sync();
    }

private:
    // A window manager may take a press on a window for itself and not pass
    // it on, as a press that makes the window ready for input: then the
    // button is let go and pressed again, as a user clicks again, until a
    // press reaches the program. A press passed on late arrives before the
    // ones after it.
    void pressUntilDelivered(unsigned int number)
    {
        if (!presses_) {
            presses_ = std::make_unique<DeliveredPresses>(x_.display(), window_);
        }
        const unsigned long wanted = presses_->of(number) + 1;
        const Seconds timeout = scaled(Seconds(10));
        const auto deadline = deadlineAfter(timeout);
        for (;;) {
            XTestFakeButtonEvent(x_.display(), number, True, CurrentTime);
            x_.sync();
            if (presses_->reach(number, wanted, std::min(scaled(Seconds(2)), timeLeft(deadline)))) {
                return;
            }
            if (Clock::now() >= deadline) {
                std::ostringstream s;
                s << "timed out after " << timeout.count() << " s waiting for a press of button "
                  << number << " to reach the program: the window manager kept every one";
                throw std::runtime_error(s.str());
            }
            XTestFakeButtonEvent(x_.display(), number, False, CurrentTime);
            x_.sync();
        }
    }

    // Whether the window is on the path from the root window down to the
    // deepest one under the pointer: the pointer is over the drawing area,
    // or a window the program made inside it, with nothing else above.
    bool pointerOver() const
    {
        for (Window under = x_.root();;) {
            Window root = 0;
            Window child = 0;
            int rootX = 0;
            int rootY = 0;
            int x = 0;
            int y = 0;
            unsigned int mask = 0;
            if (XQueryPointer(x_.display(), under, &root, &child, &rootX, &rootY, &x, &y, &mask) ==
                    False ||
                child == None) {
                return false;
            }
            if (child == window_) {
                return true;
            }
            under = child;
        }
    }

    std::unique_ptr<DeliveredPresses> presses_;  // from the first press on
};

// Events sent to the window, as the server would deliver them, at the
// pointer's place with the buttons and modifiers held, which this input
// keeps itself.
class SentInput : public WindowInput {
public:
    SentInput(XConnection& x, Window window) : WindowInput(x, window) {}

    bool throughTheServer() const override { return false; }

    void movePointer(int x, int y) override
    {
        pointerX_ = x;
        pointerY_ = y;
        send(MotionNotify, 0);
    }

    // A button's own event carries the state from before it.
    void button(unsigned int number, bool press) override
    {
        send(press ? ButtonPress : ButtonRelease, number);
        hold(Button1Mask << (number - 1), press);
    }

    void key(const char* keysymName, bool press) override
    {
        send(press ? KeyPress : KeyRelease, keyCode(keysymName));
        const KeySym keysym = XStringToKeysym(keysymName);
        if (keysym == XK_Shift_L || keysym == XK_Shift_R) {
            hold(ShiftMask, press);
        } else if (keysym == XK_Control_L || keysym == XK_Control_R) {
            hold(ControlMask, press);
        } else if (keysym == XK_Alt_L || keysym == XK_Alt_R) {
            hold(Mod1Mask, press);
        }
    }

    // The events go to the window itself, whatever lies above it.
    bool pressIfPointerOver(unsigned int number) override
    {
        button(number, true);
        return true;
    }

    void click(unsigned int number) override
    {
        button(number, true);
        button(number, false);
    }

private:
    void hold(unsigned int mask, bool press)
    {
        heldState_ = press ? heldState_ | mask : heldState_ & ~mask;
    }

    // A key's code, a button's number or, for motion, nothing.
    void send(int type, unsigned int detail)
    {
        const Geometry g = geometryOf(x_, window_);
        XEvent event{};
        // Key, button and motion events share their layout up to the detail.
        XButtonEvent& e = event.xbutton;
        e.type = type;
        e.display = x_.display();
        e.window = window_;
        e.root = x_.root();
        e.time = CurrentTime;
        e.x = pointerX_;
        e.y = pointerY_;
        e.x_root = g.x + pointerX_;
        e.y_root = g.y + pointerY_;
        e.state = heldState_;
        e.same_screen = True;
        if (type == KeyPress || type == KeyRelease) {
            event.xkey.keycode = detail;
        } else if (type == MotionNotify) {
            event.xmotion.is_hint = NotifyNormal;
        } else {
            e.button = detail;
        }
        XSendEvent(x_.display(), window_, False, NoEventMask, &event);
        x_.sync();
    }

    int pointerX_ = 0, pointerY_ = 0;
    unsigned int heldState_ = 0;  // buttons and modifiers held down
};

}  // namespace

std::unique_ptr<WindowInput> WindowInput::forWindow(XConnection& x, Window window)
{
    if (x.xwayland()) {
        return std::make_unique<SentInput>(x, window);
    }
    return std::make_unique<ServerInput>(x, window);
}

KeyCode WindowInput::keyCode(const char* keysymName) const
{
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode code = XKeysymToKeycode(x_.display(), keysym);
    if (keysym == NoSymbol || code == 0) {
        throw std::runtime_error(std::string("the X server has no key for ") + keysymName);
    }
    return code;
}

void WindowInput::tapKey(const char* keysymName, const std::vector<const char*>& modifiers)
{
    for (const char* modifier : modifiers) {
        key(modifier, true);
    }
    key(keysymName, true);
    key(keysymName, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        key(*it, false);
    }
}
