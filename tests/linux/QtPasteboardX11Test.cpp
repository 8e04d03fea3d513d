// Clearing the clipboard on a real X server, read back by another X client (xclip).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>

#include "QtTestApp.h"
#include "platform/linux/QtPasteboard.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/XvfbServer.h"

using namespace std::chrono_literals;
using velmo::linux_tests::guiApp;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::QtPasteboard;
using velmo::testkit::runProgram;
using velmo::testkit::ScopedEnvironment;
using velmo::testkit::XvfbServer;

namespace {

// One server for the process: Qt's connection to it lives as long as the application object.
XvfbServer& server() {
    static XvfbServer instance;
    return instance;
}

}  // namespace

TEST(QtPasteboardX11, AClearEmptiesTheClipboardForOthersAndCountsOnce) {
    if (!server().problem().empty()) GTEST_SKIP() << server().problem();
    if (::access("/usr/bin/xclip", X_OK) != 0)
        GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    ScopedEnvironment display("DISPLAY", server().display());
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    if (!guiApp() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "another test of this process made a Qt application on another platform";

    QtPasteboard pasteboard;
    // Another program owns the clipboard.
    const std::map<std::string, std::string> environment = {{"DISPLAY", server().display()}};
    const auto copied = runProgram(
        {"/bin/sh", "-c", "printf geheim | /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1"},
        environment);
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() == 1; }));

    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.changeCount(), 2);
    const auto pasted =
        runProgram({"/bin/sh", "-c", "/usr/bin/xclip -o -selection clipboard 2>/dev/null"}, environment);
    EXPECT_EQ(pasted.output, "");
    // The server's late report of the clear does not count as a copy.
    spinUntil([] { return false; }, 1s);
    EXPECT_EQ(pasteboard.changeCount(), 2);

    // A copy afterwards counts again.
    QGuiApplication::clipboard()->setText("neu");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() == 3; }));
}
