// A test still running shortly before CTest's timeout would end it says
// where it stands, on standard error: the stack of the thread that runs it,
// with each frame's function and line. Every wait of the harness has a
// deadline, but a round trip to an X server that stops answering has none,
// and CTest's kill alone would leave nothing to read.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "clock.h"

namespace {

// Twenty seconds before the CTest timeout that tests/CMakeLists.txt gives
// each test, scaled as both are.
Seconds reportAfter()
{
    return scaled(Seconds(E2E_TEST_TIMEOUT_SECONDS - 20));
}

// The stack, taken by the thread that runs the test, in a signal handler.
std::array<void*, 64> frames;
std::atomic<int> framesTaken{-1};

void takeStack(int /*signal*/)
{
    framesTaken = backtrace(frames.data(), static_cast<int>(frames.size()));
}

// What addr2line makes of a return address, from the debugging information
// of the file it lies in: function, file and line, or "" where it finds none.
std::string functionAndLine(void* frame)
{
    Dl_info info{};
    if (dladdr(frame, &info) == 0) {
        return "";
    }
    const std::string file = info.dli_fname != nullptr && *info.dli_fname != '\0'
                                 ? info.dli_fname
                                 : "/proc/" + std::to_string(getpid()) + "/exe";
    std::ostringstream offset;
    offset << "0x" << std::hex
           << (reinterpret_cast<std::uintptr_t>(frame) -
               reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1);
    const std::string address = offset.str();
    std::array<int, 2> pipeEnds{};
    if (pipe(pipeEnds.data()) != 0) {
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::array<std::string, 6> words{"addr2line", "-C", "-f", "-i", "-e" + file, address};
    std::array<char*, 7> arguments{};
    std::transform(words.begin(), words.end(), arguments.begin(),
                   [](std::string& word) -> char* { return &word.front(); });
    pid_t pid = 0;
    const bool spawned =
        posix_spawnp(&pid, "addr2line", &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string found;
    std::array<char, 512> buffer{};
    while (spawned) {
        const ssize_t n = read(pipeEnds[0], buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        found.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    if (spawned) {
        waitpid(pid, nullptr, 0);
    }
    if (found.empty() || found.starts_with("??")) {
        return "";
    }
    std::replace(found.begin(), found.end(), '\n', ' ');
    return found;
}

// Each frame by its function and line, or where there is no debugging
// information, as the symbol table names it.
void printStack(int taken)
{
    char** symbols = backtrace_symbols(frames.data(), taken);
    for (int i = 0; i < taken; ++i) {
        std::string line = functionAndLine(frames[i]);
        if (line.empty()) {
            line = symbols != nullptr ? symbols[i] : "?";
        }
        std::cerr << "  #" << i << " " << line << "\n";
    }
    std::free(static_cast<void*>(symbols));
}

class StuckTestReport : public ::testing::EmptyTestEventListener {
public:
    StuckTestReport() : runner_(pthread_self())
    {
        backtrace(frames.data(), 1);  // loads what backtrace needs, outside a handler
        struct sigaction take = {};
        take.sa_handler = takeStack;
        take.sa_flags = SA_RESTART;  // the test goes on as it was
        sigemptyset(&take.sa_mask);
        sigaction(SIGUSR2, &take, nullptr);
    }

    ~StuckTestReport() override { disarm(); }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        disarm();
        ended_ = std::promise<void>();
        watch_ = std::thread([this, name = std::string(test.test_suite_name()) + "." + test.name(),
                              ended = ended_.get_future()] { watch(name, ended); });
    }

    void OnTestEnd(const ::testing::TestInfo& /*test*/) override { disarm(); }

private:
    void watch(const std::string& name, const std::future<void>& ended) const
    {
        if (ended.wait_for(reportAfter()) == std::future_status::ready) {
            return;
        }
        std::cerr << "\n"
                  << name << " has run for " << reportAfter().count()
                  << " s and still stands here:\n";
        framesTaken = -1;
        pthread_kill(runner_, SIGUSR2);
        const auto deadline = deadlineAfter(Seconds(5));
        while (framesTaken < 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (framesTaken < 0) {
            std::cerr << "  (its thread took no stack)\n";
            return;
        }
        printStack(framesTaken);
        std::cerr.flush();
    }

    void disarm()
    {
        if (watch_.joinable()) {
            ended_.set_value();
            watch_.join();
        }
    }

    pthread_t runner_;
    std::promise<void> ended_;
    std::thread watch_;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StuckTestReport);
    return RUN_ALL_TESTS();
}
