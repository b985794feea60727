#include "program_window.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "x_record.h"

namespace {

// Channel value of a pixel under one of the visual's masks, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
        ++shift;
    }
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

// The colour of one pixel of an image read from the server.
Rgb rgbAt(XImage* image, int x, int y)
{
    const unsigned long pixel = XGetPixel(image, x, y);
    return Rgb{channel(pixel, image->red_mask), channel(pixel, image->green_mask),
               channel(pixel, image->blue_mask)};
}

}  // namespace

// --- ProgramWindow ---------------------------------------------------------

// The process is a member, so it is ended even when the window never shows
// and this constructor throws.
ProgramWindow::ProgramWindow(XConnection& x, const Program& program)
    : x_(x), process_(program, x.name())
{
    const auto started = Clock::now();
    try {
        awaitWindow(program.title, program.windowTimeout);
    } catch (...) {
        forget();
        throw;
    }
    firstFrameAfter_ = firstFrame_ - started;
}

ProgramWindow::~ProgramWindow()
{
    forget();
}

// Ends the process, and with it the window; errors about the window are
// expected from then on, and none is reported from here.
void ProgramWindow::forget()
{
    // Requests still queued about the window, the caller's too, reach the
    // server while it stands.
    XSync(x_.display(), False);
    presses_.reset();
    process_.end();
    if (damage_ != 0) {
        XDamageDestroy(x_.display(), damage_);
        XSync(x_.display(), False);
    }
    forgetErrorsOnceEnded(process_.pidfd());
}

namespace {

// What a wait that ran out saw, to tell whether the window manager or the
// program held it up.
const char* const mapStates[] = {"unmapped", "mapped in an unmapped parent", "viewable"};

std::string windowsSeen(XConnection& x, const std::string& title)
{
    std::vector<TitledWindow> windows = windowsTitled(x, title);
    std::ostringstream s;
    s << "the server holds " << windows.size() << " window(s) so titled";
    for (const TitledWindow& titled : windows) {
        s << ", 0x" << std::hex << titled.window << std::dec << " " << mapStates[titled.mapState];
    }
    s << (x.windowManagerRunning() ? ", under a window manager" : ", with no window manager");
    return s.str();
}

std::string windowSeen(const XConnection& x, Window window)
{
    const std::optional<int> state = mapState(x, window);
    return state ? std::string("the window is ") + mapStates[*state] : "the window is gone";
}

// Whether a viewable window that is not the window's, nor one of its
// ancestors, lies above part of it.
bool coveredInPart(const XConnection& x, Window window)
{
    const TreeWalk walk;  // a window may go as it is read
    const Geometry g = x.geometryOf(window);
    const Window topLevel = x.topLevelOf(window);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), x.root(), &root, &parent, &children, &count) == 0) {
        return false;
    }
    // Bottom first: those after the window's own lie above it.
    bool above = false;
    bool covered = false;
    for (unsigned int i = 0; i < count && !covered; ++i) {
        if (children[i] == topLevel) {
            above = true;
            continue;
        }
        XWindowAttributes a;
        if (!above || XGetWindowAttributes(x.display(), children[i], &a) == 0 ||
            a.map_state != IsViewable || a.c_class != InputOutput) {
            continue;
        }
        const int right = a.x + a.width + 2 * a.border_width;
        const int bottom = a.y + a.height + 2 * a.border_width;
        covered = a.x < g.x + g.width && g.x < right && a.y < g.y + g.height && g.y < bottom;
    }
    XFree(children);
    return covered;
}

}  // namespace

// One deadline for the window and its first frames together.
void ProgramWindow::awaitWindow(const std::string& windowTitle, Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    auto left = [&] { return std::chrono::duration_cast<Seconds>(deadline - Clock::now()); };
    const bool found = waitUntil(
        x_,
        [&] {
            std::vector<Window> windows = viewableWindowsTitled(x_, windowTitle);
            window_ = windows.empty() ? 0 : windows.front();
            return window_ != 0 || !running();
        },
        timeout);
    if (!found || window_ == 0) {
        std::ostringstream s;
        if (found) {
            s << windowTitle << " exited before it showed a window";
        } else {
            s << "timed out after " << timeout.count()
              << " s waiting for a viewable window titled \"" << windowTitle << "\"; "
              << windowsSeen(x_, windowTitle) << "; " << describeProcess(process_.pid());
        }
        throw std::runtime_error(s.str());
    }
    // Kept in a picture of its own, the window's pixels are what the
    // program drew, where another window lies above part of it too, such as
    // a dock the window manager keeps over the screen's corner.
    if (coveredInPart(x_, window_)) {
        XCompositeRedirectWindow(x_.display(), window_, CompositeRedirectAutomatic);
    }
    damage_ = XDamageCreate(x_.display(), window_, XDamageReportNonEmpty);
    expectErrorsOnceEnded(process_.pidfd(), window_, damage_);
    XSelectInput(x_.display(), window_, StructureNotifyMask);
    // The first frames tell that drawing has begun.
    waitForDamage(left());
    firstFrame_ = Clock::now();
    waitForDamage(left());
    waitUntilShown(left());
    activateByAClickIfHeld(left());
}

