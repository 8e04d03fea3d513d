/*
 * Runs child programs with posix_spawn, either to their end with captured output or detached after
 * a short watch. Both ways check the request, build argv and envp, describe the child's
 * descriptors and signals, spawn, and then wait for the exit through a process file descriptor, or
 * by polling if there is none. run() drives one loop on the calling thread that drains the pipes,
 * reaps the child and steps from SIGTERM to SIGKILL as deadlines pass. Each child is left to a
 * detached thread for reaping if it is still running when the caller gets its result.
 */
#include "platform/linux/PosixProcessLauncher.h"

#include "support/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo::platform::linux_impl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 65536;
// Without a process file descriptor the exit is noticed by polling at this interval.
constexpr auto kExitPollInterval = std::chrono::milliseconds(10);
// A cancellation of a running child is noticed within this interval.
constexpr auto kCancellationPollInterval = std::chrono::milliseconds(20);

// A close-on-exec pipe whose ends lie above the standard descriptors, so that setting up the
// child's 0, 1 and 2 never closes one of them by accident when this process runs without them.
bool makePipe(support::UniqueFd& readEnd, support::UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int& fd : fds) {
        if (fd > STDERR_FILENO) continue;
        // The duplicate takes the lowest free number from 3 up: if pipe2() returned 0 and 5, the 0
        // is moved to 3 or higher and the 5 stays. A failed duplication leaves -1 here, which the
        // validity check at the end turns into false.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        fd = moved;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return readEnd.valid() && writeEnd.valid();
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Rejects what would silently change the command: a relative path, a text that a C string would cut
// short, or an environment name that cannot be written as NAME=value.
bool isWellFormed(const ProcessRequest& request) {
    if (request.executable.empty() || request.executable.front() != '/' || hasNul(request.executable))
        return false;
    if (std::any_of(request.arguments.begin(), request.arguments.end(), hasNul)) return false;
    for (const auto& [name, value] : request.environment)
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name) || hasNul(value))
            return false;
    return true;
}

// Ties the spawn actions and attributes to a scope, so that every early return in run() and
// startDetached() releases them. Copying is forbidden because two owners would destroy the same
// objects twice.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Turns the time left into a poll() timeout. It rounds up, since 0.4 ms cut to 0 would make the
// loop spin until the deadline; the cap at the largest int keeps a run without a time limit from
// overflowing, and poll() is simply called again after it.
int waitMilliseconds(Clock::duration left) {
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

// One captured output: where to read it and which fields of the result it fills. An invalid fd
// means that there is nothing to read, because the output was not captured, has reached its end or
// was cut off.
struct Stream {
    support::UniqueFd fd;
    std::string* buffer = nullptr;
    bool* truncated = nullptr;
};

}  // namespace

