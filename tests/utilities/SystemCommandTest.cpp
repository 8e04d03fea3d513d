// System tools run through the real launcher: stand-in shell scripts, and xset on a private X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/X11Session.h"
#include "platform/sim/SimHost.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/SystemCommand.h"
#include "utilities/UtilityError.h"

using velmo::runSystemCommand;
using velmo::SystemCommandContext;
using velmo::UtilityError;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimMainLoop;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
using velmo::testkit::XvfbServer;
namespace fs = std::filesystem;

namespace {

// How a command ended. A failure with text but no errorCase is a system error that was passed
// through unchanged.
struct Outcome {
    bool done = false;
    std::string output;
    std::optional<UtilityError::Case> errorCase;  // set for a utility error
    std::string errorText;                        // empty on success
};

// Runs tools through the real process launcher with a simulated main loop. The environment holds
// just PATH; a test that needs more adds it to context before it calls run.
struct Commands {
    TempDir dir;
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    SystemCommandContext context{std::make_shared<PosixProcessLauncher>(), loop, {{"PATH", "/usr/bin:/bin"}}};

    // A tool whose body is the shell script given.
    std::string tool(const std::string& body) {
        // Static, so the numbers go on across fixtures and each script gets a file name of its
        // own.
        static int count = 0;
        const auto path = dir / ("tool" + std::to_string(++count));
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    Outcome run(const std::string& executable, std::vector<std::string> arguments = {}) {
        Outcome outcome;
        runSystemCommand(context, executable, std::move(arguments),
                         [&outcome](std::string output, std::exception_ptr error) {
                             // Set before the error is looked at, so the wait below ends for
                             // failures too. The lambda refers to the local outcome, which is why
                             // run may not return earlier.
                             outcome.done = true;
                             outcome.output = std::move(output);
                             if (!error) return;
                             try {
                                 std::rethrow_exception(error);
                             } catch (const UtilityError& e) {
                                 outcome.errorCase = e.errorCase();
                                 outcome.errorText = e.what();
                             } catch (const std::exception& e) {
                                 outcome.errorText = e.what();
                             }
                         });
        EXPECT_TRUE(loop->runUntil([&] { return outcome.done; }));
        return outcome;
    }
};

}  // namespace

TEST(SystemCommand, OutputAndFailuresOfATool) {
    Commands commands;
    // Output is trimmed on success only, and inner tabs stay. A failing tool's output becomes the
    // error text as it stands; when there is none, or it is not UTF-8, the general text is used.
    // In the "\\377" case with exit 1, the one invalid byte counts as no output.
    const struct {
        std::string body;
        std::string output;
        std::string errorText;  // a commandFailed text, or empty for success
    } cases[] = {
        {"printf '  \\n hello\\tworld \\n\\n'", "hello\tworld", ""},  // success: trimmed
        {"printf 'out ' ; printf 'err\\n' >&2", "out err", ""},       // standard error merged
        {"printf '\\377\\376 bytes'", "", ""},                        // not UTF-8: empty
        {"printf 'caf\\303\\251'", "caf\u00e9", ""},
        {"exit 3", "", "Perintah sistem gagal dijalankan."},  // silent failure
        {"printf '\\377' ; exit 1", "", "Perintah sistem gagal dijalankan."},
        {"printf '  it broke\\n' >&2 ; exit 1", "", "  it broke\n"},  // failure: untrimmed
        {"kill -TERM $$", "", "Perintah sistem gagal dijalankan."},
    };
    for (const auto& c : cases) {
        const auto outcome = commands.run(commands.tool(c.body));
        EXPECT_EQ(outcome.output, c.output) << c.body;
        EXPECT_EQ(outcome.errorText, c.errorText) << c.body;
        if (!c.errorText.empty()) {
            EXPECT_EQ(outcome.errorCase, UtilityError::Case::commandFailed) << c.body;
        }
    }
}

TEST(SystemCommand, ArgumentsReachTheToolUnchangedAndTenMebibytesDoNotBlockIt) {
    Commands commands;
    // The printf format repeats for each argument, so the brackets show where each one starts and
    // ends. "$HOME" and ";" arrive literally because no shell reads them on the way, and the empty
    // argument is still passed as "[]".
    auto outcome = commands.run(commands.tool("printf '[%s]' \"$@\""), {"a b", "$HOME", ";", ""});
    EXPECT_EQ(outcome.output, "[a b][$HOME][;][]");

    // Far more than a pipe holds: the tool ends only when its output is read while it runs.
    outcome = commands.run(commands.tool("head -c 10485760 /dev/zero | tr '\\0' x; echo done >&2"));
    EXPECT_EQ(outcome.errorText, "");
    // 10 * 1024 * 1024 = 10485760 letters plus the 4 of "done"; the newline from echo is trimmed.
    // The last five characters are therefore the final x and "done".
    ASSERT_EQ(outcome.output.size(), 10485760u + 4);
    EXPECT_EQ(outcome.output.substr(outcome.output.size() - 5), "xdone");
}

TEST(SystemCommand, AToolThatCannotStartPassesTheSystemErrorThrough) {
    Commands commands;
    // A tool that cannot be started is kept apart from one that ran and failed: there is no
    // utility case, just the system's text for ENOENT.
    const auto outcome = commands.run((commands.dir / "missing").string());
    EXPECT_FALSE(outcome.errorCase.has_value());
    EXPECT_EQ(outcome.errorText, std::generic_category().message(ENOENT));
}

TEST(SystemCommand, XsetAnswersOnAPrivateDisplay) {
    if (::access(velmo::kDisplaySleepTool, X_OK) != 0)
        GTEST_SKIP() << "xset is not installed (scripts/setup installs x11-xserver-utils)";
    XvfbServer server;
    if (!server.problem().empty()) GTEST_SKIP() << server.problem();
    Commands commands;
    // Tools see only the context's environment, so without this entry xset would not know which
    // server to ask.
    commands.context.environment["DISPLAY"] = server.display();
    const auto outcome = commands.run(velmo::kDisplaySleepTool, {"q"});
    EXPECT_EQ(outcome.errorText, "");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(outcome.output.rfind("Keyboard Control:", 0), 0u) << outcome.output;
    // Xvfb has no DPMS: the tool's display-sleep request has no effect there but still ends without
    // error, so the server itself is asked first.
    EXPECT_EQ(commands.run(velmo::kDisplaySleepTool, velmo::kDisplaySleepArguments).errorText, "");
    EXPECT_FALSE(velmo::platform::linux_impl::x11DisplaysCanSleep(server.display()));
}

TEST(SystemCommand, ToolsGetTheSessionsDisplayButNotTheWholeEnvironment) {
    velmo::platform::sim::SimHost host;
    host.appInfo->setEnvironment("DISPLAY", ":5");
    host.appInfo->setEnvironment("XAUTHORITY", "/run/user/1000/xauth");
    // The loader would pull this library into each tool that is started, so it must not be passed
    // on.
    host.appInfo->setEnvironment("LD_PRELOAD", "/tmp/evil.so");
    const auto context = SystemCommandContext::of(host.host());
    // The whole map is compared, so one extra variable would fail the test. PATH is expected
    // although the test sets none: tools get the fixed system folders.
    EXPECT_EQ(context.environment,
              (std::map<std::string, std::string>{
                  {"DISPLAY", ":5"}, {"PATH", "/usr/bin:/bin"}, {"XAUTHORITY", "/run/user/1000/xauth"}}));
    EXPECT_EQ(context.launcher, host.processes);
    EXPECT_EQ(context.mainLoop, host.mainLoop);
}
