/*
 * Checks how command-line tools are run for the optimizer: which results count as success, what
 * output is kept, and how time-outs end a tool. Most tests write small shell scripts and run them
 * through the real process launcher. Where the request itself matters, a simulated launcher
 * records it and nothing is started. The three calls differ in their answer: run gives a bool,
 * runOutput an optional text, and runData a plain text that is empty on failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "optimizer/OptimizerProcessRunner.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimProcessLauncher.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using velmo::optimizer::OptimizerProcessRunner;
using velmo::platform::OutputRoute;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimProcessLauncher;
using velmo::testkit::TempDir;

namespace {

// The mode can be given so that a test can write a script without the execute bit.
std::string script(const TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0700) {
    const auto path = dir / name;
    velmo::testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path.string();
}

OptimizerProcessRunner realRunner() {
    return OptimizerProcessRunner(std::make_shared<PosixProcessLauncher>(), {{"PATH", "/usr/bin:/bin"}});
}

// Uses the steady clock, so a change of the system time cannot spoil a measured duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Long enough that the time-out plays no part in tests about something else.
constexpr double kGenerous = 60.0;

}  // namespace

TEST(OptimizerProcessRunner, TellsSuccessOutputAndFailureOfRealTools) {
    TempDir dir;
    const auto runner = realRunner();
    struct Case {
        const char* body;
        bool run;
        std::optional<std::string> output;
    };
    // Output printed before a non-zero exit is dropped, and death by a signal counts as failure.
    // The pwd case shows that tools start in / and see the PATH given to the runner.
    const Case cases[] = {
        {"exit 0", true, ""},                                     // silent success: an empty answer
        {"echo '<plist/>'; echo noise >&2", true, "<plist/>\n"},  // standard error is not kept
        {"echo 'Domain not found'; exit 1", false, std::nullopt},
        {"pwd; echo \"$PATH\"", true, "/\n/usr/bin:/bin\n"},
        {"kill -KILL $$", false, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto tool = script(dir, "tool" + std::to_string(n++), c.body);
        EXPECT_EQ(runner.run(tool, {}, kGenerous), c.run);
        EXPECT_EQ(runner.runOutput(tool, {}, kGenerous), c.output);
        // Here a silent success and a failure look the same; only runOutput tells them apart.
        EXPECT_EQ(runner.runData(tool, {}, kGenerous), c.output.value_or(""));
    }
}

TEST(OptimizerProcessRunner, StartsNothingThatIsNotAnExecutableFile) {
    TempDir dir;
    const auto marker = dir / "started";
    const auto notExecutable = script(dir, "plain", "touch '" + marker.string() + "'", 0600);
    // A folder can have the execute bit too, so checking the permission alone would let it
    // through.
    std::filesystem::create_directory(dir / "folder");
    ::chmod((dir / "folder").c_str(), 0700);
    const auto runner = realRunner();
    for (const std::string& path : {notExecutable, (dir / "folder").string(), (dir / "missing").string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(runner.run(path, {}, kGenerous));
        EXPECT_EQ(runner.runOutput(path, {}, kGenerous), std::nullopt);
    }
    // Looks for the effect of the 0600 script, in case a shell was used to run it despite its
    // mode.
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The check comes before the launcher is asked at all.
    auto sim = std::make_shared<SimProcessLauncher>();
    // The third argument replaces the check for an executable file, so the result does not depend
    // on what is installed.
    OptimizerProcessRunner simRunner(sim, {}, [](const std::string&) { return false; });
    EXPECT_FALSE(simRunner.run("/usr/bin/defaults", {"read"}, 20));
    EXPECT_EQ(simRunner.runData("/usr/bin/defaults", {"read"}, 20), "");
    EXPECT_TRUE(sim->requests().empty());
}

TEST(OptimizerProcessRunner, AToolThatOutlivesItsTimeOutIsEndedAndFails) {
    TempDir dir;
    const auto runner = realRunner();
    // With exec, sleep takes over the shell's process and receives the TERM signal itself.
    const auto endsOnTerm = script(dir, "slow", "echo working; exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.runOutput(endsOnTerm, {}, 0.3), std::nullopt);
    // Ending before the two seconds of grace are over shows that TERM was enough. The text already
    // printed is not returned.
    EXPECT_LT(secondsSince(start), 0.3 + 2.0);

    // An ignored signal stays ignored across exec, so sleep does not react to TERM and has to be
    // killed.
    const auto stubborn = script(dir, "stubborn", "trap '' TERM; echo working; exec sleep 30");
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.run(stubborn, {}, 0.5));
    const double elapsed = secondsSince(start);
    // The kill may come only after the time-out and the full grace: 0.5 + 2 = 2.5 seconds at the
    // earliest.
    EXPECT_GE(elapsed, 0.5 + 2.0);
    EXPECT_LT(elapsed, 0.5 + 4.0);
}

TEST(OptimizerProcessRunner, DrainsALargeAnswerWhileTheToolRuns) {
    TempDir dir;
    // One MiB is far more than a Linux pipe holds by default. If the output were read only after
    // the exit, the tool would block on writing and never finish.
    const auto tool = script(dir, "big", "head -c 1048576 /dev/zero | tr '\\0' x; echo done >&2");
    const auto out = realRunner().runOutput(tool, {}, kGenerous);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 1048576u);
    // A single other character would mean damaged output or standard error mixed into it.
    EXPECT_EQ(out->find_first_not_of('x'), std::string::npos);
}

TEST(OptimizerProcessRunner, AsksForOneRunWithTheGivenEnvironmentAndTimes) {
    auto sim = std::make_shared<SimProcessLauncher>();
    // The argument contains a space and must arrive as one argument, not two.
    sim->setResult("/usr/bin/tool", {"a b"}, SimProcessLauncher::exited(0, "out"));
    OptimizerProcessRunner runner(sim, {{"HOME", "/h"}}, [](const std::string&) { return true; });
    EXPECT_TRUE(runner.run("/usr/bin/tool", {"a b"}, 30));
    EXPECT_EQ(runner.runData("/usr/bin/tool", {"a b"}, 20), "out");
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only success matters to run, so its output is discarded; the second request comes from
    // runData, which needs the text.
    EXPECT_EQ(requests[0].standardOutput, OutputRoute::discard);
    EXPECT_EQ(requests[1].standardOutput, OutputRoute::capture);
    for (const auto& request : requests) {
        EXPECT_EQ(request.environment, (std::map<std::string, std::string>{{"HOME", "/h"}}));
        EXPECT_EQ(request.standardError, OutputRoute::discard);
        EXPECT_EQ(request.outputLimit, std::nullopt);
        EXPECT_EQ(request.terminateGrace, 2s);
        EXPECT_EQ(request.killGrace, 2s);
    }
    EXPECT_EQ(requests[0].timeout, 30s);
    EXPECT_EQ(requests[1].timeout, 20s);
}
