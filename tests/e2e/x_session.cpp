// GoogleTest comes before Xlib, whose None and Bool macros break it.
#include <gtest/gtest.h>

#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever". The cast drops
// fractions, so a deadline less than 1 ms away already gives 0, which the callers treat as
// expired.
int millisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Windows vanish when the viewer exits; the test must not die of it.
int ignoreXErrors(Display* /*display*/, XErrorEvent* /*error*/)
{
    // Xlib ignores this value. Its default handler would end the process on an error such as
    // BadWindow; with this one, callers learn of a failure from what the request itself returns.
    return 0;
}

// Channel value of a pixel under one of the visual's masks, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit to stop the loop below, which would go on shifting past the width
    // of the word.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
        ++shift;
    }
    // The mask moved down to bit 0 is also the largest value the field can hold. A mask of 0xF800
    // gives shift 11 and max 31, so a field of 31 becomes 255 and one of 16 becomes 16 * 255 / 31
    // = 131.
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

}  // namespace

std::string describe(const Geometry& g)
{
    std::ostringstream s;
    s << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
    return s.str();
}

// --- XConnection -----------------------------------------------------------

XConnection::XConnection()
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display named by DISPLAY");
    }
    // The handler belongs to the whole process, not to this connection, and stays in place after
    // the connection is closed.
    XSetErrorHandler(ignoreXErrors);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) == 0) {
        throw std::runtime_error("the X server lacks the XTEST extension");
    }
    // The server assigns extension event numbers at run time, so the base is kept: waitForDamage
    // and nextFrame add XDamageNotify to it to recognise damage events.
    if (XDamageQueryExtension(display_, &damageEventBase_, &errorBase) == 0) {
        throw std::runtime_error("the X server lacks the DAMAGE extension");
    }
    // Reports the mapping of top-level windows, so that waitUntil wakes when the viewer's window
    // appears instead of sleeping out its 20 ms step.
    XSelectInput(display_, root(), SubstructureNotifyMask);
}

XConnection::~XConnection()
{
    // The destructor of Viewer still makes requests on this display, so every Viewer must be gone
    // before its connection.
    XCloseDisplay(display_);
}

int XConnection::screenWidth() const
{
    return DisplayWidth(display_, DefaultScreen(display_));
}
int XConnection::screenHeight() const
{
    return DisplayHeight(display_, DefaultScreen(display_));
}

Atom XConnection::atom(const char* name) const
{
    // False creates the atom if no client has named it yet, so asking for a name that only a
    // window manager would use still works on a bare server.
    return XInternAtom(display_, name, False);
}

bool XConnection::windowManagerRunning() const
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit unit, enough for one window id. A property that is absent or of another
    // type still returns Success but with no items, hence the test of both below.
    int status = XGetWindowProperty(display_, root(), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &items, &after, &data);
    bool present = status == Success && items == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return present;
}

