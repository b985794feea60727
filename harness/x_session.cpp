#include "x_session.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "server_folder.h"
#include "window_tree.h"
#include "x_connection.h"

#include <X11/Xutil.h>

namespace {

// The last lines of a log, for a start that failed.
std::string tailOf(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    std::string tail;
    for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) {
        tail += "\n  " + lines[i];
    }
    return tail;
}

std::string readAll(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

// "1280x1024x24" as its width and height.
std::pair<std::string, std::string> widthAndHeight(const std::string& screen)
{
    const auto x = screen.find('x');
    const auto second = screen.find('x', x + 1);
    return {screen.substr(0, x), screen.substr(x + 1, second - x - 1)};
}

// The displays, ":N", whose lock in /tmp names `process` or one it
// started: an X server's lock holds its process id, in text.
std::vector<std::string> displaysLockedBy(const Process& process)
{
    static const std::regex lockName(R"(\.X([0-9]+)-lock)");
    std::vector<std::string> displays;
    std::error_code unreadable;  // then it locks nothing of the process's
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", unreadable)) {
        const std::string name = entry.path().filename().string();
        std::smatch number;
        long pid = 0;
        if (std::regex_match(name, number, lockName) && std::ifstream(entry.path()) >> pid &&
            pid > 0 && process.holds(static_cast<pid_t>(pid))) {
            displays.push_back(":" + number[1].str());
        }
    }
    return displays;
}

// What a program that ended with this status said of why it cannot run
// here at all, in its own words: the shell's "not found" for a program
// missing (status 127), or its refusal of an option. Empty where it said
// neither.
std::string whyItCannotRun(int status, const std::string& log)
{
    constexpr int notFound = 127;
    static const std::regex refused(R"((unknown|unrecognized|unrecognised|invalid) option)",
                                    std::regex::icase);
    std::ifstream file(log);
    for (std::string line; status != 0 && std::getline(file, line);) {
        if ((status == notFound && line.find("not found") != std::string::npos) ||
            std::regex_search(line, refused)) {
            return line;
        }
    }
    return "";
}

}  // namespace

