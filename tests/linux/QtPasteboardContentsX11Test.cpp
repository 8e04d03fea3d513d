// What other X clients copy, as the clipboard history reads it, and what it writes back (xclip).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "QtTestApp.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/sim/SimHost.h"
#include "testkit/ChildProcess.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryKind;
using velmo::ClipboardHistoryService;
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

struct QtPasteboardContentsX11 : ::testing::Test {
    void SetUp() override {
        if (!server().problem().empty()) GTEST_SKIP() << server().problem();
        if (::access("/usr/bin/xclip", X_OK) != 0)
            GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
        if (!guiApp() || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "another test of this process made a Qt application on another platform";
        pasteboard = std::make_shared<QtPasteboard>();
        sim.pasteboard.reset();
        auto host = sim.host();
        host.pasteboard = pasteboard;
        service =
            ClipboardHistoryService::make(host, std::make_shared<velmo::VolatileClipboardHistoryStore>());
        service->setEnabled(true);
    }

    ScopedEnvironment display{"DISPLAY", server().display()};
    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
    velmo::testkit::TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    std::shared_ptr<QtPasteboard> pasteboard;
    std::shared_ptr<ClipboardHistoryService> service;
    std::map<std::string, std::string> environment{{"DISPLAY", server().display()}};

    // Another program copies; the history's poll runs once the pasteboard has seen it.
    void xclipCopy(const std::string& text, const std::string& type = "UTF8_STRING") {
        const auto before = pasteboard->changeCount();
        const auto copied =
            runProgram({"/bin/sh", "-c",
                        "printf '%s' \"$1\" | /usr/bin/xclip -selection clipboard -t \"$2\" -i "
                        ">/dev/null 2>&1",
                        "sh", text, type},
                       environment);
        ASSERT_EQ(copied.status, 0) << copied.output;
        ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() > before; }));
        pollAndWait();
    }
    // One poll, until what it read (on a worker) is recorded or dropped.
    void pollAndWait() {
        service->poll();
        ASSERT_TRUE(spinUntil([&] { return !service->isCapturing(); }, 10s));
    }
    // Asked while this process's event loop runs: it is the clipboard's owner that must answer.
    std::string xclipPaste(const std::string& type = "UTF8_STRING") {
        QProcess xclip;
        xclip.start(QStringLiteral("/usr/bin/xclip"),
                    {"-o", "-selection", "clipboard", "-t", QString::fromStdString(type)});
        if (!spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s)) xclip.kill();
        return xclip.readAllStandardOutput().toStdString();
    }
};

TEST_F(QtPasteboardContentsX11, AnotherProgramsTextIsRecordedAndARestoreIsWhatOthersPaste) {
    xclipCopy("https://example.org/from-xclip");
    ASSERT_EQ(service->entries().size(), 1u);
    EXPECT_EQ(service->entries()[0].kind, ClipboardHistoryKind::link);
    EXPECT_EQ(service->entries()[0].value, "https://example.org/from-xclip");

    xclipCopy("Grüße, zweite Zeile\nund mehr");
    ASSERT_EQ(service->entries().size(), 2u);
    const auto first = service->entries()[1];
    const auto count = pasteboard->changeCount();
    ASSERT_TRUE(service->restore(first));
    EXPECT_EQ(pasteboard->changeCount(),
              count + 2);  // the clear and the write, both counted before returning
    EXPECT_EQ(xclipPaste(), "https://example.org/from-xclip");
    EXPECT_EQ(service->entries()[0].value, first.value);
    spinUntil([] { return false; }, 300ms);  // X delivers whatever it reports of our own write
    pollAndWait();
    EXPECT_EQ(service->entries().size(), 2u);
}

TEST_F(QtPasteboardContentsX11, ACopyIsRecordedWhenTheServerAnnouncesItAndCountsOnceWhateverWeWrite) {
    // The history's own timer runs on the virtual clock, which stands still here: only the announcement
    // of the new owner can bring the copies in.
    const auto copyAndWaitForEntry = [&](const std::string& text) {
        const auto copied = runProgram(
            {"/bin/sh", "-c", "printf '%s' \"$1\" | /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1",
             "sh", text},
            environment);
        ASSERT_EQ(copied.status, 0) << copied.output;
        ASSERT_TRUE(spinUntil([&] {
            return !service->entries().empty() && service->entries()[0].value == text;
        })) << "not recorded: "
            << text;
    };
    const auto start = pasteboard->changeCount();
    copyAndWaitForEntry("erste");
    copyAndWaitForEntry("zweite");
    EXPECT_EQ(pasteboard->changeCount(), start + 2);

    // A restore is a clear and a write of our own, each counted once as it is made; their
    // announcements, which come before the next copy's, add nothing.
    ASSERT_TRUE(service->restore(service->entries()[1]));
    const auto afterRestore = pasteboard->changeCount();
    EXPECT_EQ(afterRestore, start + 4);
    copyAndWaitForEntry("dritte");
    EXPECT_EQ(pasteboard->changeCount(), afterRestore + 1);
    EXPECT_EQ(service->entries().size(), 3u);
}

