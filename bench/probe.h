// What a benchmark measures of a running program's window from outside it:
// the frames drawn into it, as Damage events.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "program_window.h"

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

// The middle value, or the mean of the middle two: a moment of load on the
// machine moves it less than a mean. NaN when there are none.
double median(std::vector<double> values);

// The benchmarks' arguments, each --name=value, as (--name, value) pairs.
std::vector<std::pair<std::string, std::string>> splitOptions(int argc, char** argv);
