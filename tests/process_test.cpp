// The harness's processes: ending one ends nothing that another harness
// started, though that harness runs in a pid namespace of its own (a
// container, a chroot) where its pid is this one's, and this one sees its
// processes in /proc. The twin harness is this binary again, run with
// --twin COUNT.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.h"

namespace {

Program sleeper()
{
    return Program{"/bin/sleep", {"60"}, "", true};
}

// The harness's mark in a process's environment, or "" when it has none.
std::string markOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string variable; std::getline(file, variable, '\0');) {
        if (variable.rfind("TUMBLECUBE_STARTED_BY=", 0) == 0) {
            return variable;
        }
    }
    return "";
}

// The twin: starts as many programs as the test has, ends all but the last,
// says so, and once the test closes its input says whether that last one
// still runs.
int runTwin(int count)
{
    for (int i = 1; i < count; ++i) {
        const Process ended(sleeper(), ":0");
    }
    Process last(sleeper(), ":0");
    std::cout << "pid " << getpid() << "\n" << std::flush;  // the parent waits for the line
    std::string line;
    std::getline(std::cin, line);
    std::cout << (last.running() ? "alive" : "killed") << "\n" << std::flush;
    return 0;
}

// A child process with its input and output on pipes, killed and reaped at
// the end whatever happened.
class Child {
public:
    explicit Child(std::vector<std::string> words)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<char*> argv(words.size() + 1, nullptr);
        // execv takes the words as char*, which only a string that is not const gives.
        std::transform(words.begin(), words.end(), argv.begin(),
                       // cppcheck-suppress constParameterReference
                       [](std::string& word) { return word.data(); });
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Child()
    {
        closeInput();
        close(output_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void closeInput()
    {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // The next line it writes, or "" if it writes none before the deadline.
    std::string line(Seconds timeout)
    {
        const auto deadline = deadlineAfter(timeout);
        std::string text;
        char c = 0;
        while (true) {
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, millisecondsLeft(deadline)) <= 0 || read(output_, &c, 1) != 1) {
                return "";
            }
            if (c == '\n') {
                return text;
            }
            text += c;
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

std::string self()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(Process, EndingOneSparesAnotherHarnessesProgramOfTheSamePidAndCount)
{
    Process ours(sleeper(), ":0");
    const std::string mark = markOf(ours.pid());
    ASSERT_FALSE(mark.empty()) << "the program carries no mark";
    const int count = std::stoi(mark.substr(mark.rfind('.') + 1));

    // The twin in a pid namespace of its own, where the pid it is given is
    // this harness's: the next one after ns_last_pid. A command the shell
    // runs in the background reads /dev/null unless told otherwise, and the
    // twin reads the test's word to go on.
    const std::string thisPid = std::to_string(getpid());
    const std::string start = "echo $((" + thisPid + " - 1)) >/proc/sys/kernel/ns_last_pid; " +
                              "exec 3<&0; \"" + self() + "\" --twin " + std::to_string(count) +
                              " <&3 3<&- & wait";
    // ns_last_pid is the writer's own namespace's, so /proc need not be
    // mounted afresh, which a chroot would refuse; nor does root need a user
    // namespace, which a chroot refuses too. Anyone else does.
    std::vector<std::string> unshare{"unshare", "--pid", "--fork", "--kill-child",
                                     "/bin/sh", "-c",    start};
    if (geteuid() != 0) {
        unshare.insert(unshare.begin() + 1, {"--user", "--map-root-user"});
    }
    Child twin(unshare);
    const std::string said = twin.line(scaled(Seconds(10)));
    if (said != "pid " + thisPid) {
        GTEST_SKIP() << "could not start a twin harness with this pid, " << thisPid
                     << ", in a pid namespace of its own (unshare's error, if any, is above); "
                     << "it said \"" << said << "\"";
    }

    ours.end();
    twin.closeInput();
    EXPECT_EQ(twin.line(scaled(Seconds(10))), "alive")
        << "ending this harness's program killed the twin's, which had the same pid and count";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--twin") {
        return runTwin(std::stoi(argv[2]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
