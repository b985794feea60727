#include "x_connection.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "server_folder.h"

namespace {

bool hasExited(int pidfd, int waitMilliseconds = 0)
{
    pollfd fd{pidfd, POLLIN, 0};
    return poll(&fd, 1, waitMilliseconds) == 1;
}

// Errors about the resources of an ended program are expected; every other
// one is a fault, reported by the next XConnection::sync(). An ending
// process closes its connection before it is seen to have exited, so the
// server may destroy its window a moment before that.
struct EndingProgram {
    int pidfd = -1;
    XID window = 0;
    XID damage = 0;
};
std::vector<EndingProgram> endingPrograms;
std::vector<std::string> unexpectedErrors;
// While a TreeWalk lasts.
bool walkingTheTree = false;
// While the harness asks whether another client holds something (a key, the
// root window's redirection), the server's refusal of the request is the
// answer, not a fault.
unsigned char askingWith = 0;   // the request whose error answers
unsigned char refusedWith = 0;  // that error
bool refused = false;

int recordXError(Display* display, XErrorEvent* error)
{
    const bool aboutAnEndedProgram =
        std::any_of(endingPrograms.begin(), endingPrograms.end(), [&](const auto& program) {
            return (error->resourceid == program.window || error->resourceid == program.damage) &&
                   hasExited(program.pidfd, 1000);
        });
    if (aboutAnEndedProgram) {
        return 0;
    }
    if (walkingTheTree && error->error_code == BadWindow) {
        return 0;
    }
    if (askingWith != 0 && error->error_code == refusedWith && error->request_code == askingWith) {
        refused = true;
        return 0;
    }
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::ostringstream s;
    s << "X error: " << text << " (request " << static_cast<int>(error->request_code) << "."
      << static_cast<int>(error->minor_code) << ", resource 0x" << std::hex << error->resourceid
      << ")";
    unexpectedErrors.push_back(s.str());
    return 0;
}

}  // namespace

void expectErrorsOnceEnded(int pidfd, XID window, XID damage)
{
    endingPrograms.push_back({pidfd, window, damage});
}

void forgetErrorsOnceEnded(int pidfd)
{
    endingPrograms.erase(
        std::remove_if(endingPrograms.begin(), endingPrograms.end(),
                       [&](const EndingProgram& resources) { return resources.pidfd == pidfd; }),
        endingPrograms.end());
}

TreeWalk::TreeWalk()
{
    walkingTheTree = true;
}

TreeWalk::~TreeWalk()
{
    walkingTheTree = false;
}

ServerHold::ServerHold(Display* display) : display_(display)
{
    XGrabServer(display_);
}

ServerHold::~ServerHold()
{
    XUngrabServer(display_);
    XFlush(display_);
}

std::string describe(const Geometry& g)
{
    std::ostringstream s;
    s << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
    return s.str();
}

// --- XConnection -----------------------------------------------------------

namespace {

// A newer Xwayland has an extension of its own; an older one only names its
// RandR outputs after itself, where a newer one names them after the
// compositor's.
bool isXwayland(Display* display)
{
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &eventBase, &errorBase) != 0) {
        return true;
    }
    XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    bool named = false;
    for (int i = 0; resources != nullptr && i < resources->noutput && !named; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        named = output != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0;
        if (output != nullptr) {
            XRRFreeOutputInfo(output);
        }
    }
    if (resources != nullptr) {
        XRRFreeScreenResources(resources);
    }
    return named;
}

}  // namespace

XConnection::XConnection() : XConnection(xDisplayName()) {}

XConnection::XConnection(std::string name) : name_(std::move(name))
{
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display " + name_);
    }
    XSetErrorHandler(recordXError);
    unexpectedErrors.clear();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) == 0) {
        throw std::runtime_error("the X server lacks the XTEST extension");
    }
    if (XDamageQueryExtension(display_, &damageEventBase_, &errorBase) == 0) {
        throw std::runtime_error("the X server lacks the DAMAGE extension");
    }
    xwayland_ = isXwayland(display_);
    XSelectInput(display_, root(), SubstructureNotifyMask);
}

XConnection::~XConnection()
{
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

void XConnection::sync()
{
    XSync(display_, False);
    if (!unexpectedErrors.empty()) {
        std::string errors;
        for (const std::string& error : unexpectedErrors) {
            errors += (errors.empty() ? "" : "; ") + error;
        }
        unexpectedErrors.clear();
        throw std::runtime_error(errors);
    }
}

Atom XConnection::atom(const char* atomName) const
{
    return XInternAtom(display_, atomName, False);
}

bool XConnection::refusedByTheServer(unsigned char request, unsigned char error,
                                     const std::function<void()>& ask) const
{
    XSync(display_, False);
    askingWith = request;
    refusedWith = error;
    refused = false;
    ask();
    XSync(display_, False);
    askingWith = 0;
    return refused;
}

// Only one client may redirect the root window's children, and the one that
// does is the window manager, EWMH or not. The server is held while the
// harness tries, so that no other client's request is redirected to it in
// the moment it might succeed.
bool XConnection::windowManagerRunning() const
{
    bool held = false;
    {
        const ServerHold hold(display_);
        held = refusedByTheServer(X_ChangeWindowAttributes, BadAccess, [this] {
            XSelectInput(display_, root(), SubstructureNotifyMask | SubstructureRedirectMask);
        });
        XSelectInput(display_, root(), SubstructureNotifyMask);
    }
    XSync(display_, False);
    return held;
}

// A property of 32-bit items, as Xlib hands them over: in longs.
std::vector<long> longsProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &format,
                           &items, &after, &data) == Success &&
        format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

