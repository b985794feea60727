#include "process.h"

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
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

Program viewerProgram(const std::vector<std::string>& arguments)
{
    const char* path = std::getenv("TUMBLECUBE_BINARY");
    if (path == nullptr) {
        throw std::runtime_error("TUMBLECUBE_BINARY does not name the viewer binary");
    }
    const char* launcher = std::getenv("TUMBLECUBE_LAUNCHER");
    // A launcher set to the empty string counts as unset, and the viewer is then started directly.
    if (launcher == nullptr || *launcher == '\0') {
        return Program{path, arguments, "Tumblecube"};
    }
    // The launcher becomes the program and the viewer its first argument: launcher L, viewer V and
    // arguments {a, b} give L with {V, a, b}.
    std::vector<std::string> launched{path};
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    return Program{launcher, launched, "Tumblecube"};
}

// --- Process ---------------------------------------------------------------

namespace {

std::string variableName(const std::string& setting)
{
    // Without a '=' find() gives npos, and the whole string is the name.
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
        // The search covers entries added by this loop too, so of a name repeated in the harness's
        // environment only the first is kept.
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const std::string& set) { return variableName(set) == name; })) {
            entries.emplace_back(*entry);
        }
    }
    return entries;
}

// Every mark of this harness begins so; a number for each Process follows.
// The pid alone would not tell harnesses apart: one in a container or
// chroot of its own can have the same pid in its namespace, and a harness
// outside sees that one's processes in /proc too, and would kill them as its
// own. A random part, drawn once, sets this run apart.
std::string marksOfThisHarness()
{
    static const std::string ours = [] {
        std::random_device random;
        std::ostringstream s;
        s << "TUMBLECUBE_STARTED_BY=" << getpid() << "." << std::hex << random() << random() << ".";
        return s.str();
    }();
    return ours;
}

std::string newMark()
{
    // Counts over the life of the harness, so no two Process objects share a number: pid 12 gives
    // 12.1, then 12.2.
    static int started = 0;
    return marksOfThisHarness() + std::to_string(++started);
}