// A window manager may activate a window only when it is clicked, and until
// then hold the left button on its frame, so that the first press reaches it
// and not the program (9wm leaves a new window so). Where it takes no EWMH
// request to activate one, the window is clicked once, as a user clicks a
// window before using it, and is active once the window manager lets the
// button go.
void ProgramWindow::activateByAClickIfHeld(Seconds timeout)
{
    if (x_.xwayland() || !x_.windowManagerRunning() || x_.supports("_NET_ACTIVE_WINDOW") ||
        !x_.buttonTakenAbove(window_, Button1)) {
        return;
    }
    const Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    XTestFakeButtonEvent(x_.display(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(x_.display(), Button1, False, CurrentTime);
    x_.sync();
    const auto letGo = [this] { return !x_.buttonTakenAbove(window_, Button1); };
    if (!waitUntil(x_, letGo, timeout)) {
        throw std::runtime_error(
            "timed out waiting for the window manager to let the left button go once the "
            "window was clicked; it holds it on the window's frame");
    }
}

namespace {

// One pixel of a window as the server holds it: a window's own, or the
// root window's, which is what the screen shows.
Rgb pixelOf(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot read a pixel of a window");
    }
    const Rgb rgb = rgbAt(image, 0, 0);
    XDestroyImage(image);
    return rgb;
}

// A viewable window's drawing area, and the part of it inside all its
// ancestors, which is all the server keeps pixels for.
struct ViewablePart {
    Geometry area;
    Bounds inside;
};

// Nothing while the window is not viewable. Asked while the server is held,
// so that the two parts agree.
std::optional<ViewablePart> viewablePart(const XConnection& x, Window window)
{
    if (mapState(x, window) != IsViewable) {
        return std::nullopt;
    }
    const Geometry g = x.geometryOf(window);
    return ViewablePart{g, partInsideItsAncestors(x, window, g.width, g.height)};
}

}  // namespace

// The screen shows the window where four points of the part of its drawing
// area inside all its ancestors, the screen among them, have the window's
// own pixel, both read while the server is held. The server keeps no pixels
// for the rest, and where the window is kept in a picture of its own, as a
// compositing window manager keeps it, refuses to read them: so it did once
// under kwin as kwin mapped the window, whose frame was smaller for a moment.
// The points lie an eighth of the way in from the part's corners, where a
// window manager that rounds the corners of its frames draws none of its
// own, and further from the centre than any picture of the cube reaches, so
// a composited screen a frame behind shows the same. Without compositing
// that is at once. Under Xwayland the root window shows nothing, and input
// goes to the window itself.
bool ProgramWindow::shownOnTheScreen() const
{
    if (x_.xwayland()) {
        return true;
    }
    bool shown = true;
    {
        const ServerHold hold(x_.display());
        const std::optional<ViewablePart> v = viewablePart(x_, window_);
        if (v && !v->inside.empty()) {
            const Bounds& part = v->inside;
            const int right = part.right - 1;
            const int bottom = part.bottom - 1;
            const int across = (right - part.left) / 8;
            const int down = (bottom - part.top) / 8;
            for (const auto& [x, y] : {std::pair{part.left + across, part.top + down},
                                       std::pair{right - across, part.top + down},
                                       std::pair{part.left + across, bottom - down},
                                       std::pair{right - across, bottom - down}}) {
                shown = shown && pixelOf(x_.display(), window_, x, y) ==
                                     pixelOf(x_.display(), x_.root(), v->area.x + x, v->area.y + y);
            }
        }
    }
    x_.sync();
    return shown;
}

// A compositing window manager shows a new window a few frames after it
// maps it, mutter 48 fading and growing it in, and until then takes a press
// there for one on no window and drops it. A user presses what the screen
// shows.
void ProgramWindow::waitUntilShown(Seconds timeout)
{
    const auto shown = [this] { return shownOnTheScreen(); };
    if (!waitUntil(x_, shown, timeout)) {
        throw std::runtime_error("timed out waiting for the screen to show the window; " +
                                 windowSeen(x_, window_) + ", its drawing area " +
                                 describe(geometry()) + "; " + describeProcess(process_.pid()));
    }
}

Geometry ProgramWindow::geometry() const
{
    return x_.geometryOf(window_);
}

std::string ProgramWindow::title() const
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(x_.display(), window_, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

void ProgramWindow::waitForDamage(Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    XEvent event;
    while (true) {
        Seconds left = deadline - Clock::now();
        if (left <= Seconds(0) || !x_.nextEvent(event, left)) {
            throw std::runtime_error("timed out waiting for the program to draw a frame; " +
                                     windowSeen(x_, window_) + ", its drawing area " +
                                     describe(geometry()) + "; " + describeProcess(process_.pid()));
        }
        if (event.type == x_.damageEventBase() + XDamageNotify) {
            XDamageSubtract(x_.display(), damage_, None, None);
            return;
        }
    }
}

// The server keeps no pixels for what lies off the screen or outside the
// window manager's frame, so only the part of the window inside all its
// ancestors is read; the rest of the frame stays black.
// The server is held while the window is measured and read, so that a window
// manager cannot move or resize anything in between.
std::optional<Frame> ProgramWindow::grab() const
{
    std::optional<ViewablePart> v;
    XImage* image = nullptr;
    bool refused = false;
    {
        const ServerHold hold(x_.display());
        v = viewablePart(x_, window_);
        if (!v) {
            x_.sync();
            return std::nullopt;
        }
        const Bounds& part = v->inside;
        const auto read = [&] {
            image =
                XGetImage(x_.display(), window_, part.left, part.top,
                          static_cast<unsigned int>(part.right - part.left),
                          static_cast<unsigned int>(part.bottom - part.top), AllPlanes, ZPixmap);
        };
        // Xwayland now and then refuses the pixels of a window that weston's
        // window manager is still resizing, though it is viewable and the
        // part asked lies inside all its ancestors: no frame this time. Any
        // other server that refuses them reports a fault.
        if (!part.empty()) {
            if (x_.xwayland()) {
                refused = x_.refusedByTheServer(X_GetImage, BadMatch, read);
            } else {
                read();
            }
        }
    }
    x_.sync();
    if (refused) {
        return std::nullopt;
    }
    const ViewablePart& shown = *v;
    const Bounds& part = shown.inside;
    Frame frame(shown.area.width, shown.area.height);
    if (part.empty()) {
        return frame;
    }
    if (image == nullptr) {
        throw std::runtime_error("cannot read the program's window");
    }
    for (int row = part.top; row < part.bottom; ++row) {
        for (int column = part.left; column < part.right; ++column) {
            frame.set(column, row, rgbAt(image, column - part.left, row - part.top));
        }
    }
    XDestroyImage(image);
    return frame;
}

// Damage already reported was drawn before now: drop it, both the events
// queued here and the region the server holds.
void ProgramWindow::forgetDamageSoFar()
{
    x_.sync();
    XEvent stale;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &stale) != 0) {
    }
    XDamageSubtract(x_.display(), damage_, None, None);
}

