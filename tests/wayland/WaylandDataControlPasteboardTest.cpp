// The clipboard of a Wayland session as the program watches it through the compositor's data control:
// a headless sway, wl-clipboard as the other programs, no window of the program anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/SessionPasteboard.h"
#include "platform/linux/WaylandDataControlPasteboard.h"
#include "platform/sim/SimHost.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/ChildProcess.h"
#include "testkit/HeadlessSway.h"
#include "testkit/ProgramOutput.h"
#include "testkit/QtX11Session.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/ClipboardService.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryKind;
using velmo::ClipboardHistoryService;
using velmo::platform::linux_impl::WaylandDataControlPasteboard;
using velmo::testkit::HeadlessSway;
using velmo::testkit::runProgram;

namespace {

// The process's Qt application, on a private X server as the program runs under XWayland; the
// clipboard goes through the compositor all the same.
class Session : public ::testing::Environment {
public:
    void SetUp() override { qt_.start("velmo_wayland_tests"); }
    void TearDown() override { qt_.stop(); }
    std::string problem() const { return qt_.problem(); }

private:
    velmo::testkit::QtX11Session qt_;
};

Session* session = static_cast<Session*>(::testing::AddGlobalTestEnvironment(new Session));

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

struct WaylandClipboard : ::testing::Test {
    void SetUp() override {
        if (!session->problem().empty()) GTEST_SKIP() << session->problem();
        if (!sway.problem().empty()) GTEST_SKIP() << sway.problem();
        if (::access("/usr/bin/wl-copy", X_OK) != 0)
            GTEST_SKIP() << "wl-clipboard is not installed (scripts/setup)";
        pasteboard = WaylandDataControlPasteboard::connect(sway.display());
        ASSERT_TRUE(pasteboard);
    }

    // Another program copies (wl-copy goes on serving in the background); this returns once the
    // pasteboard has seen it.
    void wlCopy(const std::string& text, const std::string& type = "text/plain;charset=utf-8",
                WaylandDataControlPasteboard* watcher = nullptr) {
        if (!watcher) watcher = pasteboard.get();
        const auto before = watcher->changeCount();
        const auto copied =
            runProgram({"/bin/sh", "-c", "printf '%s' \"$1\" | /usr/bin/wl-copy -t \"$2\" >/dev/null 2>&1",
                        "sh", text, type},
                       sway.clientEnvironment());
        ASSERT_EQ(copied.status, 0) << copied.output;
        ASSERT_TRUE(spinUntil([&] { return watcher->changeCount() > before; }));
    }
    struct Pasted {
        int status = -1;
        std::string output;
    };
    // Asked while this process's loop runs: when the contents are its own, it is the one that answers.
    Pasted wlPaste(const std::string& type = "") {
        QProcess paste;
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : sway.clientEnvironment())
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        paste.setProcessEnvironment(environment);
        QStringList arguments{"--no-newline"};
        if (!type.empty()) arguments << "--type" << QString::fromStdString(type);
        paste.start("/usr/bin/wl-paste", arguments);
        if (!spinUntil([&] { return paste.state() == QProcess::NotRunning; }, 10s)) paste.kill();
        return {paste.exitStatus() == QProcess::NormalExit ? paste.exitCode() : -1,
                paste.readAllStandardOutput().toStdString()};
    }
    // A history on this pasteboard, recording.
    std::shared_ptr<ClipboardHistoryService> history() {
        sim.pasteboard.reset();
        auto host = sim.host();
        host.pasteboard = pasteboard;
        auto service =
            ClipboardHistoryService::make(host, std::make_shared<velmo::VolatileClipboardHistoryStore>());
        service->setEnabled(true);
        return service;
    }
    // One poll of the history, until what it read (on a worker) is recorded or dropped.
    void pollAndWait(ClipboardHistoryService& service) {
        service.poll();
        ASSERT_TRUE(spinUntil([&] { return !service.isCapturing(); }, 10s));
    }
    // Another program built on the same protocol code: "marked" or "silent" (never writes).
    std::unique_ptr<velmo::testkit::ChildProcess> offer(const std::string& mode, const std::string& text) {
        velmo::testkit::ChildProcess::Options options;
        options.arguments = {VELMO_WAYLAND_OFFER_HELPER, mode, text};
        options.environment = sway.clientEnvironment();
        options.log = home / "helper.log";
        options.lineDescriptor = STDOUT_FILENO;
        const auto before = pasteboard->changeCount();
        auto helper = std::make_unique<velmo::testkit::ChildProcess>(std::move(options));
        EXPECT_EQ(helper->readLineWithin(10s), "offered") << helper->logText();
        EXPECT_TRUE(spinUntil([&] { return pasteboard->changeCount() > before; }));
        return helper;
    }

