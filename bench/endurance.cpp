// A long run of the viewer: it spins, is dragged now and then and toggled
// with F1, while its resident memory and frame rate are sampled. Fails when
// memory grows by more than 1 MiB an hour or the frame rate falls by more
// than 10 % from the first minute to the last, counted against a fresh
// viewer measured right after, since the machine's own speed drifts too.
//   endurance --viewer=PATH [--minutes=10] [--sample=5] [--out=DIR]
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "x_session.h"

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

void drag(Viewer& viewer)
{
    viewer.movePointer(250, 250);
    viewer.button(1, true);
    for (int step = 1; step <= 10; ++step) {
        viewer.movePointer(250 + step * 9, 250 - step * 4);
        viewer.afterFrames(1);
    }
    viewer.button(1, false);
}

void toggleFullScreenTwice(XConnection& x, Viewer& viewer)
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
    viewer.waitForGeometry(
        [](const Geometry& g) {
            return g == Geometry{50, 50, 500, 500};
        },
        "the window back");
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

// The median, which a moment of load on the machine moves less than a mean.
double medianFps(const std::vector<Sample>& samples, double from, double to)
{
    std::vector<double> fps;
    for (const Sample& s : samples) {
        if (s.clean && s.seconds > from && s.seconds <= to) {
            fps.push_back(s.fps);
        }
    }
    if (fps.empty()) {
        return 0.0;
    }
    std::sort(fps.begin(), fps.end());
    return fps[fps.size() / 2];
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
        auto viewer = std::make_unique<Viewer>(x, program);
        auto counter = std::make_unique<FrameCounter>(x, viewer->window());
        auto sampleFps = [&] {
            return static_cast<double>(counter->countFor(Seconds(options.sampleSeconds))) /
                   options.sampleSeconds;
        };
        const int sampleCount =
            std::max(2, static_cast<int>(options.minutes * 60.0 / options.sampleSeconds));
        const int dragEvery = std::max(1, static_cast<int>(30.0 / options.sampleSeconds));
        const int toggleEvery = std::max(1, static_cast<int>(60.0 / options.sampleSeconds));

        std::vector<Sample> samples;
        std::ofstream csv(options.out + "/endurance.csv");
        csv << "seconds,rss_mib,fps,clean\n";
        for (int i = 1; i <= sampleCount; ++i) {
            bool clean = true;
            if (i % dragEvery == 0) {
                drag(*viewer);
                clean = false;
            }
            if (i % toggleEvery == 0) {
                toggleFullScreenTwice(x, *viewer);
                clean = false;
            }
            const double fps = sampleFps();
            const double rss = static_cast<double>(statusKiB(viewer->pid(), "VmRSS")) / 1024.0;
            const Sample sample{i * options.sampleSeconds, rss, fps, clean};
            samples.push_back(sample);
            csv << sample.seconds << "," << sample.rssMiB << "," << sample.fps << ","
                << sample.clean << "\n";
            if (!viewer->running()) {
                throw std::runtime_error("the viewer stopped after " +
                                         std::to_string(sample.seconds) + " s");
            }
        }

        // Memory once the first minute's allocations have settled.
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
        const double growth = slope(hours, rss);
        const double window = std::min(60.0, total / 3.0);
        const double firstFps = medianFps(samples, 0.0, window);
        const double lastFps = medianFps(samples, total - window, total);
        const double drift = firstFps > 0.0 ? (lastFps - firstFps) / firstFps * 100.0 : 0.0;

        // A fresh viewer, alone as the long-running one was, for as long as
        // its last window: how fast the machine is now.
        counter.reset();
        viewer.reset();
        viewer = std::make_unique<Viewer>(x, program);
        counter = std::make_unique<FrameCounter>(x, viewer->window());
        std::vector<Sample> fresh;
        const int freshCount = std::max(1, static_cast<int>(window / options.sampleSeconds));
        for (int i = 1; i <= freshCount; ++i) {
            fresh.push_back(Sample{i * options.sampleSeconds, 0.0, sampleFps(), true});
        }
        const double freshFps = medianFps(fresh, 0.0, window);
        const double ownDrift = freshFps > 0.0 ? (lastFps - freshFps) / freshFps * 100.0 : 0.0;
        const bool passed = growth <= maxGrowthMiBPerHour && ownDrift >= -maxFrameRateDropPercent;

        std::ostringstream summary;
        summary << std::fixed << std::setprecision(2) << "| figure | value | limit |\n"
                << "|---|---|---|\n"
                << "| length | " << total / 60.0 << " min | |\n"
                << "| resident memory, first and last sample | " << samples.front().rssMiB
                << " MiB, " << samples.back().rssMiB << " MiB | |\n"
                << "| memory growth after the first minute | " << growth << " MiB/h | "
                << maxGrowthMiBPerHour << " MiB/h |\n"
                << "| frame rate, first and last minute (medians) | " << firstFps << ", " << lastFps
                << " frames/s | |\n"
                << "| frame rate drift, first minute to last | " << drift << " % | |\n"
                << "| a fresh viewer right after | " << freshFps << " frames/s | |\n"
                << "| drift of the long run against the fresh viewer | " << ownDrift << " % | -"
                << maxFrameRateDropPercent << " % |\n"
                << "| result | " << (passed ? "passed" : "FAILED") << " | |\n";
        std::ofstream(options.out + "/endurance.md") << summary.str();
        std::cout << summary.str();
        return passed ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "endurance: " << error.what() << "\n";
        return 1;
    }
}
