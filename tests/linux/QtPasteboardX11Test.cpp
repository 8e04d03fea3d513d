// Clearing the clipboard and files on it, on a real X server, as another X client (xclip) sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include "QtTestApp.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/X11ClipboardOwnerWatch.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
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

// A launch sets up the clipboard watch's connection on a thread while it builds the rest; the watch
// takes that connection (no second one) and hears other programs' copies through it.
TEST(QtPasteboardX11, TheWatchTakesTheConnectionOpenedAheadAndHearsCopiesThroughIt) {
    if (!server().problem().empty()) GTEST_SKIP() << server().problem();
    if (::access("/usr/bin/xclip", X_OK) != 0)
        GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    {
        ScopedEnvironment display("DISPLAY", server().display());
        if (!guiApp() || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "another test of this process made a Qt application on another platform";
    }
    // The watch's own server, which counts its clients; Qt stays on the process's.
    XvfbServer watched({.screens = {"640x480x24"}, .auditConnections = true});
    if (!watched.problem().empty()) GTEST_SKIP() << watched.problem();
    ScopedEnvironment display("DISPLAY", watched.display());
    velmo::platform::linux_impl::X11ClipboardOwnerWatch::connectAhead();
    QtPasteboard pasteboard;
    const std::string mine = "pid=" + std::to_string(::getpid()) + " ";
    const std::string log = watched.log();
    int connections = 0;
    for (auto at = log.find(mine); at != std::string::npos; at = log.find(mine, at + 1)) ++connections;
    EXPECT_EQ(connections, 1) << log;

    const auto copied = runProgram(
        {"/bin/sh", "-c", "printf kopie | /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1"},
        {{"DISPLAY", watched.display()}});
    ASSERT_EQ(copied.status, 0) << copied.output;
    EXPECT_TRUE(spinUntil([&] { return pasteboard.changeCount() == 1; }));
}

namespace {

// What xclip pastes of the type, asked while this process's event loop runs: the clipboard's owner
// must answer.
std::string xclipPaste(const std::string& type) {
    QProcess xclip;
    xclip.start(QStringLiteral("/usr/bin/xclip"),
                {"-o", "-selection", "clipboard", "-t", QString::fromStdString(type)});
    if (!spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s)) xclip.kill();
    return xclip.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(QtPasteboardX11, FilesWrittenArePastedByOthersAndOnlyLocalFilesAreRead) {
    if (!server().problem().empty()) GTEST_SKIP() << server().problem();
    if (::access("/usr/bin/xclip", X_OK) != 0)
        GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    ScopedEnvironment display("DISPLAY", server().display());
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    if (!guiApp() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "another test of this process made a Qt application on another platform";
    velmo::testkit::TempDir dir;
    velmo::testkit::writeFile(dir / "a b.txt", "1");
    velmo::testkit::writeFile(dir / "\u00fc#.txt", "2");
    std::filesystem::create_directories(dir / "folder");
    const std::string url = "file://" + dir.path().string();

    QtPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.writeFileURLs({dir / "a b.txt", dir / "folder", dir / "\u00fc#.txt"}));
    const std::string a = url + "/a%20b.txt", folder = url + "/folder/", u = url + "/%C3%BC%23.txt";
    EXPECT_EQ(xclipPaste("text/uri-list"), a + "\r\n" + folder + "\r\n" + u + "\r\n");
    EXPECT_EQ(xclipPaste("x-special/gnome-copied-files"), "copy\n" + a + "\n" + folder + "\n" + u);
    EXPECT_EQ(xclipPaste("UTF8_STRING"), (dir / "a b.txt").string() + "\n" + (dir / "folder").string() +
                                             "\n" + (dir / "\u00fc#.txt").string());
    EXPECT_EQ(pasteboard.fileURLs(),
              (std::vector<std::filesystem::path>{dir / "a b.txt", dir / "folder", dir / "\u00fc#.txt"}));

    // Another program copies a list that names files of this machine and others.
    const std::string list = a + "\r\nhttps://example.org/x.txt\r\nfile://server" + dir.path().string() +
                             "/a%20b.txt\r\nfile://localhost" + dir.path().string() +
                             "/folder/\r\n# a comment\r\n" + u + "\r\n";
    const auto before = pasteboard.changeCount();
    const auto copied =
        runProgram({"/bin/sh", "-c",
                    "printf '%s' \"$1\" | /usr/bin/xclip -selection clipboard -t text/uri-list -i "
                    ">/dev/null 2>&1",
                    "sh", list},
                   {{"DISPLAY", server().display()}});
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() > before; }));
    EXPECT_EQ(pasteboard.fileURLs(),
              (std::vector<std::filesystem::path>{dir / "a b.txt", dir / "folder", dir / "\u00fc#.txt"}));
}