    HeadlessSway sway;
    velmo::testkit::TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    std::shared_ptr<WaylandDataControlPasteboard> pasteboard;
};

TEST_F(WaylandClipboard, AnotherProgramsCopiesCountOnceEachAndAreRead) {
    EXPECT_EQ(pasteboard->changeCount(), 0);
    wlCopy("Grüße aus sway");
    EXPECT_EQ(pasteboard->changeCount(), 1);
    EXPECT_EQ(pasteboard->string(), "Grüße aus sway");
    EXPECT_TRUE(contains(pasteboard->types(), "text/plain;charset=utf-8"));
    EXPECT_TRUE(pasteboard->fileURLs().empty());

    // Files of this machine only, standardized; another machine's share is no file here.
    wlCopy("file:///tmp/./eins%20zwei.txt\r\nfile://server/share/x.txt\r\nfile://localhost/tmp/drei\r\n",
           "text/uri-list");
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_EQ(pasteboard->fileURLs(),
              (std::vector<std::filesystem::path>{"/tmp/eins zwei.txt", "/tmp/drei"}));

    // What is on the clipboard when watching starts is the starting contents, not a change.
    auto later = WaylandDataControlPasteboard::connect(sway.display());
    ASSERT_TRUE(later);
    EXPECT_EQ(later->changeCount(), 0);
    EXPECT_EQ(later->fileURLs().size(), 2u);
    wlCopy("next", "text/plain", later.get());
    EXPECT_EQ(later->changeCount(), 1);
    EXPECT_EQ(later->string(), "next");
}

TEST_F(WaylandClipboard, OwnWritesAndClearsAreWhatOthersPasteAndCountOnceWithoutTheirEcho) {
    ASSERT_TRUE(pasteboard->setString("eins für alle"));
    EXPECT_EQ(pasteboard->changeCount(), 1);  // before it returns
    EXPECT_EQ(pasteboard->string(), "eins für alle");
    EXPECT_EQ(wlPaste().output, "eins für alle");
    EXPECT_EQ(wlPaste("UTF8_STRING").output, "eins für alle");
    EXPECT_EQ(wlPaste("STRING").output, "eins f\xfcr alle");  // Latin-1 for X11 programs
    // The compositor's echo of the write came before it asked for the contents: not counted.
    EXPECT_EQ(pasteboard->changeCount(), 1);

    const auto a = home / "a.txt";
    const auto b = home / "b c";
    velmo::testkit::writeFile(a, "a");
    std::filesystem::create_directory(b);
    ASSERT_TRUE(pasteboard->writeFileURLs({a, b}, velmo::platform::PasteboardFileIntent::cut));
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector<std::filesystem::path>{a, b}));
    const std::string urlB = "file://" + home.path().string() + "/b%20c/";
    EXPECT_EQ(wlPaste("text/uri-list").output, "file://" + a.string() + "\r\n" + urlB + "\r\n");
    EXPECT_EQ(wlPaste("x-special/gnome-copied-files").output, "cut\nfile://" + a.string() + "\n" + urlB);
    EXPECT_EQ(wlPaste("application/x-kde-cutselection").output, "1");

    // Another program takes over, then this one clears.
    wlCopy("von außen");
    EXPECT_EQ(pasteboard->changeCount(), 3);
    pasteboard->clearContents();
    EXPECT_EQ(pasteboard->changeCount(), 4);
    EXPECT_FALSE(pasteboard->string());
    const auto pasted = wlPaste();
    EXPECT_NE(pasted.status, 0);
    EXPECT_EQ(pasted.output, "");
    // The clear's echo comes before the next copy: only the copy counts.
    wlCopy("danach");
    EXPECT_EQ(pasteboard->changeCount(), 5);
    EXPECT_EQ(pasteboard->string(), "danach");
}

