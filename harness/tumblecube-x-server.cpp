// Starts or stops a private X server in one of the desktop environments of
// tests/desktops.conf, for the tests and the benchmarks (the run command
// with no display starts an Xvfb of its own, scripts/show.sh):
//   tumblecube-x-server start DIR [ENVIRONMENT]   (default: bare)
//   tumblecube-x-server stop DIR
// start returns once the environment is ready, leaving a keeper process that
// holds it (an XSession) until stop asks it through DIR/control. stop never
// signals a process by a number kept in a file, since pids are reused: it
// asks the keeper, waits on the lock the keeper holds for its life, and only
// if that runs out kills the processes that carry this session's mark in
// their environment. The screen is 1280x1024x24 unless X_SCREEN gives
// another. A start is ready within 40 s, or has failed and stopped what it
// began within 75 s; a stop is done within 20 s; each times
// TUMBLECUBE_TIME_SCALE, inside CTest's 90 s for a start and 60 s for a
// stop (tests/CMakeLists.txt). DIR keeps the
// display's name (DIR/display, and DIR/served, which the stop keeps, so that
// CI can tell this session's socket from others'), every display whose
// files the session took (DIR/taken), the environment's name and the logs.
// Should the X server or the window manager end before the stop, the keeper
// ends the rest and says what ended in DIR/ended: every later test on DIR
// fails saying so, and so does the stop.
// A row whose X server is another row's name, as the Windows build's rows
// are, runs on a session of that row. A row that cannot start here at all
// (RowCannotStart) says why in DIR/cannot-start and on standard output, and
// its start ends with status 77, which CTest counts as skipped; the tests
// on DIR report themselves skipped with that reason.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_rows.h"
#include "process.h"
#include "server_folder.h"
#include "x_session.h"

