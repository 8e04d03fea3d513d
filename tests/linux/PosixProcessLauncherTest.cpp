/*
 * Starts real child processes through PosixProcessLauncher and checks the ProcessResult that run
 * hands back. Requests come from two builders, one for shell scripts and one for the test helper
 * program, and a test then changes the fields it is about, such as routes, limits, times,
 * environment or cancellation. run blocks until the child has ended, so the cancellation test
 * calls it on a second thread. The timing tests measure around run and use both lower and upper
 * bounds.
 */
#include "platform/linux/PosixProcessLauncher.h"

#include "testkit/ScopedEnvironment.h"
#include "testkit/StartSignal.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using velmo::platform::OutputRoute;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::linux_impl::PosixProcessLauncher;
using Outcome = ProcessResult::Outcome;

namespace {

// Builds a request for a script under /bin/sh. PATH is the only variable given, so that sleep is
// found while nothing else from the test run's environment can change the result. Standard error
// is dropped unless a test asks for it, and the 20 s only bound a child that hangs.
ProcessRequest shell(std::string script, OutputRoute err = OutputRoute::discard) {
    ProcessRequest r;
    r.executable = "/bin/sh";
    r.arguments = {"-c", std::move(script)};
    r.environment = {{"PATH", "/usr/bin:/bin"}};
    r.standardError = err;
    r.timeout = 20s;
    return r;
}

// Builds a request for the helper program, whose path the build supplies as a macro. The longer
// time-out leaves room for the runs that write more than 32 MiB.
ProcessRequest helper(std::vector<std::string> arguments) {
    ProcessRequest r;
    r.executable = VELMO_TEST_HELPER;
    r.arguments = std::move(arguments);
    r.timeout = 60s;
    return r;
}

// Uses the steady clock, so a change of the system time during a test cannot bend the measured
// span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(PosixProcessLauncher, ReportsExitStatusesAndSignals) {
    // The expected values keep the two endings apart: a child that exits has signal 0, and one
    // ended by a signal has exit status -1, which no real exit can give.
    struct Case {
        const char* script;
        Outcome outcome;
        int status;
        int signal;
    };
    const Case cases[] = {
        {"exit 0", Outcome::exited, 0, 0},
        {"echo partial; exit 3", Outcome::exited, 3, 0},
        {"exit 255", Outcome::exited, 255, 0},
        {"kill -KILL $$", Outcome::signalled, -1, SIGKILL},
        {"kill -TERM $$", Outcome::signalled, -1, SIGTERM},
    };
    PosixProcessLauncher launcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto r = launcher.run(shell(c.script));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.succeeded(), c.outcome == Outcome::exited && c.status == 0);
        // Stays false even where the script ends itself with SIGKILL: the flag tells of a kill by
        // the launcher, not of the signal the child died from.
        EXPECT_FALSE(r.killed);
    }
    // Output written before a failing exit is still handed over, so a caller can use it to explain
    // the failure.
    EXPECT_EQ(launcher.run(shell("echo partial; exit 3")).standardOutput, "partial\n");
}

TEST(PosixProcessLauncher, RoutesStandardErrorApartMergedOrAway) {
    PosixProcessLauncher launcher;
    const std::string script = "echo out1; echo err1 >&2; echo out2; echo err2 >&2";

    const auto merged = launcher.run(shell(script, OutputRoute::merge));
    // The lines must come in the order they were written. Two separate pipes could not promise
    // that, as nothing records which of them was written first.
    EXPECT_EQ(merged.standardOutput, "out1\nerr1\nout2\nerr2\n");
    EXPECT_EQ(merged.standardError, "");

    const auto apart = launcher.run(shell(script, OutputRoute::capture));
    EXPECT_EQ(apart.standardOutput, "out1\nout2\n");
    EXPECT_EQ(apart.standardError, "err1\nerr2\n");

    auto quiet = shell(script, OutputRoute::discard);
    quiet.standardOutput = OutputRoute::discard;
    const auto discarded = launcher.run(quiet);
    EXPECT_TRUE(discarded.succeeded());
    EXPECT_EQ(discarded.standardOutput, "");
    EXPECT_EQ(discarded.standardError, "");

    // Only standard error is read: a child that fills it far past a pipe's buffer still ends.
    auto errorOnly = helper({"write-bytes", "1000000", "stderr"});
    errorOnly.standardOutput = OutputRoute::discard;
    errorOnly.standardError = OutputRoute::capture;
    const auto big = launcher.run(errorOnly);
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.standardError.size(), 1000000u);
}

