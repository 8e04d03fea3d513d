/*
 * Checks how command-line tools are run and how the output of find becomes a list of paths. Tests
 * of output, signals and time limits launch real programs and shell scripts; tests of the exact
 * request or of unusual endings use a simulated launcher, which gives back a prepared result and
 * keeps the requests it received. An empty optional means there is no usable answer, while a tool
 * that ran and failed still gives its output, marked false. A listing is stricter: a failing
 * status gives nothing there.
 */
#include "cleanup/CleanupProcessRunner.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimProcessLauncher.h"

#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace velmo::cleanup;
using velmo::platform::OutputRoute;
using velmo::platform::ProcessResult;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimProcessLauncher;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// A /bin/sh script in the test's folder, executable.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    velmo::testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path.string();
}

CleanupProcessRunner realRunner(std::string find = "/usr/bin/find") {
    return CleanupProcessRunner(std::make_shared<PosixProcessLauncher>(), std::move(find));
}

// The tool gets no variables but these, so this PATH is what lets a script find sleep.
const std::map<std::string, std::string> kEnvironment{{"PATH", "/usr/bin:/bin"}};
// A time limit that a loaded machine still meets, for the runs that are not about time.
constexpr double kGenerous = 60.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// find lists entries in no fixed order, so both sides are sorted before they are compared.
std::vector<fs::path> sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(CleanupProcessRunner, ReturnsTheMergedOutputAndWhetherTheToolExitedZero) {
    TempDir dir;
    const auto runner = realRunner();
    struct Case {
        const char* body;
        std::optional<CleanupProcessOutput> expected;
    };
    // \303 is the byte C3, which opens a two-byte character: alone it is invalid and the whole
    // output becomes empty, though success stays true; with \251 after it the character is
    // complete. The merged streams keep the order a, b, c. pwd shows that tools start in the root
    // folder, and a tool ended by a signal counts as failed rather than as giving no answer.
    const Case cases[] = {
        {"echo 'Would free 1.5GB' >&2", CleanupProcessOutput{true, "Would free 1.5GB\n"}},
        {"echo removed; exit 1", CleanupProcessOutput{false, "removed\n"}},
        {"echo a; echo b >&2; echo c", CleanupProcessOutput{true, "a\nb\nc\n"}},
        {"printf 'caf\\303'", CleanupProcessOutput{true, ""}},  // not UTF-8
        {"printf 'caf\\303\\251'", CleanupProcessOutput{true, "caf\xc3\xa9"}},
        {"pwd", CleanupProcessOutput{true, "/\n"}},
        {"kill -KILL $$", CleanupProcessOutput{false, ""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto tool = script(dir, "tool" + std::to_string(n++), c.body);
        EXPECT_EQ(runner.runOutputWithTimeout(tool, {}, kGenerous, kEnvironment), c.expected);
    }
    EXPECT_EQ(runner.runOutputWithTimeout((dir / "missing").string(), {}, 20, kEnvironment), std::nullopt);
}

TEST(CleanupProcessRunner, TheToolSeesOnlyTheGivenEnvironmentAndItsArguments) {
    const auto out = [] {
        // The lambda ends this object's scope right after the run. The exact comparison below
        // would show this variable, or any other inherited one, in the output of env.
        velmo::testkit::ScopedEnvironment onlyInParent("VELMO_ONLY_IN_PARENT", "secret");
        return realRunner().runOutputWithTimeout("/usr/bin/env", {}, 20,
                                                 {{"NONINTERACTIVE", "1"}, {"X", "a b"}});
    }();
    EXPECT_EQ(out, (CleanupProcessOutput{true, "NONINTERACTIVE=1\nX=a b\n"}));

    TempDir dir;
    const auto echo = script(dir, "args", R"(for a in "$@"; do echo "[$a]"; done)");
    // Each argument comes out as one bracketed line: no shell splits it at spaces or the
    // semicolon, or expands $HOME.
    EXPECT_EQ(realRunner().runOutputWithTimeout(echo, {"store", "path; rm -rf ~", "$HOME"}, 20, kEnvironment),
              (CleanupProcessOutput{true, "[store]\n[path; rm -rf ~]\n[$HOME]\n"}));
}

TEST(CleanupProcessRunner, AToolThatOutlivesItsTimeOutGivesNothing) {
    TempDir dir;
    const auto runner = realRunner();
    // exec puts sleep in the shell's place, so there is a single process to end and no child stays
    // behind with the output open.
    const auto endsOnTerm = script(dir, "slow", "echo working; exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.runOutputWithTimeout(endsOnTerm, {}, 0.3, kEnvironment), std::nullopt);
    EXPECT_LT(secondsSince(start), 0.3 + 2.0);

    // Ignoring SIGTERM only buys the 2 s grace: then it is killed.
    const auto stubborn = script(dir, "stubborn", "trap '' TERM; echo working; exec sleep 30");
    start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
    // 1 s limit must leave the shell time to run trap first; otherwise SIGTERM ends it early and
    // the lower bound of 3 s fails.
    EXPECT_EQ(runner.runOutputWithTimeout(stubborn, {}, 1.0, kEnvironment), std::nullopt);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.0 + 2.0);
    EXPECT_LT(elapsed, 1.0 + 4.0);
}

TEST(CleanupProcessRunner, AsksTheLauncherForOneMergedUnboundedRunWithTheGivenTimes) {
    auto sim = std::make_shared<SimProcessLauncher>();
    sim->setResult("/usr/bin/python3", {"-m", "pip", "cache", "dir"}, SimProcessLauncher::exited(0, "/c\n"));
    CleanupProcessRunner runner(sim);
    EXPECT_EQ(runner.runOutputWithTimeout("/usr/bin/python3", {"-m", "pip", "cache", "dir"}, 8, {{"A", "1"}}),
              (CleanupProcessOutput{true, "/c\n"}));
    const auto request = sim->requests().at(0);
    EXPECT_EQ(request.environment, (std::map<std::string, std::string>{{"A", "1"}}));
    EXPECT_EQ(request.standardOutput, OutputRoute::capture);
    EXPECT_EQ(request.standardError, OutputRoute::merge);
    EXPECT_EQ(request.outputLimit, std::nullopt);
    EXPECT_EQ(request.timeout, 8s);
    EXPECT_EQ(request.terminateGrace, 2s);
    EXPECT_EQ(request.killGrace, 2s);

    sim->setResult("/usr/bin/slow", {}, SimProcessLauncher::timedOut());
    EXPECT_EQ(runner.runOutputWithTimeout("/usr/bin/slow", {}, 8, {}), std::nullopt);
}

TEST(ContainerListing, ListsEveryEntryBelowTheRootWithoutFollowingLinks) {
    TempDir dir;
    const auto root = dir / "Containers/com.example.App";
    velmo::testkit::writeFile(root / "Data/Library/Caches/a.cache", "x");
    velmo::testkit::writeFile(root / "Data/b", "y");
    // The byte FF cannot occur in UTF-8, so this entry is absent from the expected list, while the
    // others are still returned.
    velmo::testkit::writeFile(root / std::string("bad\xff-name"), "z");
    velmo::testkit::writeFile(root / "caf\xc3\xa9", "w");
    fs::create_directories(dir / "outside/deep");
    fs::create_symlink(dir / "outside", root / "link");

    const auto listed = realRunner().boundedContainerDescendants(root, kGenerous);
    ASSERT_TRUE(listed);
    EXPECT_EQ(sorted(*listed), sorted({root / "Data", root / "Data/Library", root / "Data/Library/Caches",
                                       root / "Data/Library/Caches/a.cache", root / "Data/b",
                                       root / "caf\xc3\xa9", root / "link"}));

    // Written with a trailing separator and a dot, the root still stays out of its own listing.
    const auto again = realRunner().boundedContainerDescendants(root.string() + "/./", kGenerous);
    ASSERT_TRUE(again);
    EXPECT_EQ(sorted(*again), sorted(*listed));
}

TEST(ContainerListing, AnEmptyContainerGivesAnEmptyListAndAMissingOneNothing) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    EXPECT_EQ(realRunner().boundedContainerDescendants(dir / "empty", kGenerous), std::vector<fs::path>{});
    EXPECT_EQ(realRunner().boundedContainerDescendants(dir / "missing", kGenerous), std::nullopt);  // status 1
}

TEST(ContainerListing, AcceptsExactly32MiBOfOutputAndNotOneByteMore) {
    TempDir dir;
    fs::create_directories(dir / "root");
    // A stand-in for find that prints one entry and then one long name that is no entry of the root,
    // up to the given total.
    auto listingOfSize = [&](std::size_t total) {
        // The runner passes -P first, so $2 is the root. The entry and its NUL take ${#entry} + 1
        // bytes and x fills the rest: a root of 20 characters gives an entry of 22, and 33554432 -
        // 23 = 33554409 bytes follow. That filler does not lie below the root and is dropped, so
        // one entry remains.
        const auto fake =
            script(dir, "find-" + std::to_string(total),
                   "total=" + std::to_string(total) + "\n" + R"(entry="$2/a"; printf '%s\0' "$entry"; )" +
                       R"(head -c $((total - ${#entry} - 1)) /dev/zero | tr '\0' x)");
        return realRunner(fake).boundedContainerDescendants(dir / "root", kGenerous);
    };
    EXPECT_EQ(listingOfSize(33554432), std::vector<fs::path>{dir / "root/a"});
    // One byte too many discards the whole listing, even the first entry, which was complete.
    EXPECT_EQ(listingOfSize(33554433), std::nullopt);
}

TEST(ContainerListing, AListingThatRunsOutOfTimeGivesNothingEvenWhenItIgnoresTerminate) {
    TempDir dir;
    fs::create_directories(dir / "root");
    // An entry is printed before the wait, so there is partial output when time runs out, and it
    // must not be returned.
    const auto stubborn = script(dir, "find", R"(trap '' TERM; printf '%s/a\0' "$2"; exec sleep 30)");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(realRunner(stubborn).boundedContainerDescendants(dir / "root", 1.0), std::nullopt);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.0 + 1.0);  // terminate was ignored for its whole grace second
    // The limit and the two graces of 1 s each make 3 s; the last second is slack.
    EXPECT_LT(elapsed, 1.0 + 2.0 + 1.0);
}

