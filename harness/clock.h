// Time in the harness: every wait has a deadline on the steady clock.
#pragma once

#include <algorithm>
#include <chrono>

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

inline Clock::time_point deadlineAfter(Seconds timeout)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

inline int millisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}