TEST_F(WaylandClipboard, MarkedTextIsConcealedAndTheHistorySkipsIt) {
    auto service = history();
    auto helper = offer("marked", "hunter2");
    EXPECT_TRUE(contains(pasteboard->types(), "concealed"));
    pollAndWait(*service);
    EXPECT_TRUE(service->entries().empty());

    wlCopy("https://example.org/after");
    pollAndWait(*service);
    ASSERT_EQ(service->entries().size(), 1u);
    EXPECT_EQ(service->entries()[0].kind, ClipboardHistoryKind::link);
    EXPECT_EQ(service->entries()[0].value, "https://example.org/after");
}

TEST_F(WaylandClipboard, AProgramThatNeverWritesCostsAtMostTheLimitAndHoldsNoLoop) {
    auto service = history();
    // The history may begin reading as soon as the offer is announced, before the poll below.
    const auto offered = std::chrono::steady_clock::now();
    auto helper = offer("silent", "never sent");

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
    const auto start = std::chrono::steady_clock::now();
    pollAndWait(*service);
    const auto ended = std::chrono::steady_clock::now();
    const auto took = ended - start;
    ticker.stop();
    EXPECT_TRUE(service->entries().empty());
    EXPECT_GE(ended - offered, WaylandDataControlPasteboard::kReadTimeLimit);
    EXPECT_LT(took, WaylandDataControlPasteboard::kReadTimeLimit + 1s);
    EXPECT_LT(longest,
              300ms);  // far below the wait it would be held for; a loaded machine pauses it a little

    // Asked directly, it waits the limit once and then knows.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(pasteboard->string());
    EXPECT_FALSE(pasteboard->string());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, WaylandDataControlPasteboard::kReadTimeLimit + 500ms);
}

TEST_F(WaylandClipboard, ACopyLargerThanTheHistoryTakesIsSkipped) {
    auto service = history();
    const auto before = pasteboard->changeCount();
    const auto copied = runProgram(
        {"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x | /usr/bin/wl-copy >/dev/null 2>&1"},
        sway.clientEnvironment());
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() > before; }));
    pollAndWait(*service);
    EXPECT_TRUE(service->entries().empty());
    wlCopy("small");
    pollAndWait(*service);
    ASSERT_EQ(service->entries().size(), 1u);
    EXPECT_EQ(service->entries()[0].value, "small");
}

TEST_F(WaylandClipboard, AKilledCompositorStopsTheCountAndLeavesAnEmptyClipboard) {
    ASSERT_TRUE(pasteboard->setString("before"));
    auto service = history();
    sway.kill();
    ASSERT_TRUE(spinUntil([&] { return !pasteboard->isConnected(); }));
    // Nothing tells of copies any more, and the page says so.
    EXPECT_EQ(pasteboard->watch(), velmo::platform::PasteboardWatch::unavailable);
    EXPECT_FALSE(service->canWatchCopies());
    const auto count = pasteboard->changeCount();
    EXPECT_FALSE(pasteboard->string());
    EXPECT_TRUE(pasteboard->types().empty());
    EXPECT_FALSE(pasteboard->setString("after"));
    EXPECT_FALSE(pasteboard->writeFileURLs({home.path()}));
    pasteboard->clearContents();
    EXPECT_EQ(pasteboard->changeCount(), count);
    pollAndWait(*service);
    EXPECT_TRUE(service->entries().empty());
}

