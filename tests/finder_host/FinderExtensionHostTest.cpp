// The file managers' extension host as they start it: the real program on a temporary home, a private
// bus and a private X server, with the real application behind it and xclip and xdotool as the other
// programs of the session.
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <functional>
#include <set>
#include <thread>

#include "finder_extension/ContextAction.h"
#include "platform/Defaults.h"
#include "platform/linux/DBusDistributedNotificationCenter.h"
#include "platform/linux/FileManagerEntries.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/QtMainLoop.h"
#include "shared/FinderActionRequestQueue.h"
#include "shared/FinderNotificationNames.h"
#include "shared/FinderSuiteKeys.h"
#include "support/UniqueFd.h"
#include "testkit/ChildProcess.h"
#include "testkit/ImageBytes.h"
#include "testkit/ProgramOutput.h"
#include "testkit/QtX11Session.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/FinderMenuSettings.h"

// Xlib last: its macros clash with Qt and GoogleTest.
#include <X11/Xlib.h>

using namespace velmo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Holds one X session for the whole test program. GoogleTest calls SetUp before the first test and
// TearDown after the last, so the tests share one home and have to clear what earlier ones left
// there.
class HostSession : public ::testing::Environment {
public:
    void SetUp() override { qt_.start("velmo_finder_host_tests"); }
    void TearDown() override { qt_.stop(); }
    std::string problem() const { return qt_.problem(); }
    fs::path home() const { return qt_.home().path(); }

private:
    testkit::QtX11Session qt_;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer is just for looking and must not be deleted here.
HostSession* session = static_cast<HostSession*>(::testing::AddGlobalTestEnvironment(new HostSession));

const std::string kHost = VELMO_FINDER_EXTENSION_BINARY;
// A listing has one line for each entry: the action's raw name, a tab, then its title. A line with
// a single "-" is a separator.
const std::string kMenuSettingsListing =
    "showMenuSettings\tBelum ada aksi Velmo yang nyala: atur di Tweaks…\n";
const std::string kVelmo = VELMO_BINARY;

// Waits in real time for another process, serving this one's events meanwhile.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    // The condition is checked before the clock, so one that already holds returns at once. The
    // limit is looked at between checks: a condition that runs a program can overrun it by that
    // program's time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Without this, observers in this process, such as the notification counter further down,
        // would not be called while a test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The processes of a program started on this test's home (the extension starts the application
// detached; file managers start the host).
std::vector<pid_t> applicationsOfThisHome(const fs::path& home, const fs::path& program = kVelmo) {
    std::vector<pid_t> found;
    std::error_code error;
    // With an error code the iterator does not throw: if /proc cannot be opened, the loop has no
    // rounds and the result is empty.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // The exe link names the program file really running, whatever the process calls itself. A
        // link that cannot be read, as for a process that has just ended, gives an empty path and
        // is passed over.
        if (fs::read_symlink(entry.path() / "exe", linkError) != program) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), {});
        // Entries in environ end with a zero byte, and the search includes it. Without it a home
        // of /tmp/a would also match a process whose home is /tmp/ab.
        if (text.find(std::string("HOME=") + home.string() + '\0') == std::string::npos) continue;
        found.push_back(std::stoi(name));
    }
    return found;
}

// The number belongs to the X server and not to the connection, so it still holds after the
// display is closed. Zero means that no display could be opened.
unsigned long rootWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const unsigned long root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

// Answers on the application's instance socket, as a running Velmo does, so that hosts only notify it
// and nothing serves the queue.
class ApplicationStandIn {
public:
    // Nothing here accepts a connection. The kernel completes a connect as long as the backlog of
    // 64 has room, and that is enough for a host to find the application running. A socket file
    // left by an earlier run is unlinked first, because bind fails on a path that exists.
    explicit ApplicationStandIn(const fs::path& socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        listener_ = support::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ::unlink(socket.c_str());
        listening_ =
            listener_ &&
            ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_.get(), 64) == 0;
    }
    bool listening() const { return listening_; }

private:
    support::UniqueFd listener_;
    bool listening_ = false;
};

