#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool hasExited(int pidfd, int waitMilliseconds = 0)
{
    pollfd fd{pidfd, POLLIN, 0};
    return poll(&fd, 1, waitMilliseconds) == 1;
}

// The server destroys a viewer's window and its Damage when the viewer ends,
// so requests about them may fail from then on. Those errors are expected;
// every other one is a fault, reported by the next XConnection::sync(). An
// ending process closes its connection before it is seen to have exited, so
// the server may destroy its window a moment before that.
struct ViewerResources {
    int pidfd;
    XID window;
    XID damage;
};
std::vector<ViewerResources> viewerResources;
std::vector<std::string> unexpectedErrors;
// A walk of the window tree may meet a window that is going away: one of
// an ended viewer, or a window manager's frame around it.
bool walkingTheTree = false;
// While the harness asks whether a key is taken, the server's refusal of its
// grab is the answer, not a fault.
bool askingForAKey = false;
bool keyRefused = false;

int recordXError(Display* display, XErrorEvent* error)
{
    const bool aboutAnEndedViewer =
        std::any_of(viewerResources.begin(), viewerResources.end(), [&](const auto& viewer) {
            return (error->resourceid == viewer.window || error->resourceid == viewer.damage) &&
                   hasExited(viewer.pidfd, 1000);
        });
    if (aboutAnEndedViewer) {
        return 0;
    }
    if (walkingTheTree && error->error_code == BadWindow) {
        return 0;
    }
    if (askingForAKey && error->error_code == BadAccess && error->request_code == X_GrabKey) {
        keyRefused = true;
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

}  // namespace

std::string describe(const Geometry& g)
{
    std::ostringstream s;
    s << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
    return s.str();
}

// --- XConnection -----------------------------------------------------------

namespace {

// A word that scripts/x-server.sh keeps in its server's directory.
std::string serverFile(const char* dir, const char* name)
{
    std::ifstream file(std::string(dir) + "/" + name);
    std::string word;
    if (!(file >> word)) {
        throw std::runtime_error(std::string("no X server is running in ") + dir);
    }
    return word;
}

// Xwayland 23.1 and later have an extension of their own. Earlier ones only
// name their RandR outputs after themselves, as 22.1 does; later ones name
// them after the compositor's.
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

std::string xDisplayName()
{
    if (const char* dir = std::getenv("TUMBLECUBE_X_SERVER"); dir != nullptr) {
        return serverFile(dir, "display");
    }
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) {
        throw std::runtime_error("neither TUMBLECUBE_X_SERVER nor DISPLAY names an X server");
    }
    return name;
}

std::string xEnvironmentName()
{
    const char* dir = std::getenv("TUMBLECUBE_X_SERVER");
    return dir != nullptr ? serverFile(dir, "environment") : "unknown";
}

XConnection::XConnection() : name_(xDisplayName())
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

Atom XConnection::atom(const char* name) const
{
    return XInternAtom(display_, name, False);
}

bool XConnection::windowManagerRunning() const
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display_, root(), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &items, &after, &data);
    bool present = status == Success && items == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return present;
}

namespace {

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

}  // namespace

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

namespace {

// A modifier key's bit in the event state, from the server's modifier map.
unsigned int modifierMask(Display* display, const char* keysymName)
{
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0 && code != 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1U << static_cast<unsigned int>(modifier);
            }
        }
    }
    XFreeModifiermap(map);
    if (mask == 0) {
        throw std::runtime_error(std::string("the X server has no modifier ") + keysymName);
    }
    return mask;
}

}  // namespace

bool XConnection::keyTaken(const char* keysymName, const std::vector<const char*>& modifiers)
{
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    if (code == 0) {
        throw std::runtime_error(std::string("the X server has no key for ") + keysymName);
    }
    const unsigned int mask = std::accumulate(modifiers.begin(), modifiers.end(), 0U,
                                              [&](unsigned int held, const char* modifier) {
                                                  return held | modifierMask(display_, modifier);
                                              });
    sync();
    askingForAKey = true;
    keyRefused = false;
    XGrabKey(display_, code, mask, root(), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    askingForAKey = false;
    if (!keyRefused) {
        XUngrabKey(display_, code, mask, root());
    }
    sync();
    return keyRefused;
}

Geometry XConnection::geometryOf(Window window) const
{
    Geometry g;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return g;
    }
    Window child = 0;
    XTranslateCoordinates(display_, window, root(), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

Window XConnection::topLevelOf(Window window) const
{
    for (;;) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) {
            return window;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == rootReturn || parent == 0) {
            return window;
        }
        window = parent;
    }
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
    XResizeWindow(display_, asking, 2, 2);
    const bool answered = waitUntil(
        *this,
        [&] {
            XWindowAttributes a;
            return XGetWindowAttributes(display_, asking, &a) != 0 && a.width == 2;
        },
        timeout);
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
        if (waitUntil(*this, closed, Seconds(1))) {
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
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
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
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        XEvent event;
        x.nextEvent(event, Seconds(0.02));
    }
    return true;
}