TEST(ContainerListing, KeepsOnlyUtf8EntriesStrictlyBelowTheRootFromASuccessfulCompleteRun) {
    auto sim = std::make_shared<SimProcessLauncher>();
    const std::vector<std::string> arguments{"-P", "/h/Library/Containers/X", "-xdev", "-print0"};
    std::string output;
    // Paths are normalised before they are judged: X/../Y/b becomes Y/b and falls outside, while
    // X/c/../d/ becomes X/d and stays. X and X/. are the root itself, and XY/e shares only the
    // start of its name. Adding the character '\0' appends a real NUL, where a "\0" literal would
    // append nothing.
    for (std::string raw :
         {"/h/Library/Containers/X", "/h/Library/Containers/X/a", "", "/h/Library/Containers/X/.",
          "/h/Library/Containers/X/../Y/b", "/h/Library/Containers/X/c/../d/", "/h/Library/Containers/X/\xfe",
          "/h/Library/Containers/XY/e"})
        output += raw + '\0';
    output += "/h/Library/Containers/X/last";  // the last entry needs no terminator
    sim->setResult("/usr/bin/find", arguments, SimProcessLauncher::exited(0, output));
    CleanupProcessRunner runner(sim);
    EXPECT_EQ(runner.boundedContainerDescendants("/h/Library/Containers/X", 2.0),
              (std::vector<fs::path>{"/h/Library/Containers/X/a", "/h/Library/Containers/X/d",
                                     "/h/Library/Containers/X/last"}));
    const auto request = sim->requests().at(0);
    EXPECT_EQ(request.arguments, arguments);
    EXPECT_EQ(request.standardOutput, OutputRoute::capture);
    EXPECT_EQ(request.standardError, OutputRoute::discard);
    EXPECT_EQ(request.outputLimit, 33554432u);
    EXPECT_EQ(request.timeout, 2s);
    EXPECT_EQ(request.terminateGrace, 1s);
    EXPECT_EQ(request.killGrace, 1s);
    EXPECT_FALSE(request.environment.empty());

    // Output from a run that did not end cleanly is never used.
    const std::string entries = "/h/Library/Containers/X/a";
    // The first result carries a valid entry, so its exit status of 1 is the reason to refuse it.
    for (const auto& result : {SimProcessLauncher::exited(1, entries), SimProcessLauncher::signalled(15),
                               SimProcessLauncher::timedOut(), SimProcessLauncher::launchFailed(2)}) {
        sim->setResult("/usr/bin/find", arguments, result);
        EXPECT_EQ(runner.boundedContainerDescendants("/h/Library/Containers/X", 2.0), std::nullopt);
    }
    auto overflowing = SimProcessLauncher::exited(0, entries);
    // The exit status is zero here, so the flag alone tells that entries may be missing.
    overflowing.standardOutputTruncated = true;
    sim->setResult("/usr/bin/find", arguments, overflowing);
    EXPECT_EQ(runner.boundedContainerDescendants("/h/Library/Containers/X", 2.0), std::nullopt);

    // Only an absolute root is ever handed to the command.
    const auto before = sim->requests().size();
    // find reads an argument with a leading dash as part of its expression, here an action that
    // deletes. The unchanged number of requests shows that the root was refused before a launch.
    EXPECT_EQ(runner.boundedContainerDescendants("-delete", 2.0), std::nullopt);
    EXPECT_EQ(sim->requests().size(), before);
}