// Gives each test a fresh settings domain with the extension enabled and every action switch
// unset. The host and the application are separate processes: tests reach them through command
// lines, the settings file, the clipboard and X windows.
struct FinderExtensionHost : ::testing::Test {
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without an X server
        // reports skipped tests and not failed ones.
        if (!session->problem().empty()) GTEST_SKIP() << "no X session: " << session->problem();
        home = session->home();
        work = home / "work";
        fs::create_directories(work);
        // Home is shared by all tests of the run, so switches and queued requests of the test
        // before would still be there. The files in work are not removed.
        suite()->removeDomain();
        // The application leaves the switches alone, as for a user who has set them before.
        suite()->set(FinderMenuSettings::defaultOffMarkerKey, true);
        suite()->set(FinderSuiteKeys::extensionEnabled, true);
        // Has to reach the settings file before a host is started, since the host is another
        // process and does not see this one's memory.
        suite()->synchronize();
    }
    void TearDown() override {
        // The application runs detached and is no child of this process, so it has to be found
        // through /proc. It is asked to end first and killed after ten seconds if it has not, so
        // that it cannot serve the queue of the next test.
        for (const pid_t pid : applicationsOfThisHome(home)) ::kill(pid, SIGTERM);
        spinUntil([&] { return applicationsOfThisHome(home).empty(); }, 10s);
        for (const pid_t pid : applicationsOfThisHome(home)) ::kill(pid, SIGKILL);
    }

    std::shared_ptr<platform::Defaults> suite() {
        // Built on first use, which is after the session has set up the environment that the
        // locations are read from. The fixture is new for each test, and so is the store.
        if (!suite_) {
            store_ = std::make_shared<platform::linux_impl::PlistFileDefaultsStore>(platform::Locations::fromProcess());
            suite_ = store_->suite(platform::kAppGroupSuiteName);
        }
        return suite_;
    }
    // Writes the same key the menu is built from, the prefix followed by the action's raw name,
    // and saves it at once so that the next host started sees it.
    void setSwitch(ContextAction action, bool on) {
        suite()->set(std::string(FinderSuiteKeys::menuSwitchPrefix) + std::string(rawValue(action)), on);
        suite()->synchronize();
    }
    void switchEverythingOn() {
        for (const auto action : allContextActions) setSwitch(action, true);
    }
    // For invocations that end by themselves, such as listings and folder actions: waits for the
    // end and gives back status and output. A host that stays to serve the clipboard or show a
    // popup needs startHost instead.
    testkit::ProgramOutput host(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kHost);
        return testkit::runProgram(std::move(arguments));
    }
    testkit::ChildProcess startHost(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kHost);
        return child(std::move(arguments), "host.log");
    }
    // The log is named by the caller, since programs running at the same time would otherwise
    // write to the same file. An input of -1 gives the program no descriptor of the test's;
    // takeClipboard passes a pipe through it.
    testkit::ChildProcess child(std::vector<std::string> arguments, const std::string& log, int input = -1) {
        testkit::ChildProcess::Options options;
        options.arguments = std::move(arguments);
        options.log = home / log;
        options.input = input;
        return testkit::ChildProcess(std::move(options));
    }
    // Another program takes the clipboard and serves it until the test ends.
    testkit::ChildProcess takeClipboard(int input = -1) {
        // With -quiet xclip stays in the foreground. By default it goes on in a background
        // process, which the returned object would not control.
        return child({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, "xclip.log", input);
    }
    std::string clipboard() {
        // The short limit matters because the text comes from the program that owns the clipboard,
        // and one that does not answer would hold up the test.
        return testkit::runProgram({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, {}, 5s).output;
    }
    // Mapped windows of the process; xdotool lists the root window for any process, which is left out.
    bool visibleWindowsOf(pid_t pid) {
        // The empty name matches windows of any title, so the process and being visible are the
        // real conditions.
        const auto found = testkit::runProgram(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""}, {}, 5s);
        std::istringstream lines(found.output);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line != std::to_string(rootWindow())) return true;
        return false;
    }

    fs::path home, work;
    std::shared_ptr<platform::DefaultsStore> store_;
    std::shared_ptr<platform::Defaults> suite_;
};

}  // namespace