XSession::XSession(const DesktopRow& row, std::string dir, const std::string& screen,
                   Seconds timeout)
    : row_(row), dir_(std::move(dir)), timeout_(timeout), deadline_(deadlineAfter(timeout))
{
    std::filesystem::create_directories(dir_ + "/" + serverFolder::home);
    // In /tmp whatever TMPDIR says, as X's own sockets are: a socket's path
    // may not pass 108 bytes, and a compositor that a row runs as another
    // user (sway as nobody under root) must reach its folder in here.
    std::string runtime = serverFolder::runtimeFolder;
    if (mkdtemp(runtime.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the X server's sockets in /tmp");
    }
    runtime_ = runtime;
    std::ofstream(dir_ + "/" + serverFolder::runtime) << runtime_ << "\n";
    try {
        if (row.server == "Xvfb") {
            startXvfb(screen);
        } else {
            startServerCommand(row.server, screen);
        }
        noteTheServersFiles();
        if (!row.windowManager.empty()) {
            startWindowManager(row.windowManager);
        }
        waitUntilReady(row.ready);
    } catch (...) {
        end(stopTime());
        throw;
    }
}

XSession::~XSession()
{
    end(stopTime());
}

// The window manager first, while its server still answers; a server given
// the time removes its sockets and lock files itself, and what one killed
// leaves is removed here.
void XSession::end(Seconds grace)
{
    const auto deadline = deadlineAfter(grace);
    if (held_ != nullptr) {
        xcb_disconnect(held_);  // makes no round trip, answered or not
        held_ = nullptr;
    }
    if (windowManager_) {
        windowManager_->terminate(grace / 2);
        windowManager_.reset();
    }
    if (server_) {
        server_->terminate(timeLeft(deadline));
        server_.reset();
    }
    removeTheServersFiles();
    std::filesystem::remove_all(runtime_);
}

std::vector<int> XSession::endings() const
{
    std::vector<int> fds{server_->pidfd(), xcb_get_file_descriptor(held_)};
    if (windowManager_) {
        fds.push_back(windowManager_->pidfd());
    }
    return fds;
}

std::string XSession::whatEnded()
{
    if (!server_->running()) {
        const std::string program = row_.server.substr(0, row_.server.find(' '));
        return row_.name + "'s X server (" + program + ") " + server_->howItEnded();
    }
    if (windowManager_ && !windowManager_->running()) {
        return row_.name + "'s window manager " + windowManager_->howItEnded();
    }
    if (!connectionHeld()) {
        return row_.name + "'s X server (" + display_ + ") closed the session's own connection";
    }
    return "";
}

DisplayFiles displayFilesOf(const std::string& display)
{
    const std::string number = display.substr(1);
    return {"/tmp/.X11-unix/X" + number, "/tmp/.X" + number + "-lock"};
}

// Seen once the server has named its display, as its own: a server takes a
// display whose socket no running server holds. Seen again at the end, a
// file still the same is removed; one made since is another server's.
std::optional<XSession::ServerFile> XSession::seen(const std::string& path)
{
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    constexpr long long nanoseconds = 1000000000;
    return ServerFile{path, status.st_ino,
                      status.st_ctim.tv_sec * nanoseconds + status.st_ctim.tv_nsec};
}

// The display it named, and any other whose lock names the server or a
// process it started: a compositor may keep a display of its own beside the
// one its clients use, as mutter does for its services, and leave that
// display's files behind when it ends.
void XSession::noteTheServersFiles()
{
    displaysTaken_ = displaysLockedBy(*server_);
    if (std::find(displaysTaken_.begin(), displaysTaken_.end(), display_) == displaysTaken_.end()) {
        displaysTaken_.push_back(display_);
    }
    for (const std::string& locked : displaysTaken_) {
        const DisplayFiles files = displayFilesOf(locked);
        for (const std::string& path : {files.socket, files.lock}) {
            if (const std::optional<ServerFile> file = seen(path)) {
                serverFiles_.push_back(*file);
            }
        }
    }
}

void XSession::removeTheServersFiles() const
{
    for (const ServerFile& file : serverFiles_) {
        std::error_code ignored;  // what cannot be removed is not the session's
        if (seen(file.path) == file) {
            std::filesystem::remove(file.path, ignored);
        }
    }
}

// Its settings and caches in the session's folder, its sockets, its
// temporary files and the session bus where its row starts one, in the
// runtime folder, its output in NAME.log, and no accessibility bus to find.
Program XSession::inFolder(const std::string& name, const std::string& command) const
{
    const std::string home = dir_ + "/" + serverFolder::home;
    Program program{"/bin/sh", {"-c", command}, ""};
    program.environment = {"HOME=" + home,
                           "XDG_CONFIG_HOME=" + home + "/.config",
                           "XDG_CACHE_HOME=" + home + "/.cache",
                           "XDG_DATA_HOME=" + home + "/.local/share",
                           "XDG_RUNTIME_DIR=" + runtime_,
                           "TMPDIR=" + runtime_,
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_ + "/bus",
                           "NO_AT_BRIDGE=1"};
    program.logFile = dir_ + "/" + name + ".log";
    return program;
}

// Xvfb looks for a free display from :0 up, and wlroots' Xwayland only
// among :0 to :32, so a suite of many sessions would leave sway none: Xvfb
// is given a display picked at random above those, and another where a
// server already has it.
void XSession::startXvfb(const std::string& screen)
{
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> above(64, 32000);
    constexpr int tries = 20;
    for (int tried = 0; tried < tries; ++tried) {
        const int number = above(pick);
        if (std::filesystem::exists(displayFilesOf(":" + std::to_string(number)).lock)) {
            continue;
        }
        if (startXvfbAt(number, screen)) {
            display_ = ":" + std::to_string(number);
            return;
        }
        server_.reset();
    }
    fail("found no free display for Xvfb in " + std::to_string(tries) + " tries",
         dir_ + "/xvfb.log");
}

// Xvfb writes the display's number to the descriptor given to -displayfd
// once it takes connections: that is the signal waited for. One that ends
// first, as where another server has the display, reports false.
bool XSession::startXvfbAt(int number, const std::string& screen)
{
    int report[2];
    if (pipe(report) != 0) {
        throw std::runtime_error("pipe: cannot start Xvfb");
    }
    std::ostringstream command;
    command << "exec Xvfb :" << number << " -displayfd " << report[1] << " -screen 0 " << screen
            << " -nolisten tcp -noreset";
    try {
        server_ = std::make_unique<Process>(inFolder("xvfb", command.str()), "");
    } catch (...) {
        close(report[0]);
        close(report[1]);
        throw;
    }
    close(report[1]);
    std::string said;
    for (char c = 0; said.empty() || said.back() != '\n';) {
        pollfd fd{report[0], POLLIN, 0};
        const int ready = poll(&fd, 1, millisecondsLeft(deadline_));
        if (ready == 1 && read(report[0], &c, 1) != 1) {
            close(report[0]);
            return false;
        }
        if (ready != 1) {
            close(report[0]);
            fail("timed out waiting for Xvfb to report its display", dir_ + "/xvfb.log");
        }
        said += c;
    }
    close(report[0]);
    return true;
}

// A server such as weston's Xwayland names its display in its log.
void XSession::startServerCommand(const std::string& command, const std::string& screen)
{
    // Xwayland makes its socket there and fails if the folder is missing.
    // The folder is root's on most machines, and left as it is.
    const std::string sockets = "/tmp/.X11-unix";
    if (std::filesystem::create_directories(sockets)) {
        std::filesystem::permissions(
            sockets, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    }
    if (access(sockets.c_str(), W_OK) != 0) {
        fail("cannot start: its Xwayland makes its socket in " + sockets +
                 ", which this user may not write to; only root can change that",
             "");
    }
    Program program = inFolder(row_.name, command);
    const auto [width, height] = widthAndHeight(screen);
    program.environment.push_back("WIDTH=" + width);
    program.environment.push_back("HEIGHT=" + height);
    server_ = std::make_unique<Process>(program, "");
    const std::regex named("display (:[0-9]+)");
    for (std::smatch match;; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        const std::string log = readAll(program.logFile);
        if (std::regex_search(log, match, named)) {
            display_ = match[1];
            return;
        }
        if (!server_->running()) {
            failEnded(*server_, "ended waiting for it to name its X display in its log",
                      program.logFile);
        }
        if (Clock::now() >= deadline_) {
            fail("timed out waiting for it to name its X display in its log", program.logFile);
        }
    }
}

void XSession::startWindowManager(const std::string& command)
{
    windowManager_ = std::make_unique<Process>(inFolder(row_.name, command), display_);
}

namespace {

// Whether a press at the window's middle would reach it: the root's child
// there, input shapes heeded, is the window or the frame around it. A
// compositor's overlay covers the screen and takes every press until it lets
// them through, as enlightenment's does for seconds after it names its check
// window.
bool uppermostAtItsMiddle(const XConnection& x, Window window)
{
    XWindowAttributes attributes;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (XGetWindowAttributes(x.display(), window, &attributes) == 0 ||
        XTranslateCoordinates(x.display(), window, x.root(), attributes.width / 2,
                              attributes.height / 2, &rootX, &rootY, &child) == False ||
        XTranslateCoordinates(x.display(), x.root(), x.root(), rootX, rootY, &rootX, &rootY,
                              &child) == False) {
        return false;
    }
    return child == topLevelOf(x, window);
}

// Maps a window of its own in the middle of the screen, clear of any bar,
// and says whether the window manager shows it, with nothing above it,
// within two seconds, or the time left; openbox drops the map requests of
// windows that come while it is still starting, so a new one is tried until
// the deadline. Its place is the user's, as twm wants to place it by hand,
// holding the server, a window that does not say so.
bool showsANewWindow(XConnection& x, Clock::time_point deadline)
{
    constexpr int side = 64;
    const int screen = DefaultScreen(x.display());
    const int left = (DisplayWidth(x.display(), screen) - side) / 2;
    const int top = (DisplayHeight(x.display(), screen) - side) / 2;
    const Window probe = XCreateSimpleWindow(x.display(), x.root(), left, top, side, side, 0, 0, 0);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = left;
    hints.y = top;
    hints.width = side;
    hints.height = side;
    XSetWMNormalHints(x.display(), probe, &hints);
    XMapWindow(x.display(), probe);
    const auto shown = [&] {
        return mapState(x, probe) == IsViewable && uppermostAtItsMiddle(x, probe);
    };
    const bool ready = waitUntil(x, shown, std::min(scaled(Seconds(2)), timeLeft(deadline)));
    XDestroyWindow(x.display(), probe);
    x.sync();
    return ready;
}

}  // namespace

// Opened as soon as the server names its display, before any client of the
// tests' own: from then on the server has a client until the session ends.
void XSession::holdAConnection()
{
    held_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(held_) != 0) {
        fail("let the session in to hold a connection to " + display_,
             dir_ + "/" + (row_.server == "Xvfb" ? "xvfb" : row_.name) + ".log");
    }
}

// Whether the server still holds the session's connection, once the events
// it sent are read.
bool XSession::connectionHeld()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(held_)) {
        std::free(event);  // xcb allocates each event with malloc
    }
    return xcb_connection_has_error(held_) == 0;
}

