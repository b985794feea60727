// A started program's window, as its users meet it: the program's life
// from its start until its window shows, the window's place and size, what
// the window system is asked to do with it, and the waits until all that is
// settled. Its frames are read through WindowPixels, input goes through
// WindowInput, chosen for it once it is found. Everything acts through the
// X server alone. The end-to-end tests drive the viewer through it, and the
// benchmarks the viewer and the programs it is compared with. A wait that
// runs out throws std::runtime_error.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "process.h"
#include "server_folder.h"
#include "window_input.h"
#include "window_pixels.h"
#include "window_tree.h"
#include "x_connection.h"

// Asks the client of a window to close it, with the ICCCM message with
// which a window manager closes a window.
void sendDeleteWindow(XConnection& x, Window window);

// One run of a program with its own window: the viewer, or in benchmarks
// another program to compare it with.
class ProgramWindow {
public:
    // Starts the program and waits until its window is mapped, has drawn
    // its first frames and shows on the screen.
    explicit ProgramWindow(XConnection& x, const Program& program = viewerProgram());
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    Window window() const { return window_; }
    pid_t pid() const { return process_.pid(); }
    // From the start of the process to the first drawing in its window.
    Seconds firstFrameAfter() const { return firstFrameAfter_; }
    Geometry geometry() const;
    std::string title() const;

    int waitForExit(Seconds timeout) { return process_.waitForExit(timeout); }
    bool running() { return process_.running(); }

    // Frames: each returned frame was drawn after the call began.
    Frame nextFrame(Seconds timeout = scaled(Seconds(10)));
    // Lets `frames` frames pass, so that input sent before is handled, and
    // returns the last.
    Frame afterFrames(int frames);
    // A frame that the next one repeats exactly: the picture has come to rest.
    Frame steadyFrame(Seconds timeout = scaled(Seconds(10)));
    // Waits until the window's drawing area satisfies `wanted`.
    Geometry waitForGeometry(const std::function<bool(const Geometry&)>& wanted,
                             const std::string& what, Seconds timeout = scaled(Seconds(10)));
    // Waits until the window is viewable, or is not.
    void waitForViewable(bool viewable, Seconds timeout = scaled(Seconds(10)));
    // Whether the window manager has minimised the window: unmapped it,
    // said so while it keeps it mapped, or left no part of it on the screen.
    bool minimised() const;
    // Waits until the window manager has minimised the window, or, unless
    // `wanted`, shows it again.
    void waitForMinimised(bool wanted, Seconds timeout = scaled(Seconds(10)));

    // Input as WindowInput gives it, XTEST or, under Xwayland, events sent
    // to the window.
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
    // Whether any of the window lies inside all its ancestors, the root
    // window among them: where nothing does, the screen shows none of it and
    // nothing it draws reaches the server.
    bool anyPartShown() const;
    // Gives the window the keyboard's focus, as a user gives it: asked of
    // the window manager as a task bar asks, and where it does not give it
    // then, by a click on the window.
    void focus(Seconds timeout = scaled(Seconds(10)));

    // Requests through the window system, as a user's window manager makes
    // them: a new place or size, minimising the window and restoring it.
    void requestSize(int width, int height);
    void requestPlace(const Geometry& g);
    void requestIconify();
    void requestRestore();
    // Closing: the ICCCM message with which a window manager closes a
    // window, sent to the window as a window manager sends it, so that what
    // is judged is the program's handling of it, not whether the window
    // manager carries out a request to close.
    void sendDeleteWindow();

private:
    void awaitWindow(const std::string& windowTitle, Seconds timeout);
    std::string programSeen();
    void waitUntilShown(Seconds timeout);
    void activateByAClickIfHeld(Seconds timeout);
    bool focused() const;
    void forget();
    void requestActivation();
    static constexpr long pagerSource = 2;  // EWMH: a request from a pager or task bar
    void sendToTheWindowManager(const char* type, long first, long second);

    XConnection& x_;
    Process process_;
    Window window_ = 0;
    std::unique_ptr<WindowPixels> pixels_;
    std::unique_ptr<WindowInput> input_;
    std::chrono::steady_clock::time_point firstFrame_;
    Seconds firstFrameAfter_{0};
};