namespace {

// A window's map state (IsUnmapped, IsUnviewable or IsViewable), or nothing
// once it is gone.
std::optional<int> mapState(const XConnection& x, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
        return std::nullopt;
    }
    return attributes.map_state;
}

struct TitledWindow {
    Window window;
    int mapState;  // IsUnmapped, IsUnviewable or IsViewable
};

// Every window below the root, depth first, since a window manager puts
// clients inside frames of its own.
void visitWindows(XConnection& x, const std::function<void(Window)>& visit)
{
    std::function<void(Window)> walk = [&](Window parent) {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x.display(), parent, &rootReturn, &parentReturn, &children, &n) == 0) {
            return;
        }
        for (unsigned int i = 0; i < n; ++i) {
            visit(children[i]);
            walk(children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
    };
    walkingTheTree = true;
    walk(x.root());
    walkingTheTree = false;
    x.sync();
}

std::vector<TitledWindow> windowsTitled(XConnection& x, const std::string& title)
{
    std::vector<TitledWindow> found;
    visitWindows(x, [&](Window window) {
        char* name = nullptr;
        if (XFetchName(x.display(), window, &name) != 0 && name != nullptr) {
            if (title == name) {
                if (std::optional<int> state = mapState(x, window)) {
                    found.push_back({window, *state});
                }
            }
            XFree(name);
        }
    });
    return found;
}

}  // namespace

// Docks say so in their window type, as i3bar and desktop panels do.
Geometry XConnection::workArea()
{
    Geometry area{0, 0, screenWidth(), screenHeight()};
    const Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<Geometry> docks;
    visitWindows(*this, [&](Window window) {
        const std::vector<long> types =
            longsProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
        if (std::find(types.begin(), types.end(), static_cast<long>(dock)) != types.end() &&
            mapState(*this, window) == IsViewable) {
            docks.push_back(geometryOf(window));
        }
    });
    for (const Geometry& d : docks) {
        if (d.y <= area.y) {
            const int below = d.y + d.height;
            area.height -= below - area.y;
            area.y = below;
        } else if (d.y + d.height >= area.y + area.height) {
            area.height = d.y - area.y;
        }
    }
    return area;
}

std::vector<Window> viewableWindowsTitled(XConnection& x, const std::string& title)
{
    std::vector<Window> viewable;
    for (const TitledWindow& titled : windowsTitled(x, title)) {
        if (titled.mapState == IsViewable) {
            viewable.push_back(titled.window);
        }
    }
    return viewable;
}

// --- Viewer ----------------------------------------------------------------

Program viewerProgram(const std::vector<std::string>& arguments)
{
    const char* path = std::getenv("TUMBLECUBE_BINARY");
    if (path == nullptr) {
        throw std::runtime_error("TUMBLECUBE_BINARY does not name the viewer binary");
    }
    const char* launcher = std::getenv("TUMBLECUBE_LAUNCHER");
    if (launcher == nullptr || *launcher == '\0') {
        return Program{path, arguments, "Tumblecube"};
    }
    std::vector<std::string> launched{path};
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    return Program{launcher, launched, "Tumblecube"};
}

// --- Process ---------------------------------------------------------------

namespace {

std::string variableName(const std::string& setting)
{
    return setting.substr(0, setting.find('='));
}

// The program's settings and DISPLAY, then whatever else the harness has: the
// C library takes the first entry of a name, so the settings win.
std::vector<std::string> environmentFor(const Program& program, const std::string& display)
{
    std::vector<std::string> entries = program.environment;
    entries.push_back("DISPLAY=" + display);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = variableName(*entry);
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const std::string& set) { return variableName(set) == name; })) {
            entries.emplace_back(*entry);
        }
    }
    return entries;
}

constexpr const char* markName = "TUMBLECUBE_STARTED_BY";

std::string newMark()
{
    static int started = 0;
    return std::string(markName) + "=" + std::to_string(getpid()) + "." + std::to_string(++started);
}

