// A short session of the viewer under valgrind's memcheck: it spins, is
// dragged, goes full screen and back, and quits with Escape. Every step waits
// with a deadline; a missed one, or an exit status other than Escape's 1,
// fails the session. bench/run.sh memcheck judges the log.
//   memcheck_session --viewer=PATH --log=FILE
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "probe.h"
#include "program_window.h"

namespace {

// Everything takes tens of times longer under memcheck.
constexpr Seconds patience{120};

Program underMemcheck(const std::string& viewer, const std::string& log)
{
    return Program{"/usr/bin/valgrind",
                   {"--tool=memcheck", "--leak-check=full", "--track-origins=yes",
                    "--num-callers=30", "--log-file=" + log, viewer},
                   "Tumblecube",
                   true,
                   {},
                   Seconds(300)};
}

void session(XConnection& x, ProgramWindow& viewer)
{
    std::this_thread::sleep_for(Seconds(5));  // spin a while
    viewer.movePointer(250, 250);
    viewer.button(1, true);
    viewer.movePointer(320, 300);
    viewer.nextFrame(patience);
    viewer.movePointer(200, 180);
    viewer.nextFrame(patience);
    viewer.button(1, false);

    viewer.focus();
    viewer.tapKey("F1");
    viewer.waitForGeometry(
        [&](const Geometry& g) {
            return g.width == x.screenWidth() && g.height == x.screenHeight();
        },
        "full screen", patience);
    viewer.nextFrame(patience);
    viewer.focus();
    viewer.tapKey("F1");
    const auto windowed = [](const Geometry& g) { return g == Geometry{50, 50, 500, 500}; };
    viewer.waitForGeometry(windowed, "the window back", patience);
    viewer.nextFrame(patience);

    viewer.focus();
    viewer.tapKey("Escape");
    const int status = viewer.waitForExit(patience);
    if (status != 1) {
        throw std::runtime_error("the viewer exited with " + std::to_string(status) +
                                 " after Escape, not 1");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::string viewerPath;
        std::string log;
        for (const auto& [name, value] : splitOptions(argc, argv)) {
            if (name == "--viewer") {
                viewerPath = value;
            } else if (name == "--log") {
                log = value;
            } else {
                throw std::runtime_error("unknown option " + name);
            }
        }
        if (viewerPath.empty() || log.empty()) {
            throw std::runtime_error("usage: memcheck_session --viewer=PATH --log=FILE");
        }
        XConnection x;
        ProgramWindow viewer(x, underMemcheck(viewerPath, log));
        session(x, viewer);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "memcheck_session: " << error.what() << "\n";
        return 1;
    }
}