TEST(PosixProcessLauncher, KeepsOutputUpToTheLimitAndStopsAChildThatPassesIt) {
    // 32 * 1048576 bytes, far more than a pipe holds, so the launcher has to keep reading while
    // the child runs.
    constexpr std::size_t kCap = 33554432;
    PosixProcessLauncher launcher;

    auto exact = helper({"write-bytes", std::to_string(kCap)});
    // Reaching the limit is not passing it: with exactly kCap bytes nothing counts as cut and the
    // child ends normally.
    exact.outputLimit = kCap;
    const auto atLimit = launcher.run(exact);
    EXPECT_TRUE(atLimit.succeeded());
    EXPECT_FALSE(atLimit.truncated());
    EXPECT_EQ(atLimit.standardOutput.size(), kCap);
    EXPECT_EQ(atLimit.standardOutput.find_first_not_of('x'), std::string::npos);

    // One byte over: cut at the limit. The child may already have exited by then (its last byte fits
    // in the pipe), so how it ended is checked below, where it cannot finish first.
    auto over = helper({"write-bytes", std::to_string(kCap + 1)});
    over.outputLimit = kCap;
    const auto pastLimit = launcher.run(over);
    EXPECT_TRUE(pastLimit.standardOutputTruncated);
    EXPECT_FALSE(pastLimit.standardErrorTruncated);
    EXPECT_EQ(pastLimit.standardOutput.size(), kCap);

    // Far more than a pipe holds past the limit: the child is still writing when it is stopped.
    auto farOver = helper({"write-bytes", std::to_string(kCap + 4 * 1048576)});
    farOver.outputLimit = kCap;
    const auto stopped = launcher.run(farOver);
    EXPECT_TRUE(stopped.standardOutputTruncated);
    EXPECT_EQ(stopped.standardOutput.size(), kCap);
    EXPECT_EQ(stopped.outcome, Outcome::signalled);  // asked to terminate, or cut off by the closed pipe
    EXPECT_FALSE(stopped.succeeded());

    // The limit holds for each captured stream on its own.
    auto errors = helper({"write-bytes", "11", "stderr"});
    errors.standardError = OutputRoute::capture;
    // With 11 bytes against a limit of 10, standard error loses its last byte and is flagged,
    // while the flag of standard output stays clear.
    errors.outputLimit = 10;
    const auto cut = launcher.run(errors);
    EXPECT_TRUE(cut.standardErrorTruncated);
    EXPECT_FALSE(cut.standardOutputTruncated);
    EXPECT_EQ(cut.standardError, std::string(10, 'x'));
}

TEST(PosixProcessLauncher, PassesBytesThroughUnchanged) {
    PosixProcessLauncher launcher;
    // The bytes include a zero byte and sequences that are not valid UTF-8, so any treatment as a
    // C string or as decoded text would show in the result.
    const auto r = launcher.run(shell(R"(printf 'a\377\376\000b\303(')"));
    ASSERT_TRUE(r.succeeded());
    // The length is needed because of the zero byte: without it the expected string would end
    // after its first three bytes instead of holding all seven.
    EXPECT_EQ(r.standardOutput, std::string("a\xff\xfe\0b\xc3(", 7));
}

TEST(PosixProcessLauncher, TerminatesAChildThatOutlivesItsTimeOut) {
    PosixProcessLauncher launcher;
    // With exec, sleep takes the place of the shell and gets the SIGTERM itself. As a child of the
    // shell it could live on and hold the output pipe open.
    auto request = shell("echo started; exec sleep 30");
    request.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const auto r = launcher.run(request);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(r.outcome, Outcome::timedOut);
    EXPECT_FALSE(r.killed);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "started\n");
    // The lower bound shows that the child was given its whole time-out and was not stopped early.
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 0.3 + 2.0);  // ended on SIGTERM, well inside the grace time
}

TEST(PosixProcessLauncher, KillsAChildThatIgnoresTerminate) {
    PosixProcessLauncher launcher;
    // The shell ignores SIGTERM within milliseconds, long before the time-out, and sleep inherits that.
    auto request = shell("trap '' TERM; echo ignoring; exec sleep 30");
    request.timeout = 1s;
    // SIGKILL is due once time-out and grace have both passed, 1 s + 0.3 s = 1.3 s after the
    // start, which is the lower bound checked below.
    request.terminateGrace = 300ms;
    request.killGrace = 2s;
    const auto start = std::chrono::steady_clock::now();
    const auto r = launcher.run(request);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(r.outcome, Outcome::timedOut);
    EXPECT_TRUE(r.killed);
    EXPECT_EQ(r.standardOutput, "ignoring\n");
    EXPECT_GE(elapsed, 1.3);
    EXPECT_LT(elapsed, 1.3 + 2.0);
}

