// The X11 layer against a stand-in for freeglut whose main loop the test
// runs round by round: the size the program asks for on its way out of full
// screen is the size the window ends at, however many rounds freeglut takes
// to leave; and a layer that cannot reach the functions behind its own stops
// before the program's main, saying which.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "process.h"
#include "stand_in_freeglut.h"

namespace {

struct LeaveCase {
    const char* name = nullptr;
    // Rounds of the main loop that fire the timers before the one that
    // applies the window's changes.
    int timerRoundsFirst = 0;
    friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class LeavingFullScreen : public ::testing::TestWithParam<LeaveCase> {};

std::string describe(const standIn::Size& size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The user had made the window 300 x 300 before full screen; the program
// asks for 500 x 500 as it leaves, in a callback, as its F1 does.
TEST_P(LeavingFullScreen, EndsAtTheSizeTheProgramAsked)
{
    const standIn::Size resized{300, 300};
    const standIn::Size asked{500, 500};
    standIn::makeFullScreen(resized, {1024, 768});
    glutReshapeWindow(asked.width, asked.height);

    for (int round = 0; round < GetParam().timerRoundsFirst; ++round) {
        standIn::fireTheTimers();
    }
    standIn::applyTheWindowsChanges();
    ASSERT_FALSE(standIn::fullScreen());
    // The rounds after, until the layer sets no more timers.
    constexpr int rounds = 100;
    for (int round = 0; round < rounds && standIn::timersSet() > 0; ++round) {
        standIn::fireTheTimers();
        standIn::applyTheWindowsChanges();
    }
    EXPECT_EQ(standIn::timersSet(), 0) << "the layer still waits after " << rounds << " rounds";
    EXPECT_EQ(standIn::windowSize(), asked)
        << "the window ends at " << describe(standIn::windowSize()) << ", having asked "
        << standIn::sizesAsked().size() << " times";
}

INSTANTIATE_TEST_SUITE_P(Rounds, LeavingFullScreen,
                         ::testing::Values(LeaveCase{"changesAppliedBeforeAnyTimer", 0},
                                           LeaveCase{"oneRoundOfTimersFirst", 1},
                                           LeaveCase{"fiveRoundsOfTimersFirst", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
    const char* name = nullptr;
    const char* program = nullptr;
    const char* function = nullptr;
    friend void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }
};

class MissingDefinition : public ::testing::TestWithParam<MissingCase> {};

// A folder of the test's own, gone with everything in it when it ends.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = ::testing::TempDir() + "x11-layer-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in " + ::testing::TempDir());
        }
        path_ = pattern;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Each program is the layer linked without the library of one function, and
// says so from its main if it gets there.
TEST_P(MissingDefinition, StopsWithStatusOneNamingIt)
{
    const MissingCase& c = GetParam();
    const TemporaryFolder folder;
    Program program{c.program, {}, ""};
    program.logFile = folder.path() + "/output";
    int status = -1;
    {
        Process process(program, "");
        status = process.waitForExit(scaled(Seconds(10)));
    }
    std::ifstream log(program.logFile);
    const std::string output{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.function), std::string::npos)
        << "it does not name " << c.function << ": " << output;
    EXPECT_EQ(output.find("main ran"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, MissingDefinition,
    ::testing::Values(MissingCase{"noLibX11", LAYER_WITHOUT_LIBX11, "XMapWindow"},
                      MissingCase{"noFreeglut", LAYER_WITHOUT_FREEGLUT, "glutReshapeWindow"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