void XSession::waitUntilReady(Ready ready)
{
    holdAConnection();
    if (ready == Ready::server) {
        XConnection x(display_);
        return;
    }
    Process& manager = windowManager_ ? *windowManager_ : *server_;
    const std::string log = dir_ + "/" + row_.name + ".log";
    XConnection x(display_);
    const auto awaited = [&](const std::string& what, const std::function<bool()>& done) {
        while (!done()) {
            if (!manager.running()) {
                failEnded(manager, "ended while waiting for " + what, log);
            }
            if (Clock::now() >= deadline_) {
                fail("timed out waiting for " + what, log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    awaited(row_.name + " to redirect the root window's children",
            [&] { return x.windowManagerRunning(); });
    if (ready == Ready::ewmh) {
        awaited(row_.name + " to name its check window (_NET_SUPPORTING_WM_CHECK)",
                [&] { return x.ewmhCheckWindowNamed(); });
    }
    awaited(row_.name + " to show a new window with nothing above it",
            [&] { return showsANewWindow(x, deadline_); });
}

void XSession::failEnded(Process& program, const std::string& what, const std::string& log) const
{
    const std::string why = whyItCannotRun(program.waitForExit(Seconds(0)), log);
    if (!why.empty()) {
        throw RowCannotStart("x-server: " + row_.name + " cannot start here: " + why);
    }
    fail(what, log);
}

void XSession::fail(const std::string& what, const std::string& log) const
{
    std::ostringstream s;
    s << "x-server: " << row_.name << " " << what << " (within " << timeout_.count() << " s); "
      << (std::filesystem::exists(log) ? log + " ends:" + tailOf(log) : "no log");
    throw std::runtime_error(s.str());
}