// The running processes whose environment holds an entry that `wanted`
// accepts. A process that has ended, or a zombie, shows no environment.
std::vector<pid_t> processesWhoseEnvironment(const std::function<bool(const std::string&)>& wanted)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the directories of processes have names made of digits alone.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end during the scan, or its environment be closed to this user; the stream
        // then yields nothing and the process is passed over.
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
    // One element more than there are words stays null and ends the list. The pointers hold only
    // while the strings are neither moved nor destroyed.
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
    // In front, the mark is the first entry of its name. One inherited from an outer harness stays
    // behind it, so that harness can still find the process.
    environment.insert(environment.begin(), mark_);
    // Both lists are built before the fork, so the child need not allocate memory between fork and
    // exec.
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
        // Saved first, as close() may overwrite errno.
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        // Dies with the harness, however the harness ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that ended before prctl took effect sends no death signal; the child then has
        // another parent and leaves by itself.
        if (getppid() != parent) {
            _exit(127);
        }
        if (program.quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        } else if (!program.outputFile.empty()) {
            // Standard error stays the harness's own here, unlike with a log file, which takes
            // both.
            const int output = open(program.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(output, 1);
        } else if (!program.logFile.empty()) {
            const int log = open(program.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
        }
        // execve does not search PATH, so the path must lead to the file itself.
        execve(program.path.c_str(), argv.data(), envp.data());
        const int execError = errno;
        // Should the report fail too, the parent sees status 127 instead.
        [[maybe_unused]] const ssize_t written = write(report[1], &execError, sizeof execError);
        // _exit skips the exit handlers and the stdio buffers copied from the harness, which would
        // otherwise be run and written twice.
        _exit(127);
    }
    // The parent's own write end must be closed before the read, or the read would never see the
    // end of the pipe after a successful exec.
    close(report[1]);
    int error = 0;
    // A successful exec gives end of file, so read returns 0; a failed one delivers a whole int
    // holding its errno.
    const bool execFailed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (execFailed) {
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot start " + program.path + ": " + std::strerror(error));
    }
    // The child has not been waited for yet, so its pid cannot have passed to another process. The
    // descriptor becomes readable when the process ends, which waitForExit() relies on.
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
        signal_ = SIGKILL;
        exitStatus_ = 128 + SIGKILL;
    }
    // Left running, they would hold the test's output open after it ends.
    // A process still there after the deadline is one SIGKILL cannot end,
    // and the harness's own checks report it.
    const auto marked = [&](const std::string& variable) { return variable == mark_; };
    const auto deadline = deadlineAfter(scaled(Seconds(10)));
    for (std::vector<pid_t> rest = processesWhoseEnvironment(marked);
         !rest.empty() && Clock::now() < deadline; rest = processesWhoseEnvironment(marked)) {
        for (const pid_t started : rest) {
            kill(started, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Process::terminate(Seconds grace)
{
    // Everything it started is asked, as a service manager stops a service:
    // a shell that runs a command passes no signal on to it.
    const auto marked = [&](const std::string& variable) { return variable == mark_; };
    if (running()) {
        kill(pid_, SIGTERM);
    }
    for (const pid_t started : processesWhoseEnvironment(marked)) {
        kill(started, SIGTERM);
    }
    const auto deadline = deadlineAfter(grace);
    // running() reaps the process when it ends in time and keeps its real status, such as 143 (128
    // + 15) when SIGTERM ended it.
    while ((running() || !processesWhoseEnvironment(marked).empty()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end();
}

std::vector<pid_t> processesWhoseEnvironmentHolds(const std::string& entry)
{
    return processesWhoseEnvironment(
        [&](const std::string& variable) { return variable == entry; });
}

std::vector<pid_t> processesStartedHere()
{
    const std::string ours = marksOfThisHarness();
    // rfind with position 0 can match only at the start, so this accepts any number after the dot.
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
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + signal_;
        return false;
    }
    return true;
}

std::string Process::howItEnded() const
{
    if (!exitStatus_) {
        return "still runs";
    }
    if (signal_ != 0) {
        return "was killed by signal " + std::to_string(signal_) + " (" + strsignal(signal_) + ")";
    }
    return "exited with status " + std::to_string(*exitStatus_);
}

bool Process::holds(pid_t candidate) const
{
    if (candidate == pid_) {
        return true;
    }
    const std::vector<pid_t> started = processesWhoseEnvironmentHolds(mark_);
    return std::find(started.begin(), started.end(), candidate) != started.end();
}

int Process::waitForExit(Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    while (running()) {
        const int left = millisecondsLeft(deadline);
        // Tested after running(), so even a timeout of zero notices a process that has already
        // ended.
        if (left == 0) {
            std::ostringstream s;
            s << "timed out after " << timeout.count() << " s waiting for process " << pid_
              << " to exit";
            throw std::runtime_error(s.str());
        }
        pollfd fd{pidfd_, POLLIN, 0};
        // Sleeps until the process ends or the time is up. The result is not needed, as the loop
        // asks running() again either way.
        poll(&fd, 1, left);
    }
    if (!exitStatus_) {
        throw std::logic_error("a process that has ended has no exit status");
    }
    return *exitStatus_;
}

std::string describeProcess(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string state;
    std::string line;
    for (std::ifstream status(proc + "/status"); std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) {
            // The search starts past the six characters of "State:", so "State:", a tab and "S
            // (sleeping)" give "S (sleeping)".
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
    // The kernel writes 0 for a process that is not waiting inside it.
    if (!waitingIn.empty() && waitingIn != "0") {
        s << " in " << waitingIn;
    }
    s << ", after " << cpuSeconds(pid) << " s of CPU";
    return s.str();
}

// --- /proc ------------------------------------------------------------------

char schedulingState(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // After the command name, which is in parentheses and may hold spaces.
    const auto name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '\0';
}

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
    // The first field after the name is the third of the line, the state; the 14th and 15th are
    // user and system time in clock ticks.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            userTicks = std::stol(field);
        } else if (index == 15) {
            systemTicks = std::stol(field);
            break;
        }
    }
    // At 100 ticks a second, 200 user and 50 system ticks make 2.5 s.
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // The colon makes the whole name match, not just the start of a longer one.
        if (line.rfind(field + ":", 0) == 0) {
            // stol skips the blanks before the number and stops at the unit after it, so "5120 kB"
            // gives 5120.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    // Reached when the process is gone as well as when its status lacks the field, as kernel
    // threads lack the memory fields.
    throw std::runtime_error("no " + field + " in the status of process " + std::to_string(pid));
}