namespace {

constexpr const char* sessionMarkName = "TUMBLECUBE_X_SESSION";
constexpr int cannotStartStatus = 77;
constexpr const char* cannotStartReport = "cannot start ";

Seconds startTime()
{
    return scaled(Seconds(40));
}

// The time the keeper has to end its session, and a little for the stop's
// own work after it.
Seconds stopTime()
{
    return XSession::stopTime() + scaled(Seconds(5));
}

// The row whose X server and window manager a session of `name` starts:
// the row it runs on, where the file's reader says it runs on one.
const DesktopRow& sessionRow(const std::string& name)
{
    const DesktopRow& row = desktopRow(name);
    return row.runsOn.empty() ? row : desktopRow(row.runsOn);
}

std::string word(const std::string& path)
{
    std::ifstream file(path);
    std::string found;
    file >> found;
    return found;
}

// The keeper's lock lasts as long as it does.
int openLock(const std::string& dir)
{
    const std::string path = dir + "/" + serverFolder::lock;
    const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    return lock;
}

bool listenedOn(const std::string& socket)
{
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        if (line.size() >= socket.size() &&
            line.compare(line.size() - socket.size(), socket.size(), socket) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the process has ended, reaped or not: a zombie holds no files,
// and one whose parent has ended may wait long to be reaped.
bool hasEnded(pid_t pid)
{
    const char state = schedulingState(pid);
    return state == '\0' || state == 'Z' || state == 'X';
}

// The displays whose files the session took, a line each, or the one it
// named where the keeper wrote no more.
std::vector<std::string> displaysTaken(const std::string& dir)
{
    std::vector<std::string> displays;
    std::ifstream taken(dir + "/" + serverFolder::taken);
    for (std::string display; taken >> display;) {
        displays.push_back(display);
    }
    if (displays.empty()) {
        displays.push_back(word(dir + "/" + serverFolder::display));
    }
    return displays;
}

// What a server killed, or gone with its keeper, leaves: the sockets and
// locks of the session's displays, made since the session began, that no
// live server holds.
void removeWhatTheServerLeft(const std::string& dir)
{
    std::error_code noSession;
    const auto began =
        std::filesystem::last_write_time(dir + "/" + serverFolder::session, noSession);
    const auto madeSince = [&](const std::string& path) {
        std::error_code missing;
        const auto made = std::filesystem::last_write_time(path, missing);
        return !missing && !noSession && made >= began;
    };
    for (const std::string& display : displaysTaken(dir)) {
        if (display.size() < 2) {
            continue;
        }
        const auto [socket, lock] = displayFilesOf(display);
        std::error_code ignored;  // what cannot be removed is another's
        if (madeSince(socket) && !listenedOn(socket)) {
            std::filesystem::remove(socket, ignored);
        }
        const std::string holder = word(lock);
        if (madeSince(lock) && !holder.empty() && hasEnded(static_cast<pid_t>(std::stol(holder)))) {
            std::filesystem::remove(lock, ignored);
        }
    }
}

// Asks the keeper to end the session and waits until it has.
int stop(const std::string& dir)
{
    if (!std::filesystem::exists(dir + "/" + serverFolder::session)) {
        return 0;
    }
    const std::string control = dir + "/" + serverFolder::control;
    // Fails at once where no keeper reads it any more.
    const int asking = open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (asking >= 0) {
        [[maybe_unused]] const ssize_t written = write(asking, "stop\n", 5);
        close(asking);
    }
    const int lock = openLock(dir);
    const auto deadline = deadlineAfter(stopTime());
    bool ended = flock(lock, LOCK_EX | LOCK_NB) == 0;
    while (!ended && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = flock(lock, LOCK_EX | LOCK_NB) == 0;
    }
    close(lock);
    int status = 0;
    if (std::ifstream whatEnded(dir + "/" + serverFolder::ended); whatEnded) {
        std::string said;
        std::getline(whatEnded, said);
        std::cerr << said << "\n";
        status = 1;
    }
    const std::string mark =
        std::string(sessionMarkName) + "=" + word(dir + "/" + serverFolder::session);
    const std::vector<pid_t> left = processesWhoseEnvironmentHolds(mark);
    if (!ended || !left.empty()) {
        std::cerr << "x-server: the session in " << dir << (ended ? " left" : " outlived its stop:")
                  << " " << left.size() << " process(es) of its own, killed\n";
        for (const pid_t pid : left) {
            kill(pid, SIGKILL);
        }
        // Until each has closed its files, and so its server's socket.
        const auto gone = deadlineAfter(scaled(Seconds(5)));
        while ((!std::all_of(left.begin(), left.end(), hasEnded) ||
                !processesWhoseEnvironmentHolds(mark).empty()) &&
               Clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        status = 1;
    }
    removeWhatTheServerLeft(dir);
    const std::string runtime = word(dir + "/" + serverFolder::runtime);
    if (!runtime.empty()) {
        std::filesystem::remove_all(runtime);
    }
    for (const char* file : {serverFolder::display, serverFolder::taken, serverFolder::runtime,
                             serverFolder::control, serverFolder::session, serverFolder::ended}) {
        std::filesystem::remove(dir + "/" + file);
    }
    return status;
}

volatile std::sig_atomic_t stopAsked = 0;
void askToStop(int /*signal*/)
{
    stopAsked = 1;
}

// Waits until the keeper is asked to stop, or a part of the session ends:
// then what ended, and how.
std::string holdUntilStopped(XSession& session, int asked)
{
    const std::vector<int> endings = session.endings();
    std::vector<pollfd> fds{{asked, POLLIN, 0}};
    const auto watched = [](int ending) { return pollfd{ending, POLLIN, 0}; };
    std::transform(endings.begin(), endings.end(), std::back_inserter(fds), watched);
    while (stopAsked == 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // a signal, which sets stopAsked
        }
        if (std::string ended = session.whatEnded(); !ended.empty()) {
            return ended;
        }
        char c = 0;
        if ((fds[0].revents & POLLIN) != 0 && (read(asked, &c, 1) != 1 || c == '\n')) {
            break;
        }
    }
    return "";
}

// The keeper: starts the session, reports on `report`, then holds it until
// asked through DIR/control, or by SIGTERM or SIGINT, or until its X server
// or window manager ends.
int keep(const std::string& dir, const std::string& environment, int report)
{
    fcntl(report, F_SETFD, FD_CLOEXEC);  // what the keeper starts must not hold it open
    const int lock = openLock(dir);
    flock(lock, LOCK_EX);
    const std::string control = dir + "/" + serverFolder::control;
    std::filesystem::remove(control);
    mkfifo(control.c_str(), 0600);
    const int asked = open(control.c_str(), O_RDWR | O_CLOEXEC);
    struct sigaction action = {};
    action.sa_handler = askToStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const char* screen = std::getenv("X_SCREEN");
    int status = 0;
    try {
        XSession session(sessionRow(environment), dir, screen != nullptr ? screen : "1280x1024x24",
                         startTime());
        std::ofstream(dir + "/" + serverFolder::display) << session.display() << "\n";
        std::ofstream(dir + "/" + serverFolder::served) << session.display() << "\n";
        std::ofstream taken(dir + "/" + serverFolder::taken);
        for (const std::string& display : session.displaysTaken()) {
            taken << display << "\n";
        }
        taken.close();
        const std::string ready = "ready " + session.display() + "\n";
        [[maybe_unused]] const ssize_t written = write(report, ready.data(), ready.size());
        close(report);
        if (const std::string ended = holdUntilStopped(session, asked); !ended.empty()) {
            std::ofstream(dir + "/" + serverFolder::ended)
                << "x-server: " << ended << " while the session in " << dir << " ran\n";
            status = 1;
        }
    } catch (const RowCannotStart& e) {
        std::ofstream(dir + "/" + serverFolder::cannotStart) << e.what() << "\n";
        const std::string cannot = cannotStartReport + std::string(e.what()) + "\n";
        [[maybe_unused]] const ssize_t written = write(report, cannot.data(), cannot.size());
        status = 1;
    } catch (const std::exception& e) {
        const std::string failed = std::string(e.what()) + "\n";
        [[maybe_unused]] const ssize_t written = write(report, failed.data(), failed.size());
        status = 1;
    }
    close(asked);
    return status;
}

std::string newSessionMark()
{
    std::random_device random;
    std::ostringstream s;
    s << std::hex << random() << random() << random();
    return s.str();
}

// Starts the keeper in a session of its own, its output in DIR, marked so
// that stop can tell its processes from any other, and waits for its report.
int start(const std::string& self, const std::string& dir, const std::string& environment)
{
    // A row that names no session fails here, before anything starts.
    const std::string runs = sessionRow(environment).name;
    stop(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/" + serverFolder::cannotStart);
    std::ofstream(dir + "/" + serverFolder::environment) << runs << "\n";
    const std::string mark = newSessionMark();
    std::ofstream(dir + "/" + serverFolder::session) << mark << "\n";
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t keeper = fork();
    if (keeper == 0) {
        setsid();
        // The keeper outlives whoever started it: it holds none of their files open.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        const int log =
            open((dir + "/" + serverFolder::keeperLog).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0) {
            _exit(127);  // the start reports a keeper that ended without a word
        }
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        const int reportTo = dup(report[1]);  // without O_CLOEXEC: the keeper's
        setenv(sessionMarkName, mark.c_str(), 1);
        execl(self.c_str(), self.c_str(), "keep", dir.c_str(), environment.c_str(),
              std::to_string(reportTo).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    std::string said;
    const auto deadline = deadlineAfter(startTime() + stopTime());
    for (char c = 0;;) {
        pollfd fd{report[0], POLLIN, 0};
        if (poll(&fd, 1, millisecondsLeft(deadline)) != 1 || read(report[0], &c, 1) != 1) {
            break;
        }
        said += c;
    }
    close(report[0]);
    if (said.rfind(cannotStartReport, 0) == 0) {
        std::cout << said.substr(std::string(cannotStartReport).size());
        stop(dir);
        return cannotStartStatus;
    }
    if (said.rfind("ready ", 0) != 0) {
        std::cerr << (said.empty() ? "x-server: the keeper of " + environment +
                                         " ended or timed out without a word; see " + dir + "/" +
                                         serverFolder::keeperLog + "\n"
                                   : said);
        stop(dir);
        return 1;
    }
    std::cout << "x-server: " << said.substr(6, said.size() - 7) << " ready (" << environment
              << ")\n";
    return 0;
}

int usage()
{
    std::cerr << "usage: tumblecube-x-server start DIR [ENVIRONMENT] | stop DIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    try {
        if (args.size() >= 3 && args[1] == "start" && args.size() <= 4) {
            return start("/proc/self/exe", args[2], args.size() == 4 ? args[3] : "bare");
        }
        if (args.size() == 3 && args[1] == "stop") {
            return stop(args[2]);
        }
        if (args.size() == 5 && args[1] == "keep") {
            return keep(args[2], args[3], std::stoi(args[4]));
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return usage();
}