// The running processes whose environment holds an entry that `wanted`
// accepts. A process that has ended, or a zombie, shows no environment.
std::vector<pid_t> processesWhoseEnvironment(const std::function<bool(const std::string&)>& wanted)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(file, variable, '\0');) {
            if (wanted(variable)) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

// The words as exec takes them: pointers into the strings, then a null.
// The strings are not const: exec takes char*.
// cppcheck-suppress constParameterReference
std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> pointers(words.size() + 1, nullptr);
    for (std::size_t i = 0; i < words.size(); ++i) {
        pointers[i] = words[i].data();
    }
    return pointers;
}

}  // namespace

Process::Process(const Program& program, const std::string& display) : mark_(newMark())
{
    std::vector<std::string> words{program.path};
    words.insert(words.end(), program.arguments.begin(), program.arguments.end());
    std::vector<std::string> environment = environmentFor(program, display);
    environment.insert(environment.begin(), mark_);
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);

    // The child reports a failed exec through a pipe that a successful one
    // closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        // Dies with the harness, however the harness ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        if (program.quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        } else if (!program.outputFile.empty()) {
            const int output = open(program.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(output, 1);
        }
        execve(program.path.c_str(), argv.data(), envp.data());
        const int execError = errno;
        // Should the report fail too, the parent sees status 127 instead.
        [[maybe_unused]] const ssize_t written = write(report[1], &execError, sizeof execError);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    const bool execFailed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (execFailed) {
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot start " + program.path + ": " + std::strerror(error));
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        const int openError = errno;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(openError));
    }
}

Process::~Process()
{
    end();
    close(pidfd_);
}

