/*
 * Starts a program with posix_spawn, reads its first line through a pipe and makes sure it is
 * ended and reaped. The constructor does not throw on a failed start but leaves a reason and a
 * process identifier of -1. That value also marks a child already waited for or moved away, and
 * the other methods then do nothing to it. Stopping goes through the same timed wait as waiting
 * for a normal exit, so the child is reaped in one place.
 */
#include "testkit/ChildProcess.h"

#include "testkit/ChildOutput.h"
#include "testkit/TempDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace velmo::testkit {

ChildProcess::ChildProcess(Options options) : log_(std::move(options.log)), stopSignal_(options.stopSignal) {
    if (options.arguments.empty()) {
        startProblem_ = "no program given";
        return;
    }
    const std::string& program = options.arguments.front();
    int pipeFds[2] = {-1, -1};
    // Both ends close on exec, so the child keeps only the copy that dup2 makes, which does not
    // inherit the flag.
    if (options.lineDescriptor >= 0 && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        startProblem_ = "no pipe";
        return;
    }

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // An inherited variable that the options set is left out, so the child does not see the
        // name twice.
        if (!options.environment.contains(variable.substr(0, variable.find('='))))
            environment.push_back(variable);
    }
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // These pointers refer into the strings, so neither list of strings may change before the
    // spawn.
    for (auto& argument : options.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe first, so that nothing opened below can take the number the program was told.
    if (pipeFds[1] >= 0) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], options.lineDescriptor);
    if (options.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!log_.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // With the line pipe on standard output, only standard error goes to the log.
        if (options.lineDescriptor != STDOUT_FILENO)
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or reading would never see the pipe close when the
    // child ends.
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    lineFd_ = pipeFds[0];
    // posix_spawn returns the error number itself instead of setting errno.
    if (spawned != 0) {
        pid_ = -1;
        if (lineFd_ >= 0) ::close(lineFd_);
        lineFd_ = -1;
        startProblem_ = "cannot start " + program + ": " + std::strerror(spawned);
    }
}

ChildProcess::~ChildProcess() {
    stop(stopSignal_);
    if (lineFd_ >= 0) ::close(lineFd_);
}

// The source is left with -1 for both, so its destructor neither signals the child nor closes the
// pipe.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : log_(std::move(other.log_)),
      stopSignal_(other.stopSignal_),
      pid_(std::exchange(other.pid_, -1)),
      lineFd_(std::exchange(other.lineFd_, -1)),
      startProblem_(std::move(other.startProblem_)) {}

std::string ChildProcess::readLineWithin(std::chrono::milliseconds limit) {
    if (lineFd_ < 0) return {};
    std::string line = testkit::readLineWithin(lineFd_, limit);
    ::close(lineFd_);
    // The pipe serves one line only; a later call returns nothing at once.
    lineFd_ = -1;
    return line;
}

std::string ChildProcess::logText() const { return log_.empty() ? std::string() : readText(log_); }

int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // A process descriptor becomes readable when the process ends, which lets poll wait for it
    // with a limit.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd >= 0) {
        pollfd ended{pidFd, POLLIN, 0};
        int result = 0;
        while ((result = ::poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
        }
        ::close(pidFd);
        // Zero means the limit passed; the kill lets the waitpid below return.
        if (result == 0) ::kill(pid_, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid_ = -1;
    // A child ended by a signal, including the kill above, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    // A child that outlives its signal (a compositor once did, asleep in its loop) is killed after a
    // limit only a hang reaches: the test's end never waits on it for good.
    waitForExit(std::chrono::seconds(60));
}

}  // namespace velmo::testkit
