/*
 * Counts a window's frames through the X Damage extension, and holds the small helpers the
 * benchmarks share for arguments and medians. A counter keeps one Damage object for its lifetime,
 * and each count first discards the events left from before. Raw rectangles report every drawing
 * separately, so nothing has to be subtracted between frames.
 */
#include "probe.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

FrameCounter::FrameCounter(XConnection& x, Window window)
    : x_(x),
      window_(window),
      damage_(XDamageCreate(x.display(), window, XDamageReportRawRectangles))
{
}

FrameCounter::~FrameCounter()
{
    XDamageDestroy(x_.display(), damage_);
}

long FrameCounter::countFor(Seconds duration)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(x_.display(), window_, &attributes);
    // Brings in the events the server has already sent, so that the loop below can drop them.
    XSync(x_.display(), False);
    // Drop what was drawn before.
    XEvent event;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &event) != 0) {
    }
    long frames = 0;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    while (true) {
        // Worked out anew for each event, so that unrelated events cannot prolong the count.
        Seconds left = end - std::chrono::steady_clock::now();
        if (left <= Seconds(0) || !x_.nextEvent(event, left)) {
            return frames;
        }
        if (event.type != x_.damageEventBase() + XDamageNotify) {
            continue;
        }
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // Partial drawings are skipped. The size was read at the start, so the window must keep it
        // while counting.
        if (damage.damage == damage_ && damage.area.width == attributes.width &&
            damage.area.height == attributes.height) {
            ++frames;
        }
    }
}

std::vector<std::pair<std::string, std::string>> splitOptions(int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        options.emplace_back(argument.substr(0, equals),
                             equals == std::string::npos ? "" : argument.substr(equals + 1));
    }
    return options;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
