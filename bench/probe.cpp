#include "probe.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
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
    XSync(x_.display(), False);
    // Drop what was drawn before.
    XEvent event;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &event) != 0) {
    }
    long frames = 0;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    while (true) {
        Seconds left = end - std::chrono::steady_clock::now();
        if (left <= Seconds(0) || !x_.nextEvent(event, left)) {
            return frames;
        }
        if (event.type != x_.damageEventBase() + XDamageNotify) {
            continue;
        }
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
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
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            userTicks = std::stol(field);
        } else if (index == 15) {
            systemTicks = std::stol(field);
            break;
        }
    }
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " in the status of process " + std::to_string(pid));
}