Frame ProgramWindow::nextFrame(Seconds timeout)
{
    forgetDamageSoFar();
    // A window manager may take the window off the screen for a moment, as
    // metacity does around full screen; a frame is one drawn while it shows.
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        waitForDamage(std::chrono::duration_cast<Seconds>(deadline - Clock::now()));
        if (std::optional<Frame> frame = grab()) {
            return *frame;
        }
    }
}

Frame ProgramWindow::afterFrames(int frames)
{
    Frame frame;
    for (int i = 0; i < frames; ++i) {
        frame = nextFrame();
    }
    return frame;
}

Frame ProgramWindow::steadyFrame(Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    Frame previous = nextFrame();
    Frame frame = nextFrame();
    int frames = 2;
    while (frame != previous) {
        if (Clock::now() >= deadline) {
            std::ostringstream s;
            s << "timed out after " << timeout.count()
              << " s waiting for the picture to come to rest; " << frames
              << " frames, the last two " << frame.differences(previous) << " pixels apart";
            throw std::runtime_error(s.str());
        }
        previous = std::move(frame);
        frame = nextFrame();
        ++frames;
    }
    return frame;
}

Geometry ProgramWindow::waitForGeometry(const std::function<bool(const Geometry&)>& wanted,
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
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for " << what
          << "; the drawing area is " << describe(g);
        throw std::runtime_error(s.str());
    }
    return g;
}

