// A long run of the viewer: it spins, is dragged now and then and toggled
// with F1, while its resident memory and frame rate are sampled. Fails when
// memory grows by more than 1 MiB an hour or the frame rate falls by more
// than 10 % from the first minute to the last, counted against a fresh
// viewer measured right after, since the machine's own speed drifts too.
//   endurance --viewer=PATH [--minutes=10] [--sample=5] [--out=DIR]
#include <algorithm>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "program_window.h"

namespace {

constexpr double maxGrowthMiBPerHour = 1.0;
constexpr double maxFrameRateDropPercent = 10.0;

struct Sample {
    double seconds;  // since the start, at the end of the sample
    double rssMiB;
    double fps;
    bool clean;  // no drag or toggle during it, so its frame rate counts
};

struct Options {
    std::string viewer;
    double minutes = 10.0;
    double sampleSeconds = 5.0;
    std::string out = ".";
};

Options parse(int argc, char** argv)
{
    Options options;
    for (const auto& [name, value] : splitOptions(argc, argv)) {
        if (name == "--viewer") {
            options.viewer = value;
        } else if (name == "--minutes") {
            options.minutes = std::stod(value);
        } else if (name == "--sample") {
            options.sampleSeconds = std::stod(value);
        } else if (name == "--out") {
            options.out = value;
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    if (options.viewer.empty()) {
        throw std::runtime_error("no --viewer given");
    }
    return options;
}

void drag(ProgramWindow& viewer)
{
    viewer.movePointer(250, 250);
    viewer.button(1, true);
    for (int step = 1; step <= 10; ++step) {
        viewer.movePointer(250 + step * 9, 250 - step * 4);
        viewer.afterFrames(1);
    }
    viewer.button(1, false);
}

void toggleFullScreenTwice(XConnection& x, ProgramWindow& viewer)
{
    viewer.focus();
    viewer.tapKey("F1");
    viewer.waitForGeometry(
        [&](const Geometry& g) {
            return g.width == x.screenWidth() && g.height == x.screenHeight();
        },
        "full screen");
    viewer.afterFrames(3);
    viewer.focus();
    viewer.tapKey("F1");
    const auto windowed = [](const Geometry& g) { return g == Geometry{50, 50, 500, 500}; };
    viewer.waitForGeometry(windowed, "the window back");
    viewer.afterFrames(3);
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const auto n = static_cast<double>(xs.size());
    const double meanX = std::accumulate(xs.begin(), xs.end(), 0.0) / n;
    const double meanY = std::accumulate(ys.begin(), ys.end(), 0.0) / n;
    double numerator = 0.0;
    double denominator = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        numerator += (xs[i] - meanX) * (ys[i] - meanY);
        denominator += (xs[i] - meanX) * (xs[i] - meanX);
    }
    return denominator > 0.0 ? numerator / denominator : 0.0;
}

// The median frame rate of the clean samples that end within (from, to].
double medianFps(const std::vector<Sample>& samples, double from, double to)
{
    std::vector<double> fps;
    for (const Sample& s : samples) {
        if (s.clean && s.seconds > from && s.seconds <= to) {
            fps.push_back(s.fps);
        }
    }
    return median(fps);
}

double framesPerSecond(FrameCounter& counter, double seconds)
{
    return static_cast<double>(counter.countFor(Seconds(seconds))) / seconds;
}

// The long run: a sample every `sampleSeconds`, with a drag every 30 s and a
// full-screen toggle every minute, each sample also written to `csv`.
std::vector<Sample> longRun(XConnection& x, ProgramWindow& viewer, const Options& options,
                            std::ostream& csv)
{
    FrameCounter counter(x, viewer.window());
    const int sampleCount =
        std::max(2, static_cast<int>(options.minutes * 60.0 / options.sampleSeconds));
    const int dragEvery = std::max(1, static_cast<int>(30.0 / options.sampleSeconds));
    const int toggleEvery = std::max(1, static_cast<int>(60.0 / options.sampleSeconds));
    std::vector<Sample> samples;
    csv << "seconds,rss_mib,fps,clean\n";
    for (int i = 1; i <= sampleCount; ++i) {
        bool clean = true;
        if (i % dragEvery == 0) {
            drag(viewer);
            clean = false;
        }
        if (i % toggleEvery == 0) {
            toggleFullScreenTwice(x, viewer);
            clean = false;
        }
        const double fps = framesPerSecond(counter, options.sampleSeconds);
        const double rss = static_cast<double>(statusKiB(viewer.pid(), "VmRSS")) / 1024.0;
        const Sample sample{i * options.sampleSeconds, rss, fps, clean};
        samples.push_back(sample);
        csv << sample.seconds << "," << sample.rssMiB << "," << sample.fps << "," << sample.clean
            << "\n";
        if (!viewer.running()) {
            throw std::runtime_error("the viewer stopped after " + std::to_string(sample.seconds) +
                                     " s");
        }
    }
    return samples;
}

// A fresh viewer, alone as the long-running one was, for `seconds`: how fast
// the machine is now.
double freshFrameRate(XConnection& x, const Program& program, double seconds, double sampleSeconds)
{
    ProgramWindow viewer(x, program);
    FrameCounter counter(x, viewer.window());
    std::vector<double> fps;
    for (int i = 0, n = std::max(1, static_cast<int>(seconds / sampleSeconds)); i < n; ++i) {
        fps.push_back(framesPerSecond(counter, sampleSeconds));
    }
    return median(fps);
}

struct Verdict {
    double minutes;
    double firstRssMiB, lastRssMiB;
    double growthMiBPerHour;
    double firstFps, lastFps, freshFps;
    double driftPercent;     // last minute against the first
    double ownDriftPercent;  // last minute against the fresh viewer
    bool passed;
};

// Memory growth once the first minute's allocations have settled, and the
// frame rates of the first and last minutes.
Verdict judge(const std::vector<Sample>& samples, const std::function<double(double)>& fresh)
{
    const double total = samples.back().seconds;
    const double settled = std::min(60.0, total / 5.0);
    std::vector<double> hours;
    std::vector<double> rss;
    for (const Sample& s : samples) {
        if (s.seconds > settled) {
            hours.push_back(s.seconds / 3600.0);
            rss.push_back(s.rssMiB);
        }
    }
    Verdict v{};
    v.minutes = total / 60.0;
    v.firstRssMiB = samples.front().rssMiB;
    v.lastRssMiB = samples.back().rssMiB;
    v.growthMiBPerHour = slope(hours, rss);
    const double window = std::min(60.0, total / 3.0);
    v.firstFps = medianFps(samples, 0.0, window);
    v.lastFps = medianFps(samples, total - window, total);
    v.freshFps = fresh(window);
    v.driftPercent = (v.lastFps - v.firstFps) / v.firstFps * 100.0;
    v.ownDriftPercent = (v.lastFps - v.freshFps) / v.freshFps * 100.0;
    // NaN, from a window with no clean sample, fails too.
    v.passed =
        v.growthMiBPerHour <= maxGrowthMiBPerHour && v.ownDriftPercent >= -maxFrameRateDropPercent;
    return v;
}

std::string summary(const Verdict& v)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << "| figure | value | limit |\n"
      << "|---|---|---|\n"
      << "| length | " << v.minutes << " min | |\n"
      << "| resident memory, first and last sample | " << v.firstRssMiB << " MiB, " << v.lastRssMiB
      << " MiB | |\n"
      << "| memory growth after the first minute | " << v.growthMiBPerHour << " MiB/h | "
      << maxGrowthMiBPerHour << " MiB/h |\n"
      << "| frame rate, first and last minute (medians) | " << v.firstFps << ", " << v.lastFps
      << " frames/s | |\n"
      << "| frame rate drift, first minute to last | " << v.driftPercent << " % | |\n"
      << "| a fresh viewer right after | " << v.freshFps << " frames/s | |\n"
      << "| drift of the long run against the fresh viewer | " << v.ownDriftPercent << " % | -"
      << maxFrameRateDropPercent << " % |\n"
      << "| result | " << (v.passed ? "passed" : "FAILED") << " | |\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parse(argc, argv);
        XConnection x;
        // glibc's dynamic mmap threshold keeps a freed full-screen buffer
        // (8 MiB) in the heap or not, by chance, so the resident size would
        // swing with each F1; a fixed threshold makes it follow the memory
        // in use. The binary is the one users run.
        const Program program{
            options.viewer, {}, "Tumblecube", true, {"MALLOC_MMAP_THRESHOLD_=131072"}};
        std::vector<Sample> samples;
        {
            ProgramWindow viewer(x, program);
            std::ofstream csv(options.out + "/endurance.csv");
            samples = longRun(x, viewer, options, csv);
        }
        const Verdict verdict = judge(samples, [&](double seconds) {
            return freshFrameRate(x, program, seconds, options.sampleSeconds);
        });
        const std::string text = summary(verdict);
        std::ofstream(options.out + "/endurance.md") << text;
        std::cout << text;
        return verdict.passed ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "endurance: " << error.what() << "\n";
        return 1;
    }
}