TEST_F(FinderExtensionHost, ListsTheMenuItWouldShow) {
    switchEverythingOn();
    fs::create_directories(work / "Projects");
    std::ofstream(work / "notes.txt") << "hello";
    QImage image(4, 3, QImage::Format_RGB32);
    // The image has to hold real pixels in a real format, since the menu depends on what the file
    // contains and not just on its name.
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((work / "photo.png").string())));

    // Folder actions appear in the same order in the menu of a selected folder, of a background
    // and of the sidebar, so all three rows share this text.
    const std::string folderActions =
        "newTextFile\tNew Text File\nnewMarkdownFile\tNew Markdown File\nnewWordDocument\tNew Word Document\n"
        "newExcelSpreadsheet\tNew Excel Spreadsheet\nnewPowerPointPresentation\tNew PowerPoint Presentation\n"
        "openInTerminal\tOpen in Terminal\ntoggleHiddenFiles\tShow / Hide Hidden Files\n";
    const std::string head = "copyPath\tCopy Path\ncopyFilename\tCopy Filename\ncopyFileURL\tCopy File URL\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // The first three rows use the default kind, selected items. The last one gives a file URL
    // instead of a path, and the listing has to be the same as for the path.
    const std::vector<Row> rows = {
        {{"--list", (work / "Projects").string()},
         head + "copyFolderTree\tCopy Folder Tree\n-\n" + folderActions + "-\ntoggleLock\tLock Files\n"},
        {{"--list", (work / "notes.txt").string()},
         head + "copyContents\tCopy File Contents\nchecksum\tCopy File Checksum\n-\ntoggleLock\tLock Files\n"},
        {{"--list", (work / "photo.png").string()},
         head + "checksum\tCopy File Checksum\n-\nremoveImageMetadata\tDuplicate Image without Metadata\n-\n"
                "toggleLock\tLock Files\n"},
        {{"--kind", "container", "--list", work.string()}, folderActions},
        {{"--kind", "sidebar", "--list", "file://" + work.string()}, folderActions},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const auto listed = host(row.arguments);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.output, row.expected);
    }

    // Listing needs neither a display nor a bus, also where an image is decoded.
    for (const auto& row : {rows[1], rows[2]}) {
        const auto alone = testkit::runProgram(
            {kHost, "--list", row.arguments.back()},
            {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
        EXPECT_EQ(alone.status, 0);
        EXPECT_EQ(alone.output, row.expected);
    }

    // Without switches the one entry is the way to them; a bad invocation says why on one line.
    suite()->removeDomain();
    // Removing the domain also removed this flag. Without setting it again the listing would be
    // empty instead of holding the one entry.
    suite()->set(FinderSuiteKeys::extensionEnabled, true);
    suite()->synchronize();
    EXPECT_EQ(host({"--list", (work / "notes.txt").string()}).output, kMenuSettingsListing);
    const auto bad = host({"--list", "--bogus", "x"});
    // The statuses tell failures apart: 2 for a bad invocation, 1 for a missing display, 3 for an
    // entry the menu does not hold.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(
        bad.output,
        "velmo-finder-extension: unknown option: --bogus (put \"--\" before items beginning with \"-\")\n");
}

