// Frame rate, time to the first frame, peak memory and CPU per frame of the
// viewer beside two floors and glxgears, each measured from outside in runs
// that take turns, in a window of 500x500 and across the whole screen. The
// floors: a window that is only cleared, and the viewer's own scene drawn
// from a display list.
//   frame_rate --viewer=PATH --floor=PATH --cube-floor=PATH --gears=PATH
//              [--runs=N] [--seconds=S] [--out=DIR]
#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "program_window.h"

namespace {

// One measurement of one program. The size is text such as 500x500 and, with the program's name,
// is the key by which runs are later grouped.
struct Run {
    std::string program;
    std::string size;
    double fps = 0.0;
    double firstFrameMs = 0.0;
    double peakMiB = 0.0;
    double cpuMsPerFrame = 0.0;
};

struct Options {
    std::map<std::string, Program> programs;
    // The turns and the reports follow this list, because a map would iterate in alphabetical
    // order and put the viewer last.
    std::vector<std::string> order;
    int runs = 5;
    double seconds = 5.0;
    std::string out = ".";
};

// An option given twice keeps its last value. A number that cannot be read makes std::stoi or
// std::stod throw, which main reports like the errors thrown here.
Options parse(int argc, char** argv)
{
    Options options;
    for (const auto& [name, value] : splitOptions(argc, argv)) {
        if (name == "--viewer") {
            options.programs["tumblecube"] = Program{value, {}, "Tumblecube", true};
        } else if (name == "--floor") {
            options.programs["floor"] = Program{value, {}, "Floor", true};
        } else if (name == "--cube-floor") {
            options.programs["cube floor"] = Program{value, {}, "Cube floor", true};
        } else if (name == "--gears") {
            // glxgears takes its geometry as an argument: the size and position at which the
            // floors open, so that it has as many pixels to fill.
            options.programs["glxgears"] =
                Program{value, {"-geometry", "500x500+50+50"}, "glxgears", true};
        } else if (name == "--runs") {
            options.runs = std::stoi(value);
        } else if (name == "--seconds") {
            options.seconds = std::stod(value);
        } else if (name == "--out") {
            options.out = value;
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    // This list sets the order of turns, table rows and chart columns. All four programs are
    // required, so that each round compares the same set.
    for (const char* name : {"tumblecube", "cube floor", "floor", "glxgears"}) {
        if (options.programs.count(name) == 0) {
            throw std::runtime_error(std::string("no path given for ") + name);
        }
        options.order.emplace_back(name);
    }
    return options;
}

// Measures one program in a window made for this call alone, so time to first frame and peak
// memory belong to this run. The order matters: resize, wait, warm up, and only then read the CPU
// time and count.
Run measure(XConnection& x, const std::string& name, const Program& program, bool fullScreen,
            double seconds)
{
    ProgramWindow viewer(x, program);
    if (fullScreen) {
        // The same for every program: as a window manager would, without
        // asking the program.
        XMoveResizeWindow(x.display(), viewer.window(), 0, 0,
                          static_cast<unsigned int>(x.screenWidth()),
                          static_cast<unsigned int>(x.screenHeight()));
        // The resize request is only queued, and the server carries it out later. Counting before
        // the new size is reached would mix frames of both sizes, and countFor reads the window's
        // size just once, at its start.
        viewer.waitForGeometry(
            [&](const Geometry& g) {
                return g.width == x.screenWidth() && g.height == x.screenHeight();
            },
            "the whole screen");
    }
    FrameCounter counter(x, viewer.window());
    counter.countFor(Seconds(1.0));  // warm up
    // Read after the warm-up, so that the CPU time spent on starting and resizing stays out of the
    // cost per frame.
    const double cpuBefore = cpuSeconds(viewer.pid());
    const long frames = counter.countFor(Seconds(seconds));
    const double cpu = cpuSeconds(viewer.pid()) - cpuBefore;
    // The label comes from the window as it is after counting, not from what was asked for, so a
    // run is filed under the size it really had.
    const Geometry g = viewer.geometry();
    // With 3000 frames in 5 s and 1.5 s of CPU time, this gives 600 frames/s and 0.5 ms per frame.
    // No frames give 0 ms instead of a division by zero. VmHWM is the process's high-water mark,
    // so a full-screen run's peak also covers its start in the small window.
    return Run{name,
               std::to_string(g.width) + "x" + std::to_string(g.height),
               static_cast<double>(frames) / seconds,
               viewer.firstFrameAfter().count() * 1000.0,
               static_cast<double>(statusKiB(viewer.pid(), "VmHWM")) / 1024.0,
               frames > 0 ? cpu * 1000.0 / static_cast<double>(frames) : 0.0};
}

struct Spread {
    double median, min, max;
};

// Needs at least one value: for an empty range min_element and max_element return the end
// iterator, which must not be dereferenced.
Spread spread(const std::vector<double>& values)
{
    return Spread{median(values), *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end())};
}

// A median of 59.94 between 58.2 and 61.7 becomes "59.9 (58.2–61.7)" at precision 1.
std::string format(const Spread& s, int precision)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision) << s.median << " (" << s.min << "–" << s.max
         << ")";
    return text.str();
}

