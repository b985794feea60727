// Time in the harness: every wait has a deadline on the steady clock, and
// every wait's length is scaled for the machine it runs on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

// How many times longer than on an idle machine of two cores every wait
// lasts: TUMBLECUBE_TIME_SCALE, 1 unless set. CTest's timeouts are scaled by
// the same setting (tests/CMakeLists.txt), so that they still hold the waits.
inline double timeScale() noexcept
{
    const char* set = std::getenv("TUMBLECUBE_TIME_SCALE");
    if (set == nullptr || *set == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    const double scale = std::strtod(set, &end);
    if (*end != '\0' || !(scale > 0.0)) {
        // A setting no wait can follow: nothing the harness does would mean
        // anything, and it may be asked while a session ends.
        (void)std::fprintf(stderr, "TUMBLECUBE_TIME_SCALE is a number above 0, not \"%s\"\n", set);
        std::exit(2);
    }
    return scale;
}

// A wait of `base` on an idle machine of two cores, on this one.
inline Seconds scaled(Seconds base) noexcept
{
    return base * timeScale();
}

inline Clock::time_point deadlineAfter(Seconds timeout)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

inline Seconds timeLeft(Clock::time_point deadline)
{
    return std::max(Seconds(0), std::chrono::duration_cast<Seconds>(deadline - Clock::now()));
}

inline int millisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}