// A listing is handed to the display host only where its menu depends on the clipboard or on an image
// whose format only Qt's readers tell: a copy of the listing program without the display host beside
// it lists every other menu as the display host does, photos included, and fails where it would hand
// over.
TEST_F(FinderExtensionHost, OnlyAListingThatNeedsQtsReadersOrTheClipboardIsHandedOver) {
    switchEverythingOn();
    std::ofstream(work / "notes.txt") << "hello";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((work / "photo.png").string())));
    std::vector<std::string> photos;
    for (int i = 1; i <= 3; ++i) {
        photos.push_back((work / ("IMG_" + std::to_string(i) + ".jpg")).string());
        ASSERT_TRUE(image.save(QString::fromStdString(photos.back()), "jpeg"));
    }
    // Files whose names lie about what they hold, and one cut short before its frame.
    fs::copy_file(work / "photo.png", work / "really-a-png.jpg");
    testkit::writeFile(work / "animated.png", testkit::gif(2));
    // The first 100 bytes keep the JPEG signature, so the format is still recognised although the
    // image size is not reached.
    testkit::writeFile(work / "cut.jpg", testkit::readText(photos.front()).substr(0, 100));
    testkit::writeFile(work / "words.jpg", "just words");
    // An XBM file is C source text and has no leading bytes that mark it as an image.
    ASSERT_TRUE(image.save(QString::fromStdString((work / "mask.xbm").string()), "xbm"));
    // Copied alone into a folder of its own, the listing program finds no display host beside it,
    // so any attempt to hand over becomes a visible failure.
    const fs::path alone = home / "alone" / fs::path(kHost).filename();
    fs::create_directories(alone.parent_path());
    fs::copy_file(kHost, alone);
    // The program beside the original is run with the same arguments and supplies the expected
    // listing.
    const std::string displayHost =
        (fs::path(kHost).parent_path() / "velmo-finder-extension-display").string();

    const std::string photo = (work / "photo.png").string(), notes = (work / "notes.txt").string();
    const auto in = [&](const char* name) { return (work / name).string(); };
    struct Row {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> arguments;
        // True where the lone copy must fail because it tries to start the display host. The field
        // below is checked just for the other rows.
        bool handedOver;
        bool offersTheCopy = false;
    };
    // Each row's change stays for the rows after it.
    const std::vector<Row> rows = {
        {"a photo and a text file", [] {}, {"--list", photo, notes}, false},
        {"a photo", [] {}, {"--list", photo}, false, true},
        {"three photos", [] {}, {"--list", photos[0], photos[1], photos[2]}, false, true},
        {"a PNG named like a JPEG", [] {}, {"--list", in("really-a-png.jpg")}, false, true},
        {"an animated GIF named like a PNG", [] {}, {"--list", in("animated.png")}, false},
        {"a photo cut before its frame", [] {}, {"--list", in("cut.jpg")}, false},
        {"photos and one cut short", [] {}, {"--list", photos[0], in("cut.jpg")}, false},
        {"text named like a photo", [] {}, {"--list", in("words.jpg")}, true},
        {"an image in a format without a signature", [] {}, {"--list", in("mask.xbm")}, true},
        {"a photo, the image copy off",
         [&] { setSwitch(ContextAction::removeImageMetadata, false); },
         {"--list", photo},
         false},
        {"a text file while Cut & Paste runs",
         [&] {
             // From this row on the clipboard can matter. A text file's menu has no Paste and is
             // still listed alone, while the folder menu in the next row may offer it and has to
             // be handed over.
             suite()->set(FinderSuiteKeys::cutPasteActive, true);
             suite()->synchronize();
         },
         {"--list", notes},
         false},
        {"a folder's menu while Cut & Paste runs",
         [] {},
         {"--kind", "container", "--list", work.string()},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Runs before either program starts, so that both see the same switches.
        row.set();
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.begin(), alone.string());
        const auto listed = testkit::runProgram(arguments);
        if (row.handedOver) {
            // The message is checked along with the status, so that a failure for some other
            // reason does not pass as a hand-over.
            EXPECT_NE(listed.status, 0);
            EXPECT_NE(listed.output.find("cannot start velmo-finder-extension-display"), std::string::npos)
                << listed.output;
            continue;
        }
        std::vector<std::string> whole = row.arguments;
        whole.insert(whole.begin(), displayHost);
        const auto shown = testkit::runProgram(whole);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_EQ(listed.output, shown.output);
        // Comparing the two listings is not enough, since both could lack the image copy. This
        // states for each row whether the entry has to be there; for two whole photos it is, with
        // a cut one among them it is not.
        EXPECT_EQ(listed.output.find("removeImageMetadata\t") != std::string::npos, row.offersTheCopy)
            << listed.output;
    }
}