TEST_F(QtPasteboardContentsX11, FilesFromAUriListAreRecordedAndWrittenBackForFileManagers) {
    const auto a = home / "eins.txt";
    const auto b = home / "zwei zwei.txt";
    velmo::testkit::writeFile(a, "1");
    velmo::testkit::writeFile(b, "2");
    const std::string uris =
        "file://" + a.string() + "\r\nfile://" + home.path().string() + "/./zwei%20zwei.txt\r\n";
    xclipCopy(uris, "text/uri-list");
    ASSERT_EQ(service->entries().size(), 1u);
    const auto entry = service->entries()[0];
    EXPECT_EQ(entry.kind, ClipboardHistoryKind::files);
    EXPECT_EQ(entry.value, "eins.txt, zwei zwei.txt");
    EXPECT_EQ(entry.filePaths, (std::vector<std::string>{a.string(), b.string()}));

    xclipCopy("something else");
    ASSERT_TRUE(service->restore(entry));
    const std::string encodedB = "file://" + home.path().string() + "/zwei%20zwei.txt";
    EXPECT_EQ(xclipPaste("text/uri-list"), "file://" + a.string() + "\r\n" + encodedB + "\r\n");
    EXPECT_EQ(xclipPaste("x-special/gnome-copied-files"), "copy\nfile://" + a.string() + "\n" + encodedB);
    EXPECT_EQ(xclipPaste(), a.string() + "\n" + b.string());
}

TEST_F(QtPasteboardContentsX11, ATextMarkedSecretByAPasswordManagerIsNotRecorded) {
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    velmo::testkit::ChildProcess::Options options;
    options.arguments = {VELMO_TEST_HELPER, "copy-secret", "hunter2"};
    options.environment = environment;
    options.input = input[0];
    options.log = home / "helper.log";
    options.lineDescriptor = STDOUT_FILENO;
    const auto before = pasteboard->changeCount();
    velmo::testkit::ChildProcess helper(std::move(options));
    ::close(input[0]);
    ASSERT_EQ(helper.readLineWithin(10s), "copied") << helper.logText();
    ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() > before; }));
    const auto types = pasteboard->types();
    EXPECT_NE(std::find(types.begin(), types.end(), "concealed"), types.end());
    EXPECT_EQ(pasteboard->string(), "hunter2");
    pollAndWait();
    EXPECT_TRUE(service->entries().empty());
    ::close(input[1]);
}

}  // namespace

namespace {

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

}  // namespace

TEST_F(QtPasteboardContentsX11, AHugeCopyIsSkippedWithoutReadingItAllOrHoldingUpTheMainThread) {
    // Only a hang waits this long: a busy machine is slow, never this slow.
    constexpr auto kHang = std::chrono::minutes(2);
    // 300 MB of text: xclip hands it over incrementally (INCR), far beyond the history's limit. It is
    // written in large blocks, and xclip copies it from the file: no pipeline of small reads whose
    // time grows with the machine's load.
    const auto huge = home / "huge.txt";
    {
        const std::string block(1 << 20, 'x');
        std::ofstream out(huge, std::ios::binary);
        for (std::size_t written = 0; written < 300'000'000; written += block.size())
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min(block.size(), 300'000'000 - written)));
        ASSERT_TRUE(out.flush()) << huge;
    }
    const auto before = pasteboard->changeCount();
    velmo::testkit::ChildProcess::Options options;
    options.arguments = {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", huge.string()};
    options.environment = environment;
    options.log = home / "xclip.log";
    velmo::testkit::ChildProcess copying(std::move(options));
    ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() > before; }, kHang)) << copying.logText();
    // Peak memory counts from here: the process's high-water mark starts again at what it holds now.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long idleKiB = statusKiB("VmRSS");
    ASSERT_GT(idleKiB, 0);

    // The main loop ticks every 5 ms; the longest gap between two ticks is how long it was held up.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(5);

    // The poll looks at the copy; then a small copy follows.
    service->poll();
    EXPECT_TRUE(spinUntil([&] { return !service->isCapturing(); }, kHang));
    const auto copiedAfter =
        runProgram({"/bin/sh", "-c", "printf after | /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1"},
                   environment, kHang);
    last = std::chrono::steady_clock::now();  // the run of xclip above waited on purpose
    ASSERT_EQ(copiedAfter.status, 0);
    const auto afterCount = pasteboard->changeCount();
    ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() > afterCount; }, kHang));
    service->poll();
    ASSERT_TRUE(spinUntil([&] { return !service->isCapturing(); }, kHang));
    ticker.stop();

    ASSERT_EQ(service->entries().size(), 1u);  // the huge copy was skipped
    EXPECT_EQ(service->entries()[0].value, "after");
    // Only a read of the whole copy on the main thread holds it up for seconds; how smoothly it runs on
    // an idle machine (under 50 ms) is measured by bench/ClipboardHugeCopyBench, beside the load it
    // meets here.
    EXPECT_LT(longest, std::chrono::seconds(2));
    EXPECT_LT(statusKiB("VmHWM") - idleKiB, 100 * 1024) << "idle " << idleKiB << " KiB";
}
