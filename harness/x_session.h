// The viewer as its users meet it: a process with a window on an X server.
// Everything here acts through the server alone: XTEST for input (or, under
// Xwayland, events sent to the window), the server's own geometry, Damage
// for frames and XGetImage for pixels. The end
// to end tests and the benchmarks both drive the viewer through it. A wait
// that runs out, an X error or a program that cannot start throws
// std::runtime_error.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"

using Seconds = std::chrono::duration<double>;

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

// The X server to use: the one that scripts/x-server.sh keeps in the
// directory TUMBLECUBE_X_SERVER names, else DISPLAY's.
std::string xDisplayName();
// The desktop environment that server runs, as scripts/x-server.sh names it
// ("bare", "openbox", ...), or "unknown" for DISPLAY's.
std::string xEnvironmentName();

// A connection of the harness's own to that X server.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }
    Window root() const { return DefaultRootWindow(display_); }
    int screenWidth() const;
    int screenHeight() const;
    int damageEventBase() const { return damageEventBase_; }
    bool windowManagerRunning() const;
    // Whether the server is Xwayland, whose input belongs to the compositor.
    bool xwayland() const { return xwayland_; }
    Atom atom(const char* name) const;

    // What the window manager declares, read when asked.
    // The frame it draws around `window` (_NET_FRAME_EXTENTS), if it says.
    std::optional<FrameExtents> frameExtents(Window window) const;
    // Whether another client holds this key with exactly these modifiers
    // (keysym names such as "Control_L"), as a window manager holds its
    // shortcuts: such a key never reaches a program. Asked by trying to grab
    // it: the server refuses a second grab of the same key.
    bool keyTaken(const char* keysymName, const std::vector<const char*>& modifiers);
    // The screen less the docks along its top and bottom edges, such as
    // i3bar: the part left to windows.
    Geometry workArea();
    // Where a window lies on the screen, and the outermost window around it
    // below the root: its window manager's frame, or the window itself.
    Geometry geometryOf(Window window) const;
    Window topLevelOf(Window window) const;

    // Waits for the server to handle every request sent, and throws on any X
    // error they caused, apart from those about a viewer's window once the
    // viewer has ended.
    void sync();

    // Waits until the window manager, if one runs, has handled every request
    // made to it before: those of the programs as well as the harness's own.
    void waitForWindowManager(Seconds timeout = Seconds(10));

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

private:
    std::string name_;
    Display* display_ = nullptr;
    int damageEventBase_ = 0;
    bool xwayland_ = false;
};

// A program that opens one window, and how to find that window.
struct Program {
    std::string path;
    std::vector<std::string> arguments;
    std::string title;
    bool quiet = false;                         // its standard output and error go to /dev/null
    std::vector<std::string> environment = {};  // NAME=value, over the harness's own
    Seconds windowTimeout = Seconds(30);        // for its window to show and draw
    std::string outputFile = {};                // unless quiet, its standard output goes here
};

// The viewer under test, named by TUMBLECUBE_BINARY, and started through
// TUMBLECUBE_LAUNCHER when that names a program, as Wine runs the Windows
// build.
Program viewerProgram(const std::vector<std::string>& arguments = {});

// A started program, killed and reaped when this ends unless it has exited.
// What it started goes with it, however it left the program's session, as
// Wine's server and services do: each process carries the program's mark in
// its environment.
class Process {
public:
    explicit Process(const Program& program, const std::string& display);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    bool running();
    // The exit status, or 128 + the signal that ended it.
    int waitForExit(Seconds timeout);
    // Kills the process unless it has exited, and reaps it; then kills
    // whatever it started that still runs.
    void end();

private:
    std::string mark_;  // NAME=value, in the environment of all it starts
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitStatus_;
};

// The running processes that carry the mark of a Process of this harness:
// after every Process has ended, none.
std::vector<pid_t> processesStartedHere();

// Seconds of CPU a process has used, user and system, all its threads.
double cpuSeconds(pid_t pid);
// A field of /proc/PID/status in KiB, such as "VmRSS" or "VmHWM".
long statusKiB(pid_t pid, const std::string& field);