TEST_F(FinderExtensionHost, AListingOffersThePasteItsActionRuns) {
    // Cut & Paste running (as the application marks it) and files on the clipboard.
    suite()->set(FinderSuiteKeys::cutPasteActive, true);
    suite()->synchronize();
    setSwitch(ContextAction::newTextFile, true);
    const fs::path copied = work / "copied.txt";
    std::ofstream(copied) << "x";
    // The URI is written before xclip starts. It is short enough for the pipe's buffer, so the
    // write does not wait for a reader, and closing the write end lets xclip see the end of its
    // input.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // Lines of text/uri-list end with a carriage return and a line feed.
    const std::string uri = "file://" + copied.string() + "\r\n";
    ASSERT_EQ(::write(input[1], uri.data(), uri.size()), static_cast<ssize_t>(uri.size()));
    ::close(input[1]);
    auto xclip = child({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i"},
                       "xclip.log", input[0]);
    ::close(input[0]);
    // xclip takes the clipboard some time after it has started. TARGETS lists the types on offer,
    // so waiting for this one makes sure that the host will find files there.
    ASSERT_TRUE(spinUntil([&] {
        return testkit::runProgram({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, {},
                                   5s)
                   .output.find("text/uri-list") != std::string::npos;
    })) << xclip.logText();

    const auto listed = host({"--kind", "container", "--list", work.string()});
    EXPECT_EQ(listed.status, 0);
    // Paste comes first and apart from the folder actions. The other actions were left unset, so a
    // single one follows.
    EXPECT_EQ(listed.output, "paste\tPaste\n-\nnewTextFile\tNew Text File\n");

    // Has to listen before the paste is run. Otherwise the host would start the real application,
    // which could serve the request before the test reads it.
    const ApplicationStandIn application(home / "com.quintel.Velmo.instance");
    ASSERT_TRUE(application.listening());
    const auto pasted = host({"--kind", "container", "--action", "paste", work.string()});
    EXPECT_EQ(pasted.status, 0) << pasted.output;
    // The record was written by the host's process, so this process takes in the file's new state
    // before it loads the queue.
    suite()->synchronize();
    const auto queued = FinderActionRequestQueue::loadRequests(*suite());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].action, "finderContextPaste");
    EXPECT_EQ(queued[0].folderPath, work.string());
}

TEST_F(FinderExtensionHost, WithoutADisplayThePopupAndActionsSaySoInOneLine) {
    switchEverythingOn();
    std::ofstream(work / "notes.txt") << "hello";
    // The first command line asks for the popup, the second runs one action without it. Both end
    // the same way.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {kHost, (work / "notes.txt").string()}, {kHost, "--action", "copyPath", (work / "notes.txt").string()}}) {
        SCOPED_TRACE(arguments[1]);
        // QT_QPA_PLATFORM is emptied too, because Qt can take its platform from it and then would
        // not need DISPLAY.
        const auto run = testkit::runProgram(arguments, {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  "velmo-finder-extension: no X display to show the menu or the action's result (DISPLAY is unset "
                  "or cannot be opened)\n");
    }
}

TEST_F(FinderExtensionHost, AFolderActionStartsTheApplicationInTheBackgroundOnce) {
    setSwitch(ContextAction::newMarkdownFile, true);
    const fs::path folder = work / "Projects";
    fs::create_directories(folder);

    // Status 0 means that the request was handed over, not that the file exists. The application
    // makes the file in its own time, so the test waits for it.
    const auto first = host({"--kind", "container", "--action", "newMarkdownFile", folder.string()});
    EXPECT_EQ(first.status, 0) << first.output;
    ASSERT_TRUE(spinUntil([&] { return fs::exists(folder / "Untitled.md"); })) << "the application made no file";
    // A second wait, since the file can appear before the record is marked as processed, and the
    // count at the end of the test relies on the first request being finished.
    ASSERT_TRUE(spinUntil([&] {
        suite()->synchronize();
        return FinderActionRequestQueue::pending(*suite()).empty();
    })) << "the request was never marked processed";
    // Kept for the second half, where the same process must still be the one that runs.
    const auto running = applicationsOfThisHome(home);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_FALSE(visibleWindowsOf(running.front())) << "a launch for a request shows no window";

    // With the application running only the notification goes out.
    auto mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
    auto notifications = platform::linux_impl::DBusDistributedNotificationCenter::make(mainLoop);
    int posted = 0;
    // The observer has to be there before the second host posts. It is called from the events that
    // spinUntil serves.
    notifications->addObserver(std::string(FinderNotificationNames::velmoPerformFinderAction), [&] { ++posted; });
    const auto second = host({"--kind", "container", "--action", "newMarkdownFile", folder.string()});
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(spinUntil([&] { return posted == 1; }));
    // Untitled.md is taken by the first request, so the second file gets the number 2.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(folder / "Untitled 2.md"); })) << "the running one did not serve it";
    // Compares process numbers and not just the count, so an application that ended and was
    // started again would show up too.
    EXPECT_EQ(applicationsOfThisHome(home), running) << "a second application was started";
    suite()->synchronize();
    // Processed requests stay in the stored list: it holds two records although none of the first
    // was pending any more.
    EXPECT_EQ(FinderActionRequestQueue::loadRequests(*suite()).size(), 2u);
}