ProcessResult PosixProcessLauncher::run(const ProcessRequest& request) {
    ProcessResult result;
    // Returns a copy of the result as it stands, so a flag set before the call, such as cancelled,
    // is kept.
    auto launchFailure = [&result](int error) {
        result.outcome = ProcessResult::Outcome::launchFailed;
        result.launchError = error;
        return result;
    };
    if (!isWellFormed(request)) return launchFailure(EINVAL);
    const auto isCancelled = [&request] {
        return request.cancellation && request.cancellation->isCancelled();
    };
    if (isCancelled()) {
        result.cancelled = true;
        return launchFailure(ECANCELED);
    }

    // All entries are built before envp takes pointers into them: growing the vector later would
    // move the strings and leave those pointers dangling. argv points into the request's own
    // strings, which posix_spawn only reads, hence the const_cast.
    std::vector<std::string> environmentEntries;
    environmentEntries.reserve(request.environment.size());
    for (const auto& [name, value] : request.environment) environmentEntries.push_back(name + "=" + value);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environmentEntries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const bool captureOutput = request.standardOutput == OutputRoute::capture;
    const bool captureError = request.standardError == OutputRoute::capture;
    // Merging needs a captured standard output to merge into; without one, standard error goes to
    // /dev/null.
    const bool mergeError = request.standardError == OutputRoute::merge && captureOutput;

    Stream out, err;
    support::UniqueFd outWrite, errWrite;
    if (captureOutput && !makePipe(out.fd, outWrite)) return launchFailure(errno);
    if (captureError && !makePipe(err.fd, errWrite)) return launchFailure(errno);
    out.buffer = &result.standardOutput;
    out.truncated = &result.standardOutputTruncated;
    err.buffer = &result.standardError;
    err.truncated = &result.standardErrorTruncated;

    SpawnSetup setup;
    auto* actions = &setup.actions;
    // The child's input is at its end from the start, so a program that asks for input cannot hang
    // on this process's terminal. The spawn calls return their error number instead of setting
    // errno, so rc carries the first failure through the whole chain.
    int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = captureOutput
                 ? posix_spawn_file_actions_adddup2(actions, outWrite.get(), STDOUT_FILENO)
                 : posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) {
        // Actions run in the order they were added. The duplicates come before the closing of
        // everything from 3 up, which would otherwise take the pipe ends away first; dup2 also
        // leaves the copies without close-on-exec, so they survive into the program.
        if (captureError)
            rc = posix_spawn_file_actions_adddup2(actions, errWrite.get(), STDERR_FILENO);
        else if (mergeError)
            rc = posix_spawn_file_actions_adddup2(actions, outWrite.get(), STDERR_FILENO);
        else
            rc = posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(actions, "/");
    // Descriptors that other code opened without close-on-exec stay out of the child: a child that
    // inherits another run's pipe would hold that run's output open.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    // Signals this process ignores or blocks would otherwise stay ignored or blocked in the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) return launchFailure(rc);

    pid_t pid = -1;
    rc =
        ::posix_spawn(&pid, request.executable.c_str(), actions, &setup.attributes, argv.data(), envp.data());
    // The parent must give up its write ends, or the pipes would never report their end and the
    // loop below would wait for output that cannot come.
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) return launchFailure(rc);

    // The system call directly: this C library's header lacks C++ linkage for the wrapper.
    support::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // reaped says that there is no child left to signal or wait for, statusKnown that its status
    // was obtained. Once reaped is set the pid may be reused by another process, so each kill()
    // below checks it first.
    bool reaped = false;
    int status = 0;
    bool statusKnown = false;
    auto reap = [&] {
        if (reaped) return;
        int s = 0;
        const pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            reaped = statusKnown = true;
            status = s;
        } else if (r < 0 && errno == ECHILD) {
            reaped = true;  // somebody else reaped it; its status is lost
        }
    };

    const std::size_t limit = request.outputLimit.value_or(std::numeric_limits<std::size_t>::max());
    bool terminatedForOutput = false;
    // Reads one chunk from a stream that poll() reported ready. The end of the pipe or a lasting
    // error closes the stream, which the loop takes as finished; an interrupted read leaves it for
    // the next round.
    auto drain = [&](Stream& stream) {
        std::array<char, kReadChunk> chunk;
        const ssize_t n = ::read(stream.fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN) stream.fd.reset();
            return;
        }
        if (n == 0) {
            stream.fd.reset();
            return;
        }
        // With a limit of 100 and 90 bytes held, a chunk of 30 adds 10 and marks the output
        // truncated. Output of exactly 100 bytes is not marked, since only a byte beyond the limit
        // makes count exceed room.
        const std::size_t room = limit - stream.buffer->size();
        const auto count = static_cast<std::size_t>(n);
        stream.buffer->append(chunk.data(), std::min(count, room));
        if (count > room) {
            *stream.truncated = true;
            // No more of this output is wanted, so the child is asked to end, once even if both
            // streams overflow. The phase stays running, so this does not count as a time-out.
            stream.fd.reset();
            if (!terminatedForOutput && !reaped) ::kill(pid, SIGTERM);
            terminatedForOutput = true;
        }
    };

    // The phase only moves forward, and deadline belongs to the current one: first the time limit,
    // then the grace after SIGTERM, then the grace after SIGKILL.
    enum class Phase { running, terminating, killing } phase = Phase::running;
    bool timedOut = false;
    auto deadline = request.timeout == ProcessRequest::kNoTimeLimit ? Clock::time_point::max()
                                                                    : Clock::now() + request.timeout;
    while (true) {
        if (!pidfd.valid()) reap();
        // Both conditions are needed: output may still sit in the pipe after the child has exited,
        // and a child may close its outputs long before it exits. A descendant that holds a pipe
        // open keeps the loop going up to the deadline.
        if (reaped && !out.fd.valid() && !err.fd.valid()) break;
        const auto now = Clock::now();
        if (phase == Phase::running && isCancelled()) {
            result.cancelled = true;
            deadline = now;  // ended as at the time-out
        }
        if (now >= deadline) {
            if (phase == Phase::running) {
                // A cancellation takes this path too, so it ends with the outcome timedOut and is
                // told apart by result.cancelled.
                timedOut = true;
                if (!reaped) ::kill(pid, SIGTERM);
                phase = Phase::terminating;
                deadline = now + request.terminateGrace;
                continue;
            }
            if (phase == Phase::terminating && !reaped) {
                ::kill(pid, SIGKILL);
                result.killed = true;
                phase = Phase::killing;
                deadline = now + request.killGrace;
                continue;
            }
            // Reached when the grace after SIGKILL is over, or when the grace after SIGTERM is
            // over and the child is gone but a pipe is still held open.
            break;
        }

        // The open streams fill the front of the array without gaps, and streams[i] matches
        // fds[i]; the process descriptor, if used, follows at pidIndex.
        std::array<pollfd, 3> fds{};
        std::array<Stream*, 3> streams{};
        nfds_t count = 0;
        for (Stream* s : {&out, &err}) {
            if (!s->fd.valid()) continue;
            streams[count] = s;
            fds[count++] = pollfd{s->fd.get(), POLLIN, 0};
        }
        const nfds_t pidIndex = count;
        // The descriptor of an ended process stays readable, so it is left out once the child is
        // reaped; otherwise poll() would return at once each time while a pipe is still open.
        if (pidfd.valid() && !reaped) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
        int wait = waitMilliseconds(deadline - now);
        if (!pidfd.valid() && !reaped) wait = std::min(wait, static_cast<int>(kExitPollInterval.count()));
        if (phase == Phase::running && request.cancellation)
            wait = std::min(wait, static_cast<int>(kCancellationPollInterval.count()));
        const int ready = ::poll(fds.data(), count, wait);
        if (ready < 0) {
            // Out of resources for poll: wait a little and try again; the deadlines still hold.
            if (errno != EINTR) std::this_thread::sleep_for(kExitPollInterval);
            continue;
        }
        // Any event counts, not just POLLIN: a closed write end may show as a hang-up alone, and
        // the read in drain() then finds the end.
        for (nfds_t i = 0; i < pidIndex; ++i)
            if (fds[i].revents != 0) drain(*streams[i]);
        if (pidIndex < count && fds[pidIndex].revents != 0) reap();
    }
    out.fd.reset();
    err.fd.reset();
    // A last attempt for a child that ended after the loop last looked; it does nothing if the
    // child is already reaped.
    reap();
    if (!reaped) {
        // Still not ended after SIGKILL's grace (for instance stuck in the kernel): reap it whenever
        // it ends so that no zombie stays behind.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

    // Tested first, because a child ended by the SIGTERM or SIGKILL sent above would otherwise be
    // reported as signalled.
    if (timedOut) {
        result.outcome = ProcessResult::Outcome::timedOut;
    } else if (statusKnown && WIFSIGNALED(status)) {
        result.outcome = ProcessResult::Outcome::signalled;
        result.signal = WTERMSIG(status);
    } else {
        // An exit whose status was lost reads as -1, never as success.
        result.outcome = ProcessResult::Outcome::exited;
        result.exitStatus = statusKnown && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

DetachedResult PosixProcessLauncher::startDetached(const DetachedRequest& request) {
    DetachedResult result;
    // Borrows a ProcessRequest only to apply the checks of isWellFormed(); the working folder is
    // checked beside it by the same rules.
    ProcessRequest shape;
    shape.executable = request.executable;
    shape.arguments = request.arguments;
    shape.environment = request.environment;
    if (!isWellFormed(shape) || request.workingFolder.empty() || request.workingFolder.front() != '/' ||
        hasNul(request.workingFolder)) {
        result.launchError = EINVAL;
        return result;
    }

    // As in run(), the strings must be complete before envp points into them and must live until
    // the spawn is done.
    std::vector<std::string> environmentEntries;
    for (const auto& [name, value] : request.environment) environmentEntries.push_back(name + "=" + value);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environmentEntries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    auto* actions = &setup.actions;
    int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(actions, request.workingFolder.c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // A session of its own: the program outlives this one and its terminal signals.
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attributes,
                                      POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    if (rc != 0) {
        result.launchError = rc;
        return result;
    }

    pid_t pid = -1;
    rc =
        ::posix_spawn(&pid, request.executable.c_str(), actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) {
        result.launchError = rc;
        return result;
    }

    support::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + request.wait;
    int status = 0;
    while (true) {
        // The child is checked before the time, so even a wait of zero looks once and can catch a
        // program that failed at once.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) {
                result.outcome = DetachedResult::Outcome::exited;
                result.exitStatus = WEXITSTATUS(status);
            } else {
                result.outcome = DetachedResult::Outcome::signalled;
                result.signal = WTERMSIG(status);
            }
            return result;
        }
        if (r < 0 && errno != EINTR) {
            // Reaped elsewhere: its status is lost, and there is nothing left to reap.
            result.outcome = DetachedResult::Outcome::running;
            return result;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        // Wakes early when the child ends; without a descriptor it sleeps in short steps instead,
        // never longer than the time left.
        if (pidfd) {
            pollfd entry{pidfd.get(), POLLIN, 0};
            ::poll(&entry, 1, waitMilliseconds(left));
        } else {
            std::this_thread::sleep_for(std::min<Clock::duration>(left, kExitPollInterval));
        }
    }
    // Still running after the wait counts as started. The thread blocks in waitpid() so that the
    // child leaves no zombie when it ends.
    result.outcome = DetachedResult::Outcome::running;
    std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result;
}

}  // namespace velmo::platform::linux_impl