// One run of a program with its own window: the viewer, or in benchmarks
// another program to compare it with.
class Viewer {
public:
    // Starts the program and waits until its window is mapped and has drawn
    // its first frames.
    explicit Viewer(XConnection& x, const Program& program = viewerProgram());
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    Window window() const { return window_; }
    pid_t pid() const { return process_.pid(); }
    // From the start of the process to the first drawing in its window.
    Seconds firstFrameAfter() const { return firstFrameAfter_; }
    Geometry geometry() const;
    std::string title() const;

    int waitForExit(Seconds timeout) { return process_.waitForExit(timeout); }
    bool running() { return process_.running(); }

    // Frames: each returned frame was drawn after the call began.
    Frame nextFrame(Seconds timeout = Seconds(10));
    // Lets `frames` frames pass, so that input sent before is handled, and
    // returns the last.
    Frame afterFrames(int frames);
    // A frame that the next one repeats exactly: the picture has come to rest.
    Frame steadyFrame(Seconds timeout = Seconds(10));
    // Waits until the window's drawing area satisfies `wanted`.
    Geometry waitForGeometry(const std::function<bool(const Geometry&)>& wanted,
                             const std::string& what, Seconds timeout = Seconds(10));
    // Waits until the window is viewable, or is not.
    void waitForViewable(bool viewable, Seconds timeout = Seconds(10));

    // Input through XTEST, as from the server's own devices; under Xwayland,
    // whose seat belongs to the compositor, as events sent to the window.
    // Points are in the window's own coordinates.
    void movePointer(int x, int y);
    void button(unsigned int number, bool press);
    void key(const char* keysymName, bool press);
    void tapKey(const char* keysymName, const std::vector<const char*>& modifiers = {});
    // Presses the button if the pointer is over the drawing area, with
    // nothing above it, as the press reaches the server; true if it pressed.
    bool pressIfPointerOver(unsigned int number);
    // Waits until the program has handled the input sent before and the
    // window manager every request made of it since, so that the window
    // stays where it is until something else is asked of it. A press sent
    // while a window manager still moves the window may be handled by it as
    // a press where the window no longer is: on the root window or a frame,
    // whose menus then take the keyboard and the pointer.
    void settle();
    void focus(Seconds timeout = Seconds(10));

    // Requests through the window system, as a user's window manager makes
    // them: a new size, closing the window, minimising it and restoring it.
    // Closing asks the window manager, as a pager does, or on a bare server
    // sends the message a window manager would.
    void requestSize(int width, int height);
    void requestPlace(const Geometry& g);
    void requestClose();
    // The ICCCM message with which a window manager closes a window.
    void sendDeleteWindow();
    void requestIconify();
    void requestRestore();

private:
    void awaitWindow(const std::string& title, Seconds timeout);
    void forget();
    // The window's pixels, or nothing while it is not viewable.
    std::optional<Frame> grab() const;
    bool pointerOver() const;
    void waitForDamage(Seconds timeout);
    void sendEvent(int type, unsigned int detail);
    void requestActivation();
    enum Recipient { toWindowManager, toWindow };
    static constexpr long pagerSource = 2;  // EWMH: a request from a pager or task bar
    void sendMessage(const char* type, long first, long second, Recipient recipient);

    // What the events sent under Xwayland carry.
    int pointerX_ = 0, pointerY_ = 0;
    unsigned int heldState_ = 0;  // buttons and modifiers held down

    XConnection& x_;
    Process process_;
    Window window_ = 0;
    Damage damage_ = 0;
    std::chrono::steady_clock::time_point firstFrame_;
    Seconds firstFrameAfter_{0};
};

// The viewable windows, at any depth, that carry this title.
std::vector<Window> viewableWindowsTitled(XConnection& x, const std::string& title);

// Whether `done` comes to hold within the timeout; it is checked after each
// X event and at least every 20 ms.
bool waitUntil(XConnection& x, const std::function<bool()>& done, Seconds timeout);
