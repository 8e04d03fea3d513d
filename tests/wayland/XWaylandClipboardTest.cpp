// The clipboard where the compositor offers no data control (weston here, like GNOME's compositor):
// the program on the wayland platform watches it through XWayland's bridge, or says that it cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testkit/ChildProcess.h"
#include "testkit/HeadlessSway.h"
#include "testkit/StartSignal.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using velmo::testkit::ChildProcess;
using velmo::testkit::HeadlessWeston;

namespace {

// The program's clipboard in a process of its own on Qt's wayland platform, with $DISPLAY as given.
std::unique_ptr<ChildProcess> watchClipboard(const HeadlessWeston& weston, const std::string& display,
                                             const std::filesystem::path& log, int copies,
                                             const velmo::testkit::StartSignal& ready) {
    ChildProcess::Options options;
    options.arguments = {VELMO_TEST_HELPER, "watch-clipboard", std::to_string(copies), ready.path().string()};
    options.environment = weston.clientEnvironment();
    options.environment["QT_QPA_PLATFORM"] = "wayland";
    options.environment["DISPLAY"] = display;
    // libwayland-client keeps allocations at exit, which the sanitizer build would report as a failure.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    options.log = log;
    options.lineDescriptor = STDOUT_FILENO;
    return std::make_unique<ChildProcess>(std::move(options));
}

}  // namespace

TEST(XWaylandClipboard, WithoutDataControlTheClipboardIsWatchedThroughXWaylandOrTheWatchIsUnavailable) {
    HeadlessWeston weston(/*xwayland=*/true);
    if (!weston.problem().empty()) GTEST_SKIP() << weston.problem();
    velmo::testkit::TempDir home;

    // No X server to ask: Qt alone hears of copies only while a window of ours has the focus.
    velmo::testkit::StartSignal aloneReady;
    auto alone = watchClipboard(weston, "", home / "alone.log", 1, aloneReady);
    EXPECT_EQ(alone->readLineWithin(20s), "unavailable") << alone->logText();

    // With XWayland the bridge's owner is watched. (Copies through it are not made here: headless weston
    // has no seat, and its X window manager ends the compositor when an X program takes the clipboard.)
    velmo::testkit::StartSignal ready;
    auto bridged = watchClipboard(weston, weston.xDisplay(), home / "bridged.log", 2, ready);
    ASSERT_EQ(ready.wait(20s), "watching on wayland") << bridged->logText();
}
