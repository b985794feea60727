// A connection of the harness's own to the X server, with Xlib's error
// policy for it, and what the window manager on it declares (the frame it
// draws, its EWMH hints, minimised windows, Xwayland). An X error that nobody
// expected is reported by the next XConnection::sync() as
// std::runtime_error, like a wait that runs out: what is expected is said
// here (an ended program's window, a window going away during a TreeWalk, a
// refusal asked for). The end-to-end tests turn what is declared here into
// each desktop's rules in tests/e2e/desktop.cpp.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"

struct Geometry {
    int x = 0, y = 0;  // drawing area's top left on the root window
    int width = 0, height = 0;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
std::string describe(const Geometry& g);

// The border and title bar a window manager draws around a window, in
// pixels on each side.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// A connection of the harness's own to that X server.
class XConnection {
public:
    XConnection();
    explicit XConnection(std::string name);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }
    Window root() const { return DefaultRootWindow(display_); }
    int screenWidth() const;
    int screenHeight() const;
    int damageEventBase() const { return damageEventBase_; }
    // Whether a window manager runs: another client redirects the root
    // window's children, as every window manager does, EWMH or not.
    bool windowManagerRunning() const;
    // Whether a window manager names its check window, as EWMH has it.
    bool ewmhCheckWindowNamed() const;
    // Whether the window manager declares this EWMH hint in _NET_SUPPORTED.
    bool supports(const char* hint) const;
    // Whether the server is Xwayland, whose input belongs to the compositor.
    bool xwayland() const { return xwayland_; }
    Atom atom(const char* atomName) const;

    // What the window manager declares, read when asked.
    // The frame it draws around `window` (_NET_FRAME_EXTENTS), if it says.
    std::optional<FrameExtents> frameExtents(Window window) const;
    // Whether the window manager has minimised the window, mapped or not.
    bool minimised(Window window) const;

    // Waits for the server to handle every request sent, and throws on any X
    // error they caused, apart from those about a started program's window
    // once the program has ended.
    void sync();

    // Waits until the window manager, if one runs, has handled every request
    // made to it before: those of the programs as well as the harness's own.
    void waitForWindowManager(Seconds timeout = scaled(Seconds(10)));

    // Whether another client holds the keyboard, as a window manager's menu
    // does while it is open, so that keys reach no program.
    bool keyboardHeld();
    // Closes what holds the keyboard with Escape, as a user closes a menu
    // left open; true if anything did. Without it what one test left open
    // would swallow the keys of every test after it.
    bool closeWhatHoldsTheKeyboard();

    // Lets go of every mouse button and modifier key. The pointer and the
    // keyboard belong to the server, so what one test leaves pressed the next
    // would find pressed.
    void releaseAllInput();

    // Waits up to `timeout` for the next event of any kind; false on time-out.
    bool nextEvent(XEvent& event, Seconds timeout);

    // Whether the server refuses what `ask` requests with the error, as it
    // does with BadAccess what another client holds.
    bool refusedByTheServer(unsigned char request, unsigned char error,
                            const std::function<void()>& ask) const;

private:
    std::string name_;
    Display* display_ = nullptr;
    int damageEventBase_ = 0;
    bool xwayland_ = false;
};

// A property of 32-bit items, as Xlib hands them over: in longs.
std::vector<long> longsProperty(Display* display, Window window, Atom property, Atom type);

// Whether `done` comes to hold within the timeout; it is checked after each
// X event and at least every 20 ms.
bool waitUntil(XConnection& x, const std::function<bool()>& done, Seconds timeout);
// As waitUntil, making `ask` first and again each second until `done`
// holds: a window manager may drop a request, which a user makes again.
bool askUntil(XConnection& x, const std::function<void()>& ask, const std::function<bool()>& done,
              Seconds timeout);

// A started program's window and its Damage go when the program ends, so
// requests about them may fail from then on: such errors are expected once
// the program behind `pidfd` has ended, until they are forgotten.
void expectErrorsOnceEnded(int pidfd, XID window, XID damage);
void forgetErrorsOnceEnded(int pidfd);

// While one lasts, BadWindow is no fault: a walk of the window tree, or up
// from a window to the root, may meet a window that is going away, one of an
// ended program or a window manager's frame around it.
class TreeWalk {
public:
    TreeWalk();
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
};

// While one lasts, the server handles this connection's requests alone, so
// that no other client can change the windows in between. It lets go
// however the scope is left: every other client waits until then, the
// harness's own recordings among them.
class ServerHold {
public:
    explicit ServerHold(Display* display);
    ~ServerHold();
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

private:
    Display* display_;
};