void ProgramWindow::waitForViewable(bool viewable, Seconds timeout)
{
    if (!waitUntil(
            x_, [&] { return (mapState(x_, window_) == IsViewable) == viewable; }, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for the window to be "
          << (viewable ? "viewable" : "hidden");
        throw std::runtime_error(s.str());
    }
}

// Minimised: unmapped, or kept mapped and said to be so, as mutter does.
void ProgramWindow::waitForMinimised(bool minimised, Seconds timeout)
{
    const auto isMinimised = [&] {
        return mapState(x_, window_) != IsViewable || x_.minimised(window_);
    };
    const auto asWanted = [&] { return isMinimised() == minimised; };
    if (!waitUntil(x_, asWanted, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for the window to be "
          << (minimised ? "minimised (unmapped, Iconic or hidden)" : "shown again");
        throw std::runtime_error(s.str());
    }
}

void ProgramWindow::movePointer(int x, int y)
{
    if (x_.xwayland()) {
        pointerX_ = x;
        pointerY_ = y;
        sendEvent(MotionNotify, 0);
        return;
    }
    Geometry g = geometry();
    XTestFakeMotionEvent(x_.display(), DefaultScreen(x_.display()), g.x + x, g.y + y, CurrentTime);
    x_.sync();
}

void ProgramWindow::button(unsigned int number, bool press)
{
    if (x_.xwayland()) {
        // A button's own event carries the state from before it.
        sendEvent(press ? ButtonPress : ButtonRelease, number);
        const unsigned int mask = Button1Mask << (number - 1);
        heldState_ = press ? heldState_ | mask : heldState_ & ~mask;
        return;
    }
    if (press) {
        pressUntilDelivered(number);
        return;
    }
    XTestFakeButtonEvent(x_.display(), number, False, CurrentTime);
    x_.sync();
}

// A window manager may take a press on a window for itself and not pass it
// on, as a press that makes the window ready for input: then the button is
// let go and pressed again, as a user clicks again, until a press reaches
// the program. A press passed on late arrives before the ones after it.
void ProgramWindow::pressUntilDelivered(unsigned int number)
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

void ProgramWindow::key(const char* keysymName, bool press)
{
    KeySym keysym = XStringToKeysym(keysymName);
    KeyCode code = XKeysymToKeycode(x_.display(), keysym);
    if (keysym == NoSymbol || code == 0) {
        throw std::runtime_error(std::string("the X server has no key for ") + keysymName);
    }
    if (!x_.xwayland()) {
        XTestFakeKeyEvent(x_.display(), code, press ? True : False, CurrentTime);
        x_.sync();
        return;
    }
    sendEvent(press ? KeyPress : KeyRelease, code);
    unsigned int mask = 0;
    if (keysym == XK_Shift_L || keysym == XK_Shift_R) {
        mask = ShiftMask;
    } else if (keysym == XK_Control_L || keysym == XK_Control_R) {
        mask = ControlMask;
    } else if (keysym == XK_Alt_L || keysym == XK_Alt_R) {
        mask = Mod1Mask;
    }
    heldState_ = press ? heldState_ | mask : heldState_ & ~mask;
}

// An event as the server would deliver it to the window, at the pointer's
// place with the buttons and modifiers held: a key's code, a button's number
// or, for motion, nothing.
void ProgramWindow::sendEvent(int type, unsigned int detail)
{
    Geometry g = geometry();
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

// The server is held from the look to the press, so that nothing can move,
// shrink or cover the window in between.
bool ProgramWindow::pressIfPointerOver(unsigned int number)
{
    if (x_.xwayland()) {
        button(number, true);  // events go to the window itself
        return true;
    }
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

// Two frames: the program may have been drawing the first as the input came.
// Then the window manager, Xwayland's X one too, has handled every request
// made before; with no window manager the requests take effect at once.
// A window manager may leave no part of the window inside its frame, as
// pekwm 0.1.18 does with a window asked for 1 x 1 while full screen: then
// there are no frames to wait for, only the window manager.
void ProgramWindow::settle()
{
    if (!x_.windowManagerRunning()) {
        return;
    }
    for (int frames = 0; frames < 2 && frameWhileShown(scaled(Seconds(10))); ++frames) {
    }
    x_.waitForWindowManager();
}

// As nextFrame, but false as soon as no part of the window shows, which the
// window manager may bring about while it is waited for.
bool ProgramWindow::frameWhileShown(Seconds timeout)
{
    forgetDamageSoFar();
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        if (!anyPartShown()) {
            return false;
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("timed out waiting for the program to draw a frame; " +
                                     windowSeen(x_, window_) + ", its drawing area " +
                                     describe(geometry()) + "; " + describeProcess(process_.pid()));
        }
        XEvent event;
        if (x_.nextEvent(event, Seconds(0.02)) &&
            event.type == x_.damageEventBase() + XDamageNotify) {
            XDamageSubtract(x_.display(), damage_, None, None);
            if (grab()) {
                return true;
            }
        }
    }
}

// The server is held while the window is measured, as where it is read, so
// that a frame cannot go in between, as metacity makes a new one around a
// window leaving full screen.
bool ProgramWindow::anyPartShown() const
{
    bool shown = false;
    {
        const ServerHold hold(x_.display());
        const std::optional<ViewablePart> v = viewablePart(x_, window_);
        shown = v && !v->inside.empty();
    }
    x_.sync();
    return shown;
}

// Whether the window is on the path from the root window down to the
// deepest one under the pointer: the pointer is over the drawing area, or a
// window the program made inside it, with nothing else above.
bool ProgramWindow::pointerOver() const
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

void ProgramWindow::tapKey(const char* keysymName, const std::vector<const char*>& modifiers)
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

// Keys go to the focused window. A window manager gives it focus when asked
// as a task bar asks; with none, or one that takes no such request, the test
// gives it, as a user's click would.
// Under Xwayland keys go to the window itself.
void ProgramWindow::focus(Seconds timeout)
{
    if (x_.xwayland()) {
        return;
    }
    Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    if (!x_.windowManagerRunning() || !x_.supports("_NET_ACTIVE_WINDOW")) {
        XSetInputFocus(x_.display(), window_, RevertToPointerRoot, CurrentTime);
        x_.sync();
        return;
    }
    auto focused = [&] {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(x_.display(), &window, &revert);
        return window == window_;
    };
    // Asked again, as a user clicks a task bar's button again: a window
    // manager may drop a request that comes while it is busy with the
    // window, as enlightenment once did.
    const auto activate = [this] { requestActivation(); };
    if (!askUntil(x_, activate, focused, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count()
          << " s waiting for the window manager to focus the window";
        throw std::runtime_error(s.str());
    }
}

void ProgramWindow::requestSize(int width, int height)
{
    XResizeWindow(x_.display(), window_, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    x_.sync();
}

void ProgramWindow::requestPlace(const Geometry& g)
{
    XMoveResizeWindow(x_.display(), window_, g.x, g.y, static_cast<unsigned int>(g.width),
                      static_cast<unsigned int>(g.height));
    x_.sync();
}

// Under a window manager that takes the request it goes to it, which closes
// the window its own way; elsewhere the test sends what a window manager
// would.
void ProgramWindow::requestClose()
{
    if (!x_.windowManagerRunning() || !x_.supports("_NET_CLOSE_WINDOW")) {
        sendDeleteWindow();
        return;
    }
    sendMessage("_NET_CLOSE_WINDOW", CurrentTime, pagerSource, toWindowManager);
}

void ProgramWindow::sendDeleteWindow()
{
    ::sendDeleteWindow(x_, window_);
}

void sendDeleteWindow(XConnection& x, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    event.xclient.window = window;
    event.xclient.message_type = x.atom("WM_PROTOCOLS");
    event.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), window, False, NoEventMask, &event);
    x.sync();
}

// As a user's window manager does it: an ICCCM request to iconify, and an
// EWMH request to make the window active again, or where the window manager
// takes none, the ICCCM way back from Iconic: the window mapped again.
void ProgramWindow::requestIconify()
{
    XIconifyWindow(x_.display(), window_, DefaultScreen(x_.display()));
    x_.sync();
}

void ProgramWindow::requestRestore()
{
    if (x_.supports("_NET_ACTIVE_WINDOW")) {
        requestActivation();
        return;
    }
    XMapWindow(x_.display(), window_);
    x_.sync();
}

void ProgramWindow::requestActivation()
{
    sendMessage("_NET_ACTIVE_WINDOW", pagerSource, CurrentTime, toWindowManager);
}

// A client message about the window: to the root window, where the window
// manager takes requests, or to the window itself.
void ProgramWindow::sendMessage(const char* type, long first, long second, Recipient recipient)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    event.xclient.window = window_;
    event.xclient.message_type = x_.atom(type);
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    if (recipient == toWindowManager) {
        XSendEvent(x_.display(), x_.root(), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSendEvent(x_.display(), window_, False, NoEventMask, &event);
    }
    x_.sync();
}