// Held buttons and modifiers are state of the server and outlast the viewer that received them, so
// a test that ends between press and release would pass them on to the next. Keys other than the
// modifiers listed are not released.
void XConnection::releaseAllInput()
{
    for (unsigned int button = 1; button <= 5; ++button) {
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    for (const char* name : {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R"}) {
        KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
        // Code 0 means that the keyboard map has no key for this name, so there is nothing to
        // release.
        if (code != 0) {
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
    }
    XSync(display_, False);
}

bool XConnection::nextEvent(XEvent& event, Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    // Requests still in Xlib's buffer must reach the server before the wait, or the event they are
    // meant to cause could not come.
    XFlush(display_);
    // XPending goes first because events already read into Xlib's queue no longer make the socket
    // readable. It is asked again after each poll, since the bytes that arrived may not be an
    // event.
    while (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        int left = millisecondsLeft(deadline);
        // A poll interrupted by a signal returns -1, not 0, so the loop goes round again with the
        // time left worked out afresh.
        if (left == 0 || poll(&fd, 1, left) == 0) {
            return false;
        }
    }
    XNextEvent(display_, &event);
    return true;
}

bool waitUntil(XConnection& x, const std::function<bool()>& done, Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    // The condition is tested before the deadline, so it is tried at least once even with a
    // timeout of zero.
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // The event serves only as a wake-up and is thrown away, damage events included. The 20 ms
        // limit gets the condition tested again when no event comes, as when it depends on the
        // viewer's process.
        XEvent event;
        x.nextEvent(event, Seconds(0.02));
    }
    return true;
}

// Searched depth first, since a window manager puts clients inside frames of
// its own.
std::vector<Window> viewableWindowsTitled(XConnection& x, const std::string& title)
{
    std::vector<Window> found;
    std::function<void(Window)> visit = [&](Window parent) {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x.display(), parent, &rootReturn, &parentReturn, &children, &n) == 0) {
            // A window can vanish between being listed and being visited; its subtree is then
            // skipped and the search goes on.
            return;
        }
        for (unsigned int i = 0; i < n; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(x.display(), children[i], &name) != 0 && name != nullptr) {
                // The title must match exactly. IsViewable also requires every ancestor to be
                // mapped, so a client inside a frame not yet shown does not count.
                if (title == name &&
                    XGetWindowAttributes(x.display(), children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found.push_back(children[i]);
                }
                XFree(name);
            }
            // Children are visited even below a match, so the result can hold several windows, a
            // parent ahead of its descendants.
            visit(children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
    };
    visit(x.root());
    return found;
}

// --- Viewer ----------------------------------------------------------------

Program viewerProgram(const std::vector<std::string>& arguments)
{
    const char* path = std::getenv("TUMBLECUBE_BINARY");
    if (path == nullptr) {
        throw std::runtime_error("TUMBLECUBE_BINARY does not name the viewer binary");
    }
    return Program{path, arguments, "Tumblecube"};
}

// Starts the program and returns once its window is viewable and damage has been reported twice,
// so a test can grab frames and send input at once. Throws if the program cannot start or does not
// get that far in time.
Viewer::Viewer(XConnection& x, const Program& program) : x_(x)
{
    std::vector<std::string> words{program.path};
    words.insert(words.end(), program.arguments.begin(), program.arguments.end());
    // The pointers lead into the strings of words, which must stay unchanged until the spawn. The
    // one extra element stays null and ends the list.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in order: standard output is opened on /dev/null first, and
    // standard error is then made a copy of it. The other way round, standard error would keep the
    // old output.
    if (program.quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Copied because envp needs pointers to writable characters and program is const. Like
    // environ, the copy must outlive the spawn.
    std::vector<std::string> settings = program.environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    std::transform(settings.begin(), settings.end(), std::back_inserter(envp),
                   [](std::string& setting) { return setting.data(); });
    envp.push_back(nullptr);
    // Taken before the spawn, so firstFrameAfter_ includes loading the program as well as opening
    // its window.
    const auto started = Clock::now();
    // posix_spawn returns the error number itself. The path is used as given, with no search along
    // PATH.
    int failed =
        posix_spawn(&pid_, program.path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program.path);
    }
    // A pidfd becomes readable when the process ends, which lets waitForExit sleep in poll. Where
    // the kernel has no such call this is -1, and waitForExit looks in short steps instead.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    awaitWindow(program.title, Seconds(15));
    firstFrameAfter_ = firstFrame_ - started;
}

Viewer::~Viewer()
{
    // Once exitStatus_ is set the child has been reaped and its pid may belong to another process,
    // so it must not be signalled. Otherwise SIGKILL, which cannot be caught, makes sure that
    // waitpid returns.
    if (!exitStatus_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) {
        close(pidfd_);
    }
    if (damage_ != 0) {
        XDamageDestroy(x_.display(), damage_);
    }
    // True discards the events still queued, so a later Viewer on the same connection does not
    // take this one's damage for its own.
    XSync(x_.display(), True);
}

void Viewer::awaitWindow(const std::string& title, Seconds timeout)
{
    Display* display = x_.display();
    bool found = waitUntil(
        x_,
        [&] {
            std::vector<Window> windows = viewableWindowsTitled(x_, title);
            window_ = windows.empty() ? 0 : windows.front();
            // The wait also ends if the program exits, so a crash at startup is reported at once
            // rather than after the whole timeout. Below, found with no window means just that.
            return window_ != 0 || !running();
        },
        timeout);
    if (!found || window_ == 0) {
        throw std::runtime_error(found ? title + " exited before it showed a window"
                                       : "timed out waiting for a viewable window titled \"" +
                                             title + "\"");
    }
    // This level reports only the change from an empty to a non-empty region. After one event the
    // server stays silent until XDamageSubtract empties the region again.
    damage_ = XDamageCreate(display, window_, XDamageReportNonEmpty);
    // Moves and resizes now arrive as events, which wake waitForGeometry early.
    XSelectInput(display, window_, StructureNotifyMask);
    // The first frames tell that drawing has begun.
    waitForDamage(timeout);
    firstFrame_ = Clock::now();
    waitForDamage(timeout);
}

bool Viewer::running()
{
    if (exitStatus_) {
        return false;
    }
    int status = 0;
    // Reaping hands out the status only once, so it is stored, and later calls answer from
    // exitStatus_.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // A death by signal is given as 128 plus its number, as shells do: SIGSEGV, 11, becomes
        // 139.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// A timeout is recorded as a non-fatal failure and gives nullopt, so the calling test carries on
// and must check the result.
std::optional<int> Viewer::waitForExit(Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (running()) {
        int left = millisecondsLeft(deadline);
        if (left == 0) {
            ADD_FAILURE() << "timed out after " << timeout.count()
                          << " s waiting for the viewer to exit";
            return std::nullopt;
        }
        if (pidfd_ >= 0) {
            pollfd fd{pidfd_, POLLIN, 0};
            poll(&fd, 1, left);
        } else {
            XEvent event;
            x_.nextEvent(event, Seconds(0.02));
        }
    }
    return exitStatus_;
}

Geometry Viewer::geometry() const
{
    Geometry g;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_.display(), window_, &attributes) == 0) {
        return g;
    }
    Window child = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates.
    XTranslateCoordinates(x_.display(), window_, x_.root(), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

std::string Viewer::title() const
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(x_.display(), window_, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

void Viewer::waitForDamage(Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    XEvent event;
    while (true) {
        Seconds left = deadline - Clock::now();
        if (left <= Seconds(0) || !x_.nextEvent(event, left)) {
            throw std::runtime_error("timed out waiting for the viewer to draw a frame");
        }
        // Events of other kinds taken from the queue on the way are dropped.
        if (event.type == x_.damageEventBase() + XDamageNotify) {
            // Empties the region without keeping a copy of it, which arms the report for the next
            // frame.
            XDamageSubtract(x_.display(), damage_, None, None);
            return;
        }
    }
}

// The server keeps no pixels for what lies off the screen, so only the part of
// the window on it is read; the rest of the frame stays black.
Frame Viewer::grab() const
{
    Geometry g = geometry();
    // The limits are in window coordinates, with right and bottom exclusive. On a screen 1024
    // wide, a 500-wide window at x = -100 gives columns 100 to 500, and one at x = 800 gives 0 to
    // 224.
    const int left = std::max(0, -g.x);
    const int top = std::max(0, -g.y);
    const int right = std::min(g.width, x_.screenWidth() - g.x);
    const int bottom = std::min(g.height, x_.screenHeight() - g.y);
    Frame frame(g.width, g.height);
    // With nothing on the screen the differences below could be negative and turn into huge
    // unsigned sizes.
    if (right <= left || bottom <= top) {
        return frame;
    }
    XImage* image =
        XGetImage(x_.display(), window_, left, top, static_cast<unsigned int>(right - left),
                  static_cast<unsigned int>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot read the viewer's window");
    }
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            // The image holds only the visible part, so its pixel (0, 0) is the frame's (left,
            // top).
            unsigned long pixel = XGetPixel(image, column - left, row - top);
            frame.set(column, row,
                      Rgb{channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                          channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return frame;
}

Frame Viewer::nextFrame(Seconds timeout)
{
    // Damage already reported was drawn before this call: drop it, both the
    // events queued here and the region the server holds.
    XSync(x_.display(), False);
    XEvent stale;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &stale) != 0) {
    }
    // If the region stayed non-empty the server would send no further event, and the wait below
    // would time out.
    XDamageSubtract(x_.display(), damage_, None, None);
    waitForDamage(timeout);
    return grab();
}

// Counts reports of damage, each followed by a grab, so the viewer may draw more often than that
// meanwhile. With zero frames it returns a default Frame without waiting.
Frame Viewer::afterFrames(int frames)
{
    Frame frame;
    for (int i = 0; i < frames; ++i) {
        frame = nextFrame();
    }
    return frame;
}

// Steady means two successive grabs that are equal in every pixel. The viewer has to keep
// redrawing: if it stops, nextFrame throws instead of the picture counting as at rest.
Frame Viewer::steadyFrame(Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    Frame previous = nextFrame();
    Frame frame = nextFrame();
    int frames = 2;
    while (frame != previous) {
        if (Clock::now() >= deadline) {
            keepForInspection(previous, ".unsteady-a");
            keepForInspection(frame, ".unsteady-b");
            ADD_FAILURE() << "timed out after " << timeout.count()
                          << " s waiting for the picture to come to rest; " << frames
                          << " frames, the last two " << frame.differences(previous)
                          << " pixels apart";
            return frame;
        }
        previous = std::move(frame);
        frame = nextFrame();
        ++frames;
    }
    return frame;
}

Geometry Viewer::waitForGeometry(const std::function<bool(const Geometry&)>& wanted,
                                 const std::string& what, Seconds timeout)
{
    Geometry g;
    bool done = waitUntil(
        x_,
        [&] {
            g = geometry();
            return wanted(g);
        },
        timeout);
    if (!done) {
        ADD_FAILURE() << "timed out after " << timeout.count() << " s waiting for " << what
                      << "; the drawing area is " << describe(g);
    }
    // After a timeout this is the last geometry measured, so the test goes on with real values.
    return g;
}

void Viewer::movePointer(int x, int y)
{
    Geometry g = geometry();
    // XTEST takes root coordinates, so the window's current position is added; asking for it each
    // time follows a window that has moved.
    XTestFakeMotionEvent(x_.display(), DefaultScreen(x_.display()), g.x + x, g.y + y, CurrentTime);
    XSync(x_.display(), False);
}

void Viewer::button(unsigned int number, bool press)
{
    XTestFakeButtonEvent(x_.display(), number, press ? True : False, CurrentTime);
    // The server has handled the event on return, but the viewer may not have reacted yet. The
    // same holds for the other input methods.
    XSync(x_.display(), False);
}

void Viewer::key(const char* keysymName, bool press)
{
    KeySym keysym = XStringToKeysym(keysymName);
    KeyCode code = XKeysymToKeycode(x_.display(), keysym);
    // A misspelt name gives NoSymbol, while a valid one absent from the keyboard map gives code 0.
    if (keysym == NoSymbol || code == 0) {
        throw std::runtime_error(std::string("the X server has no key for ") + keysymName);
    }
    XTestFakeKeyEvent(x_.display(), code, press ? True : False, CurrentTime);
    XSync(x_.display(), False);
}

void Viewer::tapKey(const char* keysymName, const std::vector<const char*>& modifiers)
{
    for (const char* modifier : modifiers) {
        key(modifier, true);
    }
    key(keysymName, true);
    key(keysymName, false);
    // Released in reverse order, so the modifier pressed first is held longest.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        key(*it, false);
    }
}

// Keys go to the focused window; with no window manager to give it focus, the
// test does, as a user's click would.
void Viewer::focus()
{
    Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    XSetInputFocus(x_.display(), window_, RevertToPointerRoot, CurrentTime);
    XSync(x_.display(), False);
}

// Only asks: a window manager may alter or refuse the size, so the outcome has to be awaited with
// waitForGeometry.
void Viewer::requestSize(int width, int height)
{
    XResizeWindow(x_.display(), window_, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    XSync(x_.display(), False);
}

// Under a window manager the request goes to it, which closes the window its
// own way; on a bare server the test sends what a window manager would.
void Viewer::requestClose()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    if (x_.windowManagerRunning()) {
        event.xclient.window = window_;
        event.xclient.message_type = x_.atom("_NET_CLOSE_WINDOW");
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // a request from a pager or similar tool
        // A window manager selects SubstructureRedirect on the root window, so this mask brings
        // the message to it.
        XSendEvent(x_.display(), x_.root(), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        event.xclient.window = window_;
        event.xclient.message_type = x_.atom("WM_PROTOCOLS");
        event.xclient.data.l[0] = static_cast<long>(x_.atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        // An empty mask delivers the event to the client that created the window. The viewer
        // closes by itself afterwards, which waitForExit can await.
        XSendEvent(x_.display(), window_, False, NoEventMask, &event);
    }
    XSync(x_.display(), False);
}