bool XConnection::ewmhCheckWindowNamed() const
{
    return longsProperty(display_, root(), atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).size() == 1;
}

std::optional<FrameExtents> XConnection::frameExtents(Window window) const
{
    const std::vector<long> e =
        longsProperty(display_, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    if (e.size() != 4) {
        return std::nullopt;
    }
    return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                        static_cast<int>(e[3])};
}

// Read only where the window manager declares EWMH: without it, nothing
// answers these requests.
bool XConnection::supports(const char* hint) const
{
    const std::vector<long> hints =
        longsProperty(display_, root(), atom("_NET_SUPPORTED"), XA_ATOM);
    return std::find(hints.begin(), hints.end(), static_cast<long>(atom(hint))) != hints.end();
}

// Iconic in WM_STATE (ICCCM), or hidden in _NET_WM_STATE (EWMH): a window
// manager may keep a minimised window mapped and say so there only.
bool XConnection::minimised(Window window) const
{
    constexpr long iconic = 3;
    const Atom wmState = atom("WM_STATE");
    const std::vector<long> state = longsProperty(display_, window, wmState, wmState);
    const std::vector<long> net = longsProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM);
    return (!state.empty() && state.front() == iconic) ||
           std::find(net.begin(), net.end(), static_cast<long>(atom("_NET_WM_STATE_HIDDEN"))) !=
               net.end();
}

// --- the window manager's round trip ----------------------------------------

// A window manager carries out a request to resize a window it does not
// manage, and handles requests in order, so once such a window of the
// harness's own has its new size the window manager has handled every
// request made before. With no window manager the size is taken at once.
void XConnection::waitForWindowManager(Seconds timeout)
{
    const Window asking = XCreateSimpleWindow(display_, root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, asking, StructureNotifyMask);  // wakes the wait on the resize
    const auto resized = [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(display_, asking, &a) != 0 && a.width > 1;
    };
    // Asked again a little wider each time, as a window manager may drop
    // some of these. Granting any of them, the window manager has
    // handled every request made before the first.
    unsigned int side = 1;
    const auto askWider = [&] {
        ++side;
        XResizeWindow(display_, asking, side, side);
    };
    const bool answered = askUntil(*this, askWider, resized, timeout);
    XDestroyWindow(display_, asking);
    sync();
    if (!answered) {
        std::ostringstream s;
        s << "timed out after " << timeout.count()
          << " s waiting for the window manager to resize a window of the harness's";
        throw std::runtime_error(s.str());
    }
}

bool XConnection::keyboardHeld()
{
    const int status =
        XGrabKeyboard(display_, root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(display_, CurrentTime);
    }
    sync();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

// A submenu closes first, so Escape may take a few taps.
bool XConnection::closeWhatHoldsTheKeyboard()
{
    if (!keyboardHeld()) {
        return false;
    }
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    const auto closed = [this] { return !keyboardHeld(); };
    for (int tap = 0; tap < 5; ++tap) {
        XTestFakeKeyEvent(display_, escape, True, CurrentTime);
        XTestFakeKeyEvent(display_, escape, False, CurrentTime);
        sync();
        if (waitUntil(*this, closed, scaled(Seconds(1)))) {
            break;
        }
    }
    return true;
}

void XConnection::releaseAllInput()
{
    for (unsigned int button = 1; button <= 5; ++button) {
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    for (const char* modifier :
         {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R"}) {
        KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(modifier));
        if (code != 0) {
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
    }
    sync();
}

bool XConnection::nextEvent(XEvent& event, Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    XFlush(display_);
    while (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        int left = millisecondsLeft(deadline);
        if (left == 0 || poll(&fd, 1, left) == 0) {
            return false;
        }
    }
    XNextEvent(display_, &event);
    return true;
}

bool waitUntil(XConnection& x, const std::function<bool()>& done, Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        XEvent event;
        x.nextEvent(event, Seconds(0.02));
    }
    return true;
}

bool askUntil(XConnection& x, const std::function<void()>& ask, const std::function<bool()>& done,
              Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
        ask();
        answered = waitUntil(x, done, std::min(scaled(Seconds(1)), timeLeft(deadline)));
    }
    return answered;
}