void Process::end()
{
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exitStatus_ = 128 + SIGKILL;
    }
    // Left running, they would hold the test's output open after it ends.
    // A process still there after the deadline is one SIGKILL cannot end,
    // and the harness's own checks report it.
    const auto marked = [&](const std::string& variable) { return variable == mark_; };
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (std::vector<pid_t> rest = processesWhoseEnvironment(marked);
         !rest.empty() && Clock::now() < deadline; rest = processesWhoseEnvironment(marked)) {
        for (const pid_t started : rest) {
            kill(started, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<pid_t> processesStartedHere()
{
    const std::string ours = std::string(markName) + "=" + std::to_string(getpid()) + ".";
    return processesWhoseEnvironment(
        [&](const std::string& variable) { return variable.rfind(ours, 0) == 0; });
}

bool Process::running()
{
    if (exitStatus_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int Process::waitForExit(Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (running()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            std::ostringstream s;
            s << "timed out after " << timeout.count() << " s waiting for process " << pid_
              << " to exit";
            throw std::runtime_error(s.str());
        }
        pollfd fd{pidfd_, POLLIN, 0};
        poll(&fd, 1, left);
    }
    if (!exitStatus_) {
        throw std::logic_error("a process that has ended has no exit status");
    }
    return *exitStatus_;
}

// --- Viewer ----------------------------------------------------------------

// The process is a member, so it is ended even when the window never shows
// and this constructor throws.
Viewer::Viewer(XConnection& x, const Program& program) : x_(x), process_(program, x.name())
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

Viewer::~Viewer()
{
    forget();
}

// Ends the process, and with it the window; errors about the window are
// expected from then on, and none is reported from here.
void Viewer::forget()
{
    // Requests still queued about the window, the caller's too, reach the
    // server while it stands.
    XSync(x_.display(), False);
    process_.end();
    if (damage_ != 0) {
        XDamageDestroy(x_.display(), damage_);
        XSync(x_.display(), False);
    }
    viewerResources.erase(std::remove_if(viewerResources.begin(), viewerResources.end(),
                                         [&](const ViewerResources& resources) {
                                             return resources.pidfd == process_.pidfd();
                                         }),
                          viewerResources.end());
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

std::string processSeen(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string state;
    std::string line;
    for (std::ifstream status(proc + "/status"); std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) {
            state = line.substr(line.find_first_not_of(" \t", 6));
        }
    }
    if (state.empty()) {
        return "process " + std::to_string(pid) + " has been reaped";
    }
    std::string waitingIn;
    std::getline(std::ifstream(proc + "/wchan"), waitingIn);
    std::ostringstream s;
    s << "process " << pid << " is " << state;
    if (!waitingIn.empty() && waitingIn != "0") {
        s << " in " << waitingIn;
    }
    s << ", after " << cpuSeconds(pid) << " s of CPU";
    return s.str();
}

}  // namespace

void Viewer::awaitWindow(const std::string& title, Seconds timeout)
{
    const bool found = waitUntil(
        x_,
        [&] {
            std::vector<Window> windows = viewableWindowsTitled(x_, title);
            window_ = windows.empty() ? 0 : windows.front();
            return window_ != 0 || !running();
        },
        timeout);
    if (!found || window_ == 0) {
        std::ostringstream s;
        if (found) {
            s << title << " exited before it showed a window";
        } else {
            s << "timed out after " << timeout.count()
              << " s waiting for a viewable window titled \"" << title << "\"; "
              << windowsSeen(x_, title) << "; " << processSeen(process_.pid());
        }
        throw std::runtime_error(s.str());
    }
    damage_ = XDamageCreate(x_.display(), window_, XDamageReportNonEmpty);
    viewerResources.push_back({process_.pidfd(), window_, damage_});
    XSelectInput(x_.display(), window_, StructureNotifyMask);
    // The first frames tell that drawing has begun.
    waitForDamage(timeout);
    firstFrame_ = Clock::now();
    waitForDamage(timeout);
}

Geometry Viewer::geometry() const
{
    return x_.geometryOf(window_);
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
            throw std::runtime_error("timed out waiting for the viewer to draw a frame; " +
                                     windowSeen(x_, window_) + ", its drawing area " +
                                     describe(geometry()) + "; " + processSeen(process_.pid()));
        }
        if (event.type == x_.damageEventBase() + XDamageNotify) {
            XDamageSubtract(x_.display(), damage_, None, None);
            return;
        }
    }
}

// The server keeps no pixels for what lies off the screen or outside the
// window manager's frame, so only the part of the window inside all its
// ancestors, the root window last, is read; the rest of the frame stays black.
// The server is held while the window is measured and read, so that a window
// manager cannot move or resize anything in between.
std::optional<Frame> Viewer::grab() const
{
    XGrabServer(x_.display());
    if (mapState(x_, window_) != IsViewable) {
        XUngrabServer(x_.display());
        x_.sync();
        return std::nullopt;
    }
    const Geometry g = geometry();
    int left = 0;
    int top = 0;
    int right = g.width;
    int bottom = g.height;
    int x = 0;  // the window's origin in the ancestor reached so far
    int y = 0;
    for (Window ancestor = window_;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XWindowAttributes a;
        if (XGetWindowAttributes(x_.display(), ancestor, &a) == 0 ||
            XQueryTree(x_.display(), ancestor, &root, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        left = std::max(left, -x);
        top = std::max(top, -y);
        right = std::min(right, a.width - x);
        bottom = std::min(bottom, a.height - y);
        if (parent == 0) {
            break;
        }
        x += a.x + a.border_width;
        y += a.y + a.border_width;
        ancestor = parent;
    }
    Frame frame(g.width, g.height);
    XImage* image = nullptr;
    if (right > left && bottom > top) {
        image = XGetImage(x_.display(), window_, left, top, static_cast<unsigned int>(right - left),
                          static_cast<unsigned int>(bottom - top), AllPlanes, ZPixmap);
    }
    XUngrabServer(x_.display());
    if (right <= left || bottom <= top) {
        x_.sync();
        return frame;
    }
    if (image == nullptr) {
        throw std::runtime_error("cannot read the viewer's window");
    }
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            unsigned long pixel = XGetPixel(image, column - left, row - top);
            frame.set(column, row,
                      Rgb{channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                          channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    x_.sync();
    return frame;
}

Frame Viewer::nextFrame(Seconds timeout)
{
    // Damage already reported was drawn before this call: drop it, both the
    // events queued here and the region the server holds.
    x_.sync();
    XEvent stale;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &stale) != 0) {
    }
    XDamageSubtract(x_.display(), damage_, None, None);
    // A window manager may take the window off the screen for a moment, as
    // metacity does around full screen; a frame is one drawn while it shows.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    for (;;) {
        waitForDamage(std::chrono::duration_cast<Seconds>(deadline - Clock::now()));
        if (std::optional<Frame> frame = grab()) {
            return *frame;
        }
    }
}

Frame Viewer::afterFrames(int frames)
{
    Frame frame;
    for (int i = 0; i < frames; ++i) {
        frame = nextFrame();
    }
    return frame;
}

Frame Viewer::steadyFrame(Seconds timeout)
{
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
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
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for " << what
          << "; the drawing area is " << describe(g);
        throw std::runtime_error(s.str());
    }
    return g;
}

void Viewer::waitForViewable(bool viewable, Seconds timeout)
{
    if (!waitUntil(
            x_, [&] { return (mapState(x_, window_) == IsViewable) == viewable; }, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count() << " s waiting for the window to be "
          << (viewable ? "viewable" : "hidden");
        throw std::runtime_error(s.str());
    }
}

void Viewer::movePointer(int x, int y)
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

void Viewer::button(unsigned int number, bool press)
{
    if (x_.xwayland()) {
        // A button's own event carries the state from before it.
        sendEvent(press ? ButtonPress : ButtonRelease, number);
        const unsigned int mask = Button1Mask << (number - 1);
        heldState_ = press ? heldState_ | mask : heldState_ & ~mask;
        return;
    }
    XTestFakeButtonEvent(x_.display(), number, press ? True : False, CurrentTime);
    x_.sync();
}

void Viewer::key(const char* keysymName, bool press)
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
void Viewer::sendEvent(int type, unsigned int detail)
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
bool Viewer::pressIfPointerOver(unsigned int number)
{
    if (x_.xwayland()) {
        button(number, true);  // events go to the window itself
        return true;
    }
    XGrabServer(x_.display());
    const bool over = pointerOver();
    if (over) {
        XTestFakeButtonEvent(x_.display(), number, True, CurrentTime);
    }
    XUngrabServer(x_.display());
    x_.sync();
    return over;
}

// Two frames: the program may have been drawing the first as the input came.
// Under Xwayland events go to the window itself, and with no window manager
// the program's own requests take effect at once.
void Viewer::settle()
{
    if (x_.xwayland() || !x_.windowManagerRunning()) {
        return;
    }
    afterFrames(2);
    x_.waitForWindowManager();
}

// Whether the window is on the path from the root window down to the
// deepest one under the pointer: the pointer is over the drawing area, or a
// window the program made inside it, with nothing else above.
bool Viewer::pointerOver() const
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

void Viewer::tapKey(const char* keysymName, const std::vector<const char*>& modifiers)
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
// as a task bar asks; with none, the test gives it, as a user's click would.
// Under Xwayland keys go to the window itself.
void Viewer::focus(Seconds timeout)
{
    if (x_.xwayland()) {
        return;
    }
    Geometry g = geometry();
    movePointer(g.width / 2, g.height / 2);
    if (!x_.windowManagerRunning()) {
        XSetInputFocus(x_.display(), window_, RevertToPointerRoot, CurrentTime);
        x_.sync();
        return;
    }
    requestActivation();
    auto focused = [&] {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(x_.display(), &window, &revert);
        return window == window_;
    };
    if (!waitUntil(x_, focused, timeout)) {
        std::ostringstream s;
        s << "timed out after " << timeout.count()
          << " s waiting for the window manager to focus the window";
        throw std::runtime_error(s.str());
    }
}

void Viewer::requestSize(int width, int height)
{
    XResizeWindow(x_.display(), window_, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    x_.sync();
}

void Viewer::requestPlace(const Geometry& g)
{
    XMoveResizeWindow(x_.display(), window_, g.x, g.y, static_cast<unsigned int>(g.width),
                      static_cast<unsigned int>(g.height));
    x_.sync();
}

// Under a window manager the request goes to it, which closes the window its
// own way; on a bare server the test sends what a window manager would.
void Viewer::requestClose()
{
    if (!x_.windowManagerRunning()) {
        sendDeleteWindow();
        return;
    }
    sendMessage("_NET_CLOSE_WINDOW", CurrentTime, pagerSource, toWindowManager);
}

void Viewer::sendDeleteWindow()
{
    sendMessage("WM_PROTOCOLS", static_cast<long>(x_.atom("WM_DELETE_WINDOW")), CurrentTime,
                toWindow);
}

// As a user's window manager does it: an ICCCM request to iconify, and an
// EWMH request to make the window active again.
void Viewer::requestIconify()
{
    XIconifyWindow(x_.display(), window_, DefaultScreen(x_.display()));
    x_.sync();
}

void Viewer::requestRestore()
{
    requestActivation();
}

void Viewer::requestActivation()
{
    sendMessage("_NET_ACTIVE_WINDOW", pagerSource, CurrentTime, toWindowManager);
}

// A client message about the window: to the root window, where the window
// manager takes requests, or to the window itself.
void Viewer::sendMessage(const char* type, long first, long second, Recipient recipient)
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

// --- /proc ------------------------------------------------------------------

double cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long userTicks = 0;
    long systemTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            userTicks = std::stol(field);
        } else if (index == 15) {
            systemTicks = std::stol(field);
            break;
        }
    }
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " in the status of process " + std::to_string(pid));
}