TEST(PosixProcessLauncher, ACancelledRunEndsItsChildAtOnceAndACancelledRequestStartsNothing) {
    struct Case {
        const char* name;
        const char* script;
        bool killed;
    };
    const Case cases[] = {
        {"a child that ends on SIGTERM", "exec sleep 60", false},
        {"a child that ignores SIGTERM", "trap '' TERM; exec sleep 60", true},
    };
    PosixProcessLauncher launcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmo::testkit::StartSignal started;
        // The shell writes its process id to the signal's path. exec keeps that id, so it also
        // names the sleep that follows.
        auto request = shell(std::string("echo $$ > '") + started.path().string() + "'; " + c.script);
        request.timeout = 60s;
        request.terminateGrace = 1s;
        request.killGrace = 1s;
        velmo::support::CancellationFlag cancellation;
        // cancel() is called on the local flag after this assignment, so the request's flag must
        // share its state for the running launcher to notice.
        request.cancellation = cancellation;
        ProcessResult r;
        std::thread running([&] { r = launcher.run(request); });
        const auto pid = started.wait(30s);
        // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends
        // the whole test program.
        EXPECT_TRUE(pid);
        const auto start = std::chrono::steady_clock::now();
        cancellation.cancel();
        // r is written by the other thread, so it may be read only after this join.
        running.join();
        const double elapsed = secondsSince(start);
        // A cancelled run has the same outcome as one that ran out of time; only the cancelled
        // flag tells them apart.
        EXPECT_EQ(r.outcome, Outcome::timedOut);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.killed, c.killed);
        // A child that ends on SIGTERM must be gone within the 1 s grace. The other one uses up
        // that grace before SIGKILL and has at most the kill grace on top, 2 s in all, still far
        // from the 60 s time-out.
        EXPECT_LT(elapsed, c.killed ? 1.0 + 1.0 : 1.0);
        if (pid) {
            // Signal 0 delivers nothing and only asks whether the process exists. A zombie still
            // counts as existing, so the call fails only after the child has been waited for.
            EXPECT_NE(::kill(std::stoi(*pid), 0), 0);  // ended and reaped
        }
    }

    velmo::testkit::StartSignal never;
    auto request = shell(std::string("echo $$ > '") + never.path().string() + "'");
    velmo::support::CancellationFlag cancelled;
    cancelled.cancel();
    request.cancellation = cancelled;
    const auto r = launcher.run(request);
    // Cancelling before the start is reported as a failed launch with ECANCELED, unlike cancelling
    // a running child, which gives timedOut.
    EXPECT_EQ(r.outcome, Outcome::launchFailed);
    EXPECT_EQ(r.launchError, ECANCELED);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(never.wait(0ms));  // a started child would have written before run returned
}

TEST(PosixProcessLauncher, GivesTheChildExactlyTheGivenEnvironment) {
    PosixProcessLauncher launcher;
    auto request = helper({"print-env"});
    request.environment = {{"A", "1"}, {"B", "two words"}, {"EMPTY", ""}};
    // The lambda limits the extra variable to the run itself: it is set in this process while the
    // child starts and taken back on return.
    const auto r = [&] {
        velmo::testkit::ScopedEnvironment onlyInParent("VELMO_ONLY_IN_PARENT", "1");
        return launcher.run(request);
    }();
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "A=1\nB=two words\nEMPTY=\n");

    // An empty map means an empty environment; it does not fall back to inheriting this process's
    // variables.
    request.environment.clear();
    EXPECT_EQ(launcher.run(request).standardOutput, "");
}

TEST(PosixProcessLauncher, StartsInTheRootFolderWithNothingOnInputAndNoInheritedDescriptors) {
    // A descriptor this process opened without close-on-exec must not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // A number below 3 would be one of the child's own standard streams, and the list of
    // descriptors below could not show a leak.
    ASSERT_GE(leaky, 3);
    PosixProcessLauncher launcher;
    const auto r = launcher.run(helper({"describe-start"}));
    ::close(leaky);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "cwd=/\nstdin=0\nfds=0,1,2\n");
}

TEST(PosixProcessLauncher, ReportsLaunchFailuresWithoutStartingAnything) {
    velmo::testkit::TempDir dir;
    // The file exists and has a valid script line but no execute bit, which separates EACCES from
    // the ENOENT of a missing file.
    velmo::testkit::writeFile(dir / "not-executable", "#!/bin/sh\necho hi\n");
    ::chmod((dir / "not-executable").c_str(), 0644);

    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        int error;
    };
    // The explicit length 9 keeps the zero byte and the two letters after it in the argument;
    // built from the literal alone, the string would be a harmless exit 0 and the case would test
    // nothing.
    const Case cases[] = {
        {(dir / "missing").string(), {}, ENOENT},
        {(dir / "not-executable").string(), {}, EACCES},
        {"sh", {"-c", "exit 0"}, EINVAL},                           // relative: never looked up in PATH
        {"/bin/sh", {"-c", std::string("exit 0\0rm", 9)}, EINVAL},  // would be cut short
        {"", {}, EINVAL},
    };
    PosixProcessLauncher launcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        ProcessRequest request;
        request.executable = c.executable;
        request.arguments = c.arguments;
        request.timeout = 5s;
        const auto r = launcher.run(request);
        EXPECT_EQ(r.outcome, Outcome::launchFailed);
        EXPECT_EQ(r.launchError, c.error);
    }
    ProcessRequest badName = shell("exit 0");
    // Environment entries are passed as name=value, so this one would become A=B=c and reach the
    // child as A with the value B=c.
    badName.environment = {{"A=B", "c"}};
    EXPECT_EQ(launcher.run(badName).launchError, EINVAL);
}

TEST(PosixProcessLauncher, RunsFromSeveralThreadsAtOnce) {
    PosixProcessLauncher launcher;
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates; no lock is needed.
    std::vector<std::string> outputs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, since the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            // The short sleep makes the runs overlap, so that output or exit statuses mixed up
            // between children would show.
            outputs[i] = launcher.run(shell("sleep 0.1; echo " + std::to_string(i))).standardOutput;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}
