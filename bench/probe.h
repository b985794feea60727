// What a benchmark measures of a running program, from outside it: frames
// drawn into its window (Damage events), and its CPU time and memory (/proc).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

// Counts every drawing that covers the whole window: one per buffer swap.
class FrameCounter {
public:
    FrameCounter(XConnection& x, Window window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // Counts the frames drawn during `duration`.
    long countFor(Seconds duration);

private:
    XConnection& x_;
    Window window_;
    Damage damage_;
};

// The benchmarks' arguments, each --name=value, as (--name, value) pairs.
std::vector<std::pair<std::string, std::string>> splitOptions(int argc, char** argv);

// Seconds of CPU the process has used, user and system, all its threads.
double cpuSeconds(pid_t pid);
// A field of /proc/PID/status in KiB, such as "VmRSS" or "VmHWM".
long statusKiB(pid_t pid, const std::string& field);
