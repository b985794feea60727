// A program the harness starts: how it is started, its life as a process,
// and what /proc says of it. It knows nothing of X but the display name it
// hands the program. A program that cannot start throws std::runtime_error.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "clock.h"

// A program that opens one window, and how to find that window. The members
// set to {} may be left out of a braced initialiser without a warning from
// g++; clang-tidy 21 calls those initialisers redundant.
// NOLINTBEGIN(readability-redundant-member-init)
struct Program {
    std::string path;
    std::vector<std::string> arguments;
    std::string title;
    bool quiet = false;                           // its standard output and error go to /dev/null
    std::vector<std::string> environment = {};    // NAME=value, over the harness's own
    Seconds windowTimeout = scaled(Seconds(30));  // for its window to show and draw
    std::string outputFile = {};                  // unless quiet, its standard output goes here
    std::string logFile = {};  // unless quiet or outputFile, its output and errors go here
};
// NOLINTEND(readability-redundant-member-init)

// The viewer under test, named by TUMBLECUBE_BINARY, and started through
// TUMBLECUBE_LAUNCHER when that names a program, as Wine runs the Windows
// build.
Program viewerProgram(const std::vector<std::string>& arguments = {});

// A started program, killed and reaped when this ends unless it has exited.
// What it started goes with it, however it left the program's session, as
// Wine's server and services do: each process carries the program's mark in
// its environment.
class Process {
public:
    explicit Process(const Program& program, const std::string& display);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    bool running();
    // The exit status, or 128 + the signal that ended it.
    int waitForExit(Seconds timeout);
    // How it ended, once it has: "exited with status 1", "was killed by
    // signal 9 (Killed)".
    std::string howItEnded() const;
    // Whether this process, or one it started, is `candidate`.
    bool holds(pid_t candidate) const;
    // Kills the process unless it has exited, and reaps it; then kills
    // whatever it started that still runs.
    void end();
    // Asks the process and all it started to end (SIGTERM), as a server
    // cleans up after itself then, and ends what is left once they have, or
    // after `grace`.
    void terminate(Seconds grace);

private:
    std::string mark_;  // NAME=value, in the environment of all it starts
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitStatus_;
    int signal_ = 0;  // the signal that ended it, if one did
};

// The running processes that carry the mark of a Process of this harness:
// after every Process has ended, none.
std::vector<pid_t> processesStartedHere();

// The running processes with this entry, NAME=VALUE, in their environment.
std::vector<pid_t> processesWhoseEnvironmentHolds(const std::string& entry);

// What a process is doing, for a wait that ran out: its state, where it
// waits and the CPU it has used, or that it has been reaped.
std::string describeProcess(pid_t pid);

// The process's scheduling state, as /proc shows it: 'R' running or ready
// to run, 'S' asleep waiting for something, and so on; 0 once reaped.
// What it waits for is its own doing; the machine's load only makes a
// runnable process wait longer in 'R'.
char schedulingState(pid_t pid);

// Seconds of CPU a process has used, user and system, all its threads.
double cpuSeconds(pid_t pid);
// A field of /proc/PID/status in KiB, such as "VmRSS" or "VmHWM".
long statusKiB(pid_t pid, const std::string& field);