// One figure of every run of a program at a size.
using Figure = double Run::*;
// The pointer to member picks the field, so one filter serves all the columns. The values keep the
// order of the runs, and there are none when no run matches.
std::vector<double> figures(const std::vector<Run>& runs, const std::string& program,
                            const std::string& size, Figure figure)
{
    std::vector<double> values;
    for (const Run& r : runs) {
        if (r.program == program && r.size == size) {
            values.push_back(r.*figure);
        }
    }
    return values;
}

void writeCsv(const std::string& path, const std::vector<Run>& runs)
{
    std::ofstream csv(path);
    csv << "program,size,fps,first_frame_ms,peak_rss_mib,cpu_ms_per_frame\n";
    for (const Run& r : runs) {
        // The name is quoted for its space, as in "cube floor". Quotes inside a name are not
        // escaped, which the fixed names of parse do not need.
        csv << '"' << r.program << "\"," << r.size << "," << r.fps << "," << r.firstFrameMs << ","
            << r.peakMiB << "," << r.cpuMsPerFrame << "\n";
    }
}

// Median frame rates, a row for each size and a column for each program, for
// gnuplot.
void writeChartData(const std::string& path, const Options& options, const std::vector<Run>& runs,
                    const std::vector<std::string>& sizes)
{
    std::ofstream chart(path);
    chart << "size";
    for (const std::string& name : options.order) {
        // Quoted so that gnuplot reads a name with a space as one column heading.
        chart << " \"" << name << '"';
    }
    chart << "\n";
    for (const std::string& size : sizes) {
        chart << size;
        for (const std::string& name : options.order) {
            // A program without a run at this size gets median's NaN, which still fills its column
            // and keeps the later ones in place.
            chart << " " << median(figures(runs, name, size, &Run::fps));
        }
        chart << "\n";
    }
}

// Builds a Markdown table, grouped by size so that the programs stand under each other. CPU time
// gets three decimals because at 600 frames/s a whole frame lasts only 1.67 ms.
std::string table(const Options& options, const std::vector<Run>& runs,
                  const std::vector<std::string>& sizes)
{
    std::ostringstream table;
    table << "| program | window | frames/s | first frame (ms) | peak RSS (MiB) | CPU ms/frame |\n"
          << "|---|---|---|---|---|---|\n";
    for (const std::string& size : sizes) {
        for (const std::string& name : options.order) {
            table << "| " << name << " | " << size << " | "
                  << format(spread(figures(runs, name, size, &Run::fps)), 0) << " | "
                  << format(spread(figures(runs, name, size, &Run::firstFrameMs)), 0) << " | "
                  << format(spread(figures(runs, name, size, &Run::peakMiB)), 1) << " | "
                  << format(spread(figures(runs, name, size, &Run::cpuMsPerFrame)), 3) << " |\n";
        }
    }
    return table.str();
}

void report(const Options& options, const std::vector<Run>& runs,
            const std::vector<std::string>& sizes)
{
    writeCsv(options.out + "/frame_rate.csv", runs);
    writeChartData(options.out + "/frame_rate.dat", options, runs, sizes);
    const std::string summary = table(options, runs, sizes);
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(options.out + "/frame_rate.md")
        << "Median (min–max) of " << options.runs << " runs of " << options.seconds
        << " s each, taking turns.\n\n"
        << summary;
    std::cout << summary;
}

}  // namespace

// Rounds are the outer loop and programs the inner one, so a slow spell of the machine falls on
// all programs rather than on all runs of one. The defaults make 5 x 2 x 4 = 40 measurements of
// about 6 s each with the warm-up, so at least four minutes.
int main(int argc, char** argv)
{
    try {
        const Options options = parse(argc, argv);
        XConnection x;
        std::vector<Run> runs;
        std::vector<std::string> sizes;
        for (int round = 0; round < options.runs; ++round) {
            for (bool fullScreen : {false, true}) {
                for (const std::string& name : options.order) {
                    Run run =
                        measure(x, name, options.programs.at(name), fullScreen, options.seconds);
                    std::cerr << "run " << round + 1 << "/" << options.runs << ": " << name << " "
                              << run.size << " " << std::fixed << std::setprecision(0) << run.fps
                              << " frames/s\n";
                    // Sizes are collected as they first occur, each once, which gives the reports
                    // their row order without assuming the screen's size.
                    if (std::find(sizes.begin(), sizes.end(), run.size) == sizes.end()) {
                        sizes.push_back(run.size);
                    }
                    runs.push_back(run);
                }
            }
        }
        report(options, runs, sizes);
    } catch (const std::exception& error) {
        // An error in any run ends here before report is reached, so the results of earlier rounds
        // are not written.
        std::cerr << "frame_rate: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