TEST_F(FinderExtensionHost, HostsStartedAtOnceQueueEveryRequest) {
    setSwitch(ContextAction::newTextFile, true);
    const fs::path folder = work / "Many";
    fs::create_directories(folder);
    const ApplicationStandIn application(home / "com.quintel.Velmo.instance");
    ASSERT_TRUE(application.listening());

    // One host per click, all at once.
    constexpr int kHosts = 10;
    std::vector<testkit::ChildProcess> hosts;
    hosts.reserve(kHosts);
    // All hosts are started before the first is waited for, so that their reads and writes of the
    // queue overlap. Waiting inside this loop would run them one after the other and test nothing.
    for (int i = 0; i < kHosts; ++i)
        hosts.push_back(child({kHost, "--kind", "container", "--action", "newTextFile", folder.string()},
                              "host-" + std::to_string(i) + ".log"));
    for (auto& host : hosts) EXPECT_EQ(host.waitForExit(60s), 0) << host.logText();

    suite()->synchronize();
    // A set, so that one id written twice counts once. If two hosts read the same list and the
    // later write replaced the earlier, nine ids would be left of ten. Ten is also well below the
    // queue's limit of 64, so none is dropped for its age.
    std::set<std::string> ids;
    for (const auto& request : FinderActionRequestQueue::loadRequests(*suite())) {
        EXPECT_EQ(request.action, "newTextFile");
        ids.insert(request.id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kHosts))
        << "requests were lost while every host reported success";
    EXPECT_TRUE(applicationsOfThisHome(home).empty());
}

TEST_F(FinderExtensionHost, WithEveryActionOffTheLoneEntryOpensVelmo) {
    const fs::path file = work / "a.txt";
    std::ofstream(file) << "x";
    // SetUp cleared the domain and this test has set no switch, so both kinds of menu hold the
    // lone entry.
    for (const auto& kind : {"items", "container"}) {
        const auto listed =
            host({"--kind", kind, "--list", kind == std::string("items") ? file.string() : work.string()});
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.output, kMenuSettingsListing) << kind;
    }
    const auto chosen = host({"--action", "showMenuSettings", file.string()});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    pid_t velmo = 0;
    // This launch has to show a window, unlike the one for a folder action. The process may be
    // found before its window is mapped, so both are looked up in each round.
    ASSERT_TRUE(spinUntil([&] {
        const auto running = applicationsOfThisHome(home);
        velmo = running.empty() ? 0 : running.front();
        return velmo && visibleWindowsOf(velmo);
    })) << "Velmo did not show its window";
    ASSERT_TRUE(spinUntil([&] {
        suite()->synchronize();
        return FinderActionRequestQueue::pending(*suite()).empty();
    }));
    // Once an action is on, the entry is gone.
    setSwitch(ContextAction::copyPath, true);
    // The menu is worked out again for each invocation, so an entry offered a moment ago is
    // refused with status 3.
    EXPECT_EQ(host({"--action", "showMenuSettings", file.string()}).status, 3);
}

