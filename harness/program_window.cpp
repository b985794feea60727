#include "program_window.h"

#include <X11/Xutil.h>

#include <sstream>
#include <stdexcept>

#include "key_grabs.h"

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
    input_.reset();
    process_.end();
    pixels_.reset();
    forgetErrorsOnceEnded(process_.pidfd());
}

std::string ProgramWindow::programSeen()
{
    return describeProcess(process_.pid());
}

namespace {

// What a wait that ran out saw, to tell whether the window manager or the
// program held it up.
std::string windowsSeen(XConnection& x, const std::string& title)
{
    std::vector<TitledWindow> windows = windowsTitled(x, title);
    std::ostringstream s;
    s << "the server holds " << windows.size() << " window(s) so titled";
    for (const TitledWindow& titled : windows) {
        s << ", 0x" << std::hex << titled.window << std::dec << " "
          << mapStateName(titled.mapState);
    }
    s << (x.windowManagerRunning() ? ", under a window manager" : ", with no window manager");
    return s.str();
}

}  // namespace

// One deadline for the window and its first frames together. Its pixels
// and its input are the window's from the moment it is found.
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
              << windowsSeen(x_, windowTitle) << "; " << programSeen();
        }
        throw std::runtime_error(s.str());
    }
    pixels_ = std::make_unique<WindowPixels>(x_, window_, [this] { return programSeen(); });
    expectErrorsOnceEnded(process_.pidfd(), window_, pixels_->damage());
    input_ = WindowInput::forWindow(x_, window_);
    // The first frames tell that drawing has begun.
    pixels_->waitForDamage(left());
    firstFrame_ = Clock::now();
    pixels_->waitForDamage(left());
    waitUntilShown(left());
    activateByAClickIfHeld(left());
}

// A compositing window manager may show a new window a few frames after it
// maps it, fading and growing it in, and until then take a press there for
// one on no window and drop it. A user presses what the screen shows.
void ProgramWindow::waitUntilShown(Seconds timeout)
{
    const auto shown = [this] { return pixels_->shownOnTheScreen(); };
    if (!waitUntil(x_, shown, timeout)) {
        throw std::runtime_error("timed out waiting for the screen to show the window; " +
                                 pixels_->describeWindow() + "; " + programSeen());
    }
}

// A window manager may activate a window only when it is clicked, and until
// then hold the left button on its frame, so that the first press reaches it
// and not the program. Where it takes no EWMH request to activate one, the
// window is clicked once, as a user clicks a window before using it, and is
// active once the window manager lets the button go.
void ProgramWindow::activateByAClickIfHeld(Seconds timeout)
{
    if (!input_->throughTheServer() || !x_.windowManagerRunning() ||
        x_.supports("_NET_ACTIVE_WINDOW") || !buttonTakenAbove(x_, window_, Button1)) {
        return;
    }
    const Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    input_->click(Button1);
    const auto letGo = [this] { return !buttonTakenAbove(x_, window_, Button1); };
    if (!waitUntil(x_, letGo, timeout)) {
        throw std::runtime_error(
            "timed out waiting for the window manager to let the left button go once the "
            "window was clicked; it holds it on the window's frame");
    }
}

Geometry ProgramWindow::geometry() const
{
    return geometryOf(x_, window_);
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

// --- frames -----------------------------------------------------------------

Frame ProgramWindow::nextFrame(Seconds timeout)
{
    return pixels_->nextFrame(timeout);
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

bool ProgramWindow::anyPartShown() const
{
    return pixels_->anyPartShown();
}

// --- waits for the window manager ---------------------------------------------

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

// Minimised: unmapped, or kept mapped and said to be so, or kept mapped
// where no part of it lies on the screen.
bool ProgramWindow::minimised() const
{
    return mapState(x_, window_) != IsViewable || x_.minimised(window_) || !anyPartShown();
}

void ProgramWindow::waitForMinimised(bool wanted, Seconds timeout)
{
    const auto asWanted = [&] { return minimised() == wanted; };
    if (!waitUntil(x_, asWanted, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for the window to be "
          << (wanted ? "minimised (unmapped, Iconic or hidden, or off the screen)" : "shown again");
        throw std::runtime_error(s.str());
    }
}

// Two frames: the program may have been drawing the first as the input came.
// Then the window manager, Xwayland's X one too, has handled every request
// made before; with no window manager the requests take effect at once.
// A window manager may leave no part of the window inside its frame, as one
// may with a window asked for 1 x 1 while full screen: then there are no
// frames to wait for, only the window manager.
void ProgramWindow::settle()
{
    if (!x_.windowManagerRunning()) {
        return;
    }
    for (int frames = 0; frames < 2 && pixels_->frameWhileShown(scaled(Seconds(10))); ++frames) {
    }
    x_.waitForWindowManager();
}

// --- input --------------------------------------------------------------------

void ProgramWindow::movePointer(int x, int y)
{
    input_->movePointer(x, y);
}

void ProgramWindow::button(unsigned int number, bool press)
{
    input_->button(number, press);
}

void ProgramWindow::key(const char* keysymName, bool press)
{
    input_->key(keysymName, press);
}

void ProgramWindow::tapKey(const char* keysymName, const std::vector<const char*>& modifiers)
{
    input_->tapKey(keysymName, modifiers);
}

bool ProgramWindow::pressIfPointerOver(unsigned int number)
{
    return input_->pressIfPointerOver(number);
}

namespace {

Window focusedWindow(Display* display)
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
}

}  // namespace

bool ProgramWindow::focused() const
{
    return focusedWindow(x_.display()) == window_;
}

// Keys go to the focused window. A window manager that takes EWMH requests
// is asked as a task bar asks, again as a user clicks a task bar's button
// again, since it may drop a request that comes while it is busy with the
// window. What it declares is no proof that it acts on it: where it gives
// no focus then, the window is clicked, as a user clicks a window to type
// into it, the pointer brought in from beside it for a window manager that
// gives focus where the pointer enters. With no window manager, or one that
// takes no such request, the test gives the focus, as a user's click would.
// Input sent to the window itself needs none.
void ProgramWindow::focus(Seconds timeout)
{
    if (!input_->throughTheServer()) {
        return;
    }
    const Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    if (!x_.windowManagerRunning() || !x_.supports("_NET_ACTIVE_WINDOW")) {
        XSetInputFocus(x_.display(), window_, RevertToPointerRoot, CurrentTime);
        x_.sync();
        return;
    }
    const auto isFocused = [this] { return focused(); };
    const auto activate = [this] { requestActivation(); };
    const auto clickIn = [&] {
        movePointer(-1, g.height / 2);
        movePointer(g.width / 2, g.height / 2);
        input_->click(Button1);
    };
    if (!askUntil(x_, activate, isFocused, timeout / 2) &&
        !askUntil(x_, clickIn, isFocused, timeout / 2)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count()
          << " s waiting for the window to have the focus, asked of the window manager and "
             "then given by a click; the focus is on 0x"
          << std::hex << focusedWindow(x_.display());
        throw std::runtime_error(s.str());
    }
}

// --- requests to the window manager -------------------------------------------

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
    sendToTheWindowManager("_NET_ACTIVE_WINDOW", pagerSource, CurrentTime);
}

// A client message about the window to the root window, where the window
// manager takes requests.
void ProgramWindow::sendToTheWindowManager(const char* type, long first, long second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.format = 32;
    event.xclient.window = window_;
    event.xclient.message_type = x_.atom(type);
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(x_.display(), x_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    x_.sync();
}
