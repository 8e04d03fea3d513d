#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace velmo::testkit {

// A program a test starts and ends: standard input from /dev/null (or a given descriptor), its
// complaints into a log file that the test shows when something goes wrong, and optionally a pipe from
// which the test reads the first line the program writes. Stopped and waited for at the end.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // the program's absolute path first
        // Set on top of this process's environment.
        std::map<std::string, std::string> environment;
        // The descriptor the child reads as standard input; -1: /dev/null.
        int input = -1;
        // Standard error goes here, and standard output too unless the line pipe takes it; empty: both
        // are this process's.
        std::filesystem::path log;
        // The child's descriptor that writes into the line pipe (the program is told its number, or it
        // is standard output); -1: no pipe.
        int lineDescriptor = -1;
        // Sent at the end when the child still runs.
        int stopSignal = SIGKILL;
    };

    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Empty when the child started, else why it did not.
    const std::string& startProblem() const { return startProblem_; }
    bool running() const { return pid_ > 0; }
    // The child's process identifier while it runs, else -1.
    pid_t pid() const { return pid_; }

    // The first line the child writes into the pipe, without its newline, or nothing when the pipe
    // closes or the real-time limit passes first. The pipe is closed afterwards.
    std::string readLineWithin(std::chrono::milliseconds limit);
    // What the child has written to its log so far.
    std::string logText() const;

    // The child's exit status, or -1 when it did not exit normally within the real-time limit (it is
    // then killed).
    int waitForExit(std::chrono::milliseconds limit);
    // Sends the signal unless the child has ended already, and waits for it.
    void stop(int signal);

private:
    std::filesystem::path log_;
    int stopSignal_;
    pid_t pid_ = -1;
    int lineFd_ = -1;
    std::string startProblem_;
};

}  // namespace velmo::testkit