TEST_F(FinderExtensionHost, AnEntryTheMenuDoesNotHoldIsNotRun) {
    std::ofstream(work / "a.txt") << "x";
    setSwitch(ContextAction::copyPath, false);
    // Keeps the menu from being empty, so the refusal below is about the one entry asked for.
    setSwitch(ContextAction::copyFilename, true);
    const auto refused = host({"--action", "copyPath", (work / "a.txt").string()});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.output, "");
    // Cut is never offered: the file managers' Cut & Paste runs in no process here.
    setSwitch(ContextAction::cut, true);
    // The switch is on, and still the entry is refused: a switch alone does not put Cut in the
    // menu.
    EXPECT_EQ(host({"--action", "cut", (work / "a.txt").string()}).status, 3);
    // Switched off in the application, the host offers nothing to a file manager that still calls it.
    suite()->set(FinderSuiteKeys::extensionEnabled, false);
    suite()->synchronize();
    const auto listed = host({"--list", (work / "a.txt").string()});
    // An empty listing is a success, since a file manager just shows nothing. Running an action or
    // asking for the popup with the host disabled gives status 3, even for Copy Filename, which is
    // switched on.
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "");
    EXPECT_EQ(host({"--action", "copyFilename", (work / "a.txt").string()}).status, 3);
    EXPECT_EQ(host({(work / "a.txt").string()}).status, 3);
    EXPECT_TRUE(applicationsOfThisHome(home).empty());
}

TEST_F(FinderExtensionHost, ACopiedPathLivesUntilAnotherProgramTakesTheClipboard) {
    setSwitch(ContextAction::copyPath, true);
    const fs::path file = work / "with space.txt";
    std::ofstream(file) << "x";
    // Started without waiting for its end. On X11 the clipboard's contents are served by the
    // program that owns them, so the host has to live on for the path to be pasted.
    auto copying = startHost({"--action", "copyPath", file.string()});
    ASSERT_TRUE(spinUntil([&] { return clipboard() == file.string(); })) << copying.logText();
    // The path is on the clipboard and the host has not ended, as it is the one serving it.
    EXPECT_TRUE(copying.running());

    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ::write(input[1], "taken", 5);
    ::close(input[1]);
    // xclip becoming the owner is the host's sign to end. It must do so by itself, with status 0,
    // and leave the new contents alone.
    auto xclip = takeClipboard(input[0]);
    ::close(input[0]);
    EXPECT_EQ(copying.waitForExit(10s), 0) << copying.logText();
    EXPECT_EQ(clipboard(), "taken");
}

// Each copy is a host of its own: a later copy takes the clipboard from the host before, which ends
// though the new owner is another host of the same program.
TEST_F(FinderExtensionHost, ACopiedPathGivesWayToTheNextCopy) {
    setSwitch(ContextAction::copyPath, true);
    const fs::path first = work / "first.txt", second = work / "second.txt";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    auto copyingFirst = child({kHost, "--action", "copyPath", first.string()}, "host-first.log");
    // The second copy starts after the first has arrived, so it is certain which host owns the
    // clipboard and which one takes it over.
    ASSERT_TRUE(spinUntil([&] { return clipboard() == first.string(); })) << copyingFirst.logText();
    auto copyingSecond = child({kHost, "--action", "copyPath", second.string()}, "host-second.log");
    ASSERT_TRUE(spinUntil([&] { return clipboard() == second.string(); })) << copyingSecond.logText();

    EXPECT_EQ(copyingFirst.waitForExit(120s), 0) << copyingFirst.logText();
    // Asked again after the first host has ended: its exit must not clear the clipboard that the
    // second now owns.
    EXPECT_EQ(clipboard(), second.string());
    // Takes the clipboard from the last host as well, which otherwise would keep serving it and
    // not end.
    auto xclip = takeClipboard();
    EXPECT_EQ(copyingSecond.waitForExit(120s), 0) << copyingSecond.logText();
}

