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
// another; each wait lasts X_SERVER_TIMEOUT seconds (default 30). DIR keeps
// the display's name (DIR/display), the environment's name and the logs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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

Seconds timeout()
{
    const char* set = std::getenv("X_SERVER_TIMEOUT");
    return Seconds(set != nullptr ? std::stod(set) : 30.0);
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
    const auto deadline = deadlineAfter(timeout() + Seconds(5));
    bool ended = flock(lock, LOCK_EX | LOCK_NB) == 0;
    while (!ended && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = flock(lock, LOCK_EX | LOCK_NB) == 0;
    }
    close(lock);
    int status = 0;
    const std::string mark =
        std::string(sessionMarkName) + "=" + word(dir + "/" + serverFolder::session);
    const std::vector<pid_t> left = processesWhoseEnvironmentHolds(mark);
    if (!ended || !left.empty()) {
        std::cerr << "x-server: the session in " << dir << (ended ? " left" : " outlived its stop:")
                  << " " << left.size() << " process(es) of its own, killed\n";
        for (const pid_t pid : left) {
            kill(pid, SIGKILL);
        }
        status = 1;
    }
    const std::string runtime = word(dir + "/" + serverFolder::runtime);
    if (!runtime.empty()) {
        std::filesystem::remove_all(runtime);
    }
    for (const char* file : {serverFolder::display, serverFolder::runtime, serverFolder::control,
                             serverFolder::session}) {
        std::filesystem::remove(dir + "/" + file);
    }
    return status;
}

volatile std::sig_atomic_t stopAsked = 0;
void askToStop(int /*signal*/)
{
    stopAsked = 1;
}

// The keeper: starts the session, reports on `report`, then holds it until
// asked through DIR/control, or by SIGTERM or SIGINT.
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
    try {
        const XSession session(desktopRow(environment), dir,
                               screen != nullptr ? screen : "1280x1024x24", timeout());
        std::ofstream(dir + "/" + serverFolder::display) << session.display() << "\n";
        const std::string ready = "ready " + session.display() + "\n";
        [[maybe_unused]] const ssize_t written = write(report, ready.data(), ready.size());
        close(report);
        char c = 0;
        while (stopAsked == 0 && read(asked, &c, 1) == 1 && c != '\n') {
        }
    } catch (const std::exception& e) {
        const std::string failed = std::string(e.what()) + "\n";
        [[maybe_unused]] const ssize_t written = write(report, failed.data(), failed.size());
        return 1;
    }
    return 0;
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
    desktopRow(environment);  // an unknown name fails here, before anything starts
    stop(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + serverFolder::environment) << environment << "\n";
    const std::string mark = newSessionMark();
    std::ofstream(dir + "/" + serverFolder::session) << mark << "\n";
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t keeper = fork();
    if (keeper == 0) {
        setsid();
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
    for (char c = 0; read(report[0], &c, 1) == 1;) {
        said += c;
    }
    close(report[0]);
    if (said.rfind("ready ", 0) != 0) {
        std::cerr << (said.empty() ? "x-server: the keeper ended without a word; see " + dir + "/" +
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