// The program's own host in a Wayland session (the program itself on XWayland, as here): its history
// and auto-clear on the compositor's clipboard. Their timers run on the virtual clock.
TEST_F(WaylandClipboard, TheProgramsHostRecordsCopiesAndAutoClearEmptiesTheClipboard) {
    velmo::testkit::ScopedEnvironment wayland{"WAYLAND_DISPLAY", sway.display()};
    auto host = velmo::platform::linux_impl::makeLinuxHost(
        {"velmo"}, std::make_shared<velmo::platform::linux_impl::QtApplication>());
    auto* watched = dynamic_cast<WaylandDataControlPasteboard*>(host.pasteboard.get());
    ASSERT_TRUE(watched);
    auto clock = std::make_shared<velmo::platform::sim::SimMainLoop>();
    host.mainLoop = clock;

    auto service =
        ClipboardHistoryService::make(host, std::make_shared<velmo::VolatileClipboardHistoryStore>());
    service->setEnabled(true);
    // The compositor tells of each copy: the history needs no timer (the virtual clock never moves here).
    EXPECT_EQ(watched->watch(), velmo::platform::PasteboardWatch::announced);
    EXPECT_EQ(clock->pendingCount(), 0u);
    for (const char* text : {"eins", "https://example.org/zwei", "drei"}) {
        const auto before = service->entries().size();
        wlCopy(text, "text/plain;charset=utf-8", watched);
        ASSERT_TRUE(
            spinUntil([&] { return service->entries().size() > before && !service->isCapturing(); }, 10s));
    }
    std::vector<std::string> values;
    for (const auto& entry : service->entries()) values.push_back(entry.value);
    EXPECT_EQ(values, (std::vector<std::string>{"drei", "https://example.org/zwei", "eins"}));
    // A restore is what others paste, and its echo is no new copy.
    ASSERT_TRUE(service->restore(service->entries()[2]));
    EXPECT_EQ(wlPaste().output, "eins");
    EXPECT_FALSE(service->isCapturing());
    ASSERT_EQ(service->entries().size(), 3u);
    EXPECT_EQ(service->entries()[0].value, "eins");
    service->setEnabled(false);

    auto autoClear = velmo::ClipboardService::make(clock, host.pasteboard, host.systemEvents);
    autoClear->setAutoClear(true);
    wlCopy("gleich weg", "text/plain;charset=utf-8", watched);
    clock->advance(1s);  // the poll sees the copy
    clock->advance(59s);
    EXPECT_EQ(wlPaste().output, "gleich weg");
    clock->advance(1s);
    const auto pasted = wlPaste();
    EXPECT_NE(pasted.status, 0);
    EXPECT_EQ(pasted.output, "");
    autoClear->stop();
}

// Which clipboard the program watches, by session.
TEST(SessionPasteboard, TheCompositorsDataControlWhereOfferedElseQt) {
    if (!session->problem().empty()) GTEST_SKIP() << session->problem();
    using velmo::platform::linux_impl::makeSessionPasteboard;
    using velmo::platform::linux_impl::QtPasteboard;
    using velmo::platform::linux_impl::SessionEnvironment;
    HeadlessSway sway;
    velmo::testkit::HeadlessWeston weston;
    if (!sway.problem().empty()) GTEST_SKIP() << sway.problem();
    if (!weston.problem().empty()) GTEST_SKIP() << weston.problem();

    const struct {
        const char* name;
        SessionEnvironment environment;
        bool dataControl;
    } cases[] = {
        {"sway", {std::nullopt, sway.display(), "wayland"}, true},
        {"weston, like GNOME", {std::nullopt, weston.display(), "wayland"}, false},
        {"X11 session", {":0", std::nullopt, "x11"}, false},
    };
    for (const auto& c : cases) {
        const auto pasteboard = makeSessionPasteboard(c.environment);
        EXPECT_EQ(dynamic_cast<WaylandDataControlPasteboard*>(pasteboard.get()) != nullptr, c.dataControl)
            << c.name;
        EXPECT_EQ(dynamic_cast<QtPasteboard*>(pasteboard.get()) != nullptr, !c.dataControl) << c.name;
    }
}

}  // namespace