TEST_F(FinderExtensionHost, ThePopupsCopyPathChosenByKeyboard) {
    setSwitch(ContextAction::copyPath, true);
    setSwitch(ContextAction::copyFilename, true);
    const fs::path file = work / "picked file.txt";
    std::ofstream(file) << "x";
    // Puts the pointer in a known place before the popup opens, so that the result does not depend
    // on where an earlier test left it.
    testkit::runProgram({"/usr/bin/xdotool", "mousemove", "100", "100"}, {}, 5s);
    auto popup = startHost({file.string()});
    // Keys go to whatever holds the keyboard when they are sent, so they have to wait until the
    // popup is on the screen.
    ASSERT_TRUE(spinUntil([&] { return visibleWindowsOf(popup.pid()); })) << popup.logText();
    // The first entry is "Copy Path".
    testkit::runProgram({"/usr/bin/xdotool", "key", "Down", "Return"}, {}, 5s);
    ASSERT_TRUE(spinUntil([&] { return clipboard() == file.string(); })) << popup.logText();
    // Choosing an entry closes the menu but not the process, which now serves the clipboard like a
    // host started with --action.
    EXPECT_TRUE(popup.running());
    auto xclip = takeClipboard();
    EXPECT_EQ(popup.waitForExit(10s), 0) << popup.logText();
}

TEST_F(FinderExtensionHost, ThunarsVelmoActionPopsTheMenuUp) {
    if (!fs::exists("/usr/bin/thunar")) GTEST_SKIP() << "no Thunar (scripts/setup installs it)";
    setSwitch(ContextAction::copyPath, true);
    setSwitch(ContextAction::copyFilename, true);
    const fs::path folder = work / "Thunar";
    fs::create_directories(folder);
    const fs::path file = folder / "with space.txt";
    std::ofstream(file) << "x";
    platform::linux_impl::FileManagerEntries::Places places =
        platform::linux_impl::FileManagerEntries::Places::fromProcess(platform::Locations::fromProcess());
    // Limits the search for file managers to the folder in which Thunar was found above, whatever
    // PATH holds.
    places.searchPath = {"/usr/bin"};
    // Thunar reads its custom actions from its settings, so the entry is installed before Thunar
    // starts. The test goes on only when that entry is ready.
    ASSERT_EQ(platform::linux_impl::FileManagerEntries(places, kHost).install()[2].status,
              platform::linux_impl::FileManagerEntryStatus::ready);

    auto thunar = child({"/usr/bin/thunar", folder.string()}, "thunar.log");
    std::string window;
    // Takes the first visible window of Thunar's class. An empty result leaves the condition
    // false, and the search goes on until the window is mapped.
    ASSERT_TRUE(spinUntil([&] {
        std::istringstream found(testkit::runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "Thunar"}, {}, 5s).output);
        return static_cast<bool>(std::getline(found, window)) && !window.empty();
    })) << thunar.logText();
    // The one file selected, Thunar's context menu from the keyboard, its "Velmo" next to last.
    testkit::runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window}, {}, 5s);
    // The folder holds a single file, so selecting everything selects just that one.
    testkit::runProgram({"/usr/bin/xdotool", "key", "--window", window, "ctrl+a"}, {}, 5s);
    testkit::runProgram({"/usr/bin/xdotool", "key", "shift+F10"}, {}, 5s);
    // In a menu just opened nothing is highlighted: the first Up goes to the last entry, the
    // second to the one before it, and Return runs it.
    testkit::runProgram({"/usr/bin/xdotool", "key", "Up", "Up", "Return"}, {}, 5s);

    // The popup's window belongs to the display host and not to the program that Thunar starts, so
    // that is the program to look for.
    const fs::path displayHost = fs::path(kHost).parent_path() / "velmo-finder-extension-display";
    pid_t popup = 0;
    ASSERT_TRUE(spinUntil([&] {
        const auto running = applicationsOfThisHome(home, displayHost);
        popup = running.empty() ? 0 : running.front();
        return popup && visibleWindowsOf(popup);
    })) << thunar.logText();
    // Choosing in the popup is the popup test's; here it is dismissed.
    ::kill(popup, SIGTERM);
    // The test waits for the popup to be gone, because TearDown looks for the application alone
    // and would not find a display host left behind.
    EXPECT_TRUE(spinUntil([&] { return applicationsOfThisHome(home, displayHost).empty(); }));
}
