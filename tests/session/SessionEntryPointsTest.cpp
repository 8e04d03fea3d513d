// What other programs of the desktop session reach of Velmo: the services menu's entries over the
// session bus, called with dbus-send, and the shortcut recorder fed by XTest. A private Xvfb, a private
// session bus, a temporary home and the program's real Linux host.
// clang-format off
#include "app/VelmoAppDelegate.h"
#include "platform/linux/DBusServicesMenu.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/QtApplication.h"
#include "platform/sim/SimRunningInstances.h"
#include "support/Url.h"
#include "testkit/QtX11Session.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/FeatureToggleRow.h"
#include "ui/MainView.h"
#include "ui/OptimizerProgressView.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/SocialMediaLogo.h"
#include "ui/WindowModalSheet.h"
#include "utilities/finder_actions/FinderHiddenFilesToggling.h"
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <fstream>
#include <QWindow>
#include <future>
#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status…) clash with Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

using namespace velmo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The session: an X server, a private bus, a temporary home and a Qt application on the X server. Qt
// allows one application per process, so it is made once. The process counts as a test host, so the
// runtime is not started (no status-bar item, no restore) while the delegate still offers the services.
class Session : public ::testing::Environment {
public:
    void SetUp() override {
        qt_.start("velmo_session_tests", {{"XCTestConfigurationFilePath", (qt_.home() / "test-host").string()}});
    }
    void TearDown() override { qt_.stop(); }
    // Empty when the session came up. Otherwise it holds the reason, and the tests skip with it
    // instead of failing.
    std::string problem() const { return qt_.problem(); }
    std::string display() const { return qt_.display(); }

private:
    testkit::QtX11Session qt_;
};

// Registered while static objects are set up, before the tests run. GoogleTest owns the
// environment and deletes it, so this pointer is only for looking at it.
Session* session = static_cast<Session*>(::testing::AddGlobalTestEnvironment(new Session));

// Keeps Qt's events flowing on this thread, up to 20 ms at a time, until the condition holds, and
// returns false once the limit has passed. Sleeping instead would stop the windows, the bus and
// the clipboard, which are served from this same thread. The condition is tested first, so one
// that already holds costs no wait.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs a program while this process goes on serving the bus and the clipboard it is asked about.
testkit::ProgramOutput runServing(std::vector<std::string> arguments) {
    // The program waits on another thread because it may need answers from this one: dbus-send
    // waits for the service's reply and xclip for the clipboard's contents. Blocking here would
    // leave both sides waiting for each other.
    auto result = std::async(std::launch::async, [arguments] { return testkit::runProgram(arguments); });
    EXPECT_TRUE(spinUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30s));
    return result.get();
}

// Counts the calls instead of acting on a file manager, and reports that open windows were
// reached.
struct RecordingToggler : FinderHiddenFilesToggling {
    HiddenFilesReach toggle() override {
        ++toggles;
        return HiddenFilesReach::openWindows;
    }
    int toggles = 0;
};

// Runs the delegate on the real Linux host and calls its services from a separate process, so a
// call crosses the session bus as it would from a file manager. Only the check for other running
// copies, the terminal and the hidden-files toggler are replaced. Each test makes its own host,
// delegate and file tree, while the X server, the bus and the home are shared by the whole
// process.
struct ServicesOverTheSessionBus : ::testing::Test {
    std::unique_ptr<QWidget> window;
    std::shared_ptr<platform::linux_impl::QtApplication> application;
    platform::Host host;
    std::shared_ptr<VelmoAppDelegate> delegate;
    std::shared_ptr<RecordingToggler> toggler = std::make_shared<RecordingToggler>();
    testkit::TempDir tree;
    fs::path one = tree / "one.txt";
    // The space in the folder name makes the URI differ from the plain path, so the tests also
    // cover escaping and its reversal.
    fs::path two = tree / "sub dir/two.txt";
    fs::path terminalNotes = tree / "terminal-notes";

    void SetUp() override {
        // A skip leaves the delegate null, which TearDown has to allow for.
        if (!session->problem().empty()) GTEST_SKIP() << "no session for this test: " << session->problem();
        testkit::writeFile(one, "1");
        testkit::writeFile(two, "2");
        // A terminal made of a script that notes the folder it was opened in.
        const fs::path terminal = tree / "bin/terminal";
        // The -P option prints the physical path with symbolic links resolved, which is why the
        // test compares it with fs::canonical.
        testkit::writeFile(terminal, "#!/bin/sh\n/bin/pwd -P > '" + terminalNotes.string() + "'\n");
        // A freshly written file is not executable, and the opener has to be able to start it as a
        // program.
        fs::permissions(terminal, fs::perms::owner_all);

        application = std::make_shared<platform::linux_impl::QtApplication>();
        host = platform::linux_impl::makeLinuxHost({"velmo"}, application);
        // The sibling processes of this test share its executable and would count as other copies.
        host.runningInstances = std::make_shared<platform::sim::SimRunningInstances>();
        delegate = VelmoAppDelegate::make(host);
        // Put in place before the launch below, so no service call can reach the real terminal or
        // file manager. The opener gets its PATH from this map and the script as its only
        // terminal.
        delegate->runtime()->utilities()->replaceFinderActions(std::make_shared<FinderActionsService>(
            host,
            std::make_shared<WorkspaceTerminalOpener>(
                host.processes, std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}},
                std::vector<std::string>{terminal.string()}),
            toggler));
        delegate->applicationDidFinishLaunching();
        // A launch that shows its window offers the services once the window's first frame is drawn.
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        window->show();
        // The name appears on the bus only after the window's first frame, and a dbus-send started
        // earlier would find nobody to call. A timeout here is a fatal failure, which the derived
        // fixture checks for before it goes on.
        ASSERT_TRUE(spinUntil([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered("com.quintel.Velmo").value();
        })) << "the services were never offered";
    }
    void TearDown() override {
        window.reset();
        if (!delegate) return;
        delegate->applicationWillTerminate();
        // The process and its bus connection live on after this test, and the next SetUp waits for
        // the same name, so the services must not stay installed.
        host.servicesMenu->uninstall();
    }

    static std::string uri(const fs::path& path, bool folder = false) {
        return support::fileUrlString(path, folder);
    }
    // dbus-send as the caller: the entry with the items and a user-data text.
    testkit::ProgramOutput call(const std::string& entry, const std::vector<std::string>& items) {
        // dbus-send takes an array as one argument with commas between the items: a and b become
        // "array:string:a,b". An item with a comma in it would be split in two, and no items leave
        // the bare prefix, an empty array.
        std::string array = "array:string:";
        for (std::size_t i = 0; i < items.size(); ++i) array += (i ? "," : "") + items[i];
        return runServing({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=com.quintel.Velmo",
                           "/com/quintel/Velmo/Services", "com.quintel.Velmo.Services." + entry, array,
                           "string:ignored"});
    }
    // The target names the format asked for. This process owns the clipboard after a copy or cut,
    // so it must go on serving events while xclip reads.
    std::string clipboard(const std::string& target = "UTF8_STRING") {
        return runServing({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}).output;
    }
    // The defaults suite in which a cut leaves its pending change count.
    std::shared_ptr<platform::Defaults> appGroup() {
        return host.defaults->suite(platform::kAppGroupSuiteName);
    }
};

TEST_F(ServicesOverTheSessionBus, TheInterfaceDeclaresTheSixteenEntries) {
    const auto reply =
        runServing({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=com.quintel.Velmo",
                    "/com/quintel/Velmo/Services", "org.freedesktop.DBus.Introspectable.Introspect"});
    ASSERT_EQ(reply.status, 0) << reply.output;
    EXPECT_NE(reply.output.find("<interface name=\"com.quintel.Velmo.Services\">"), std::string::npos);
    for (const auto& entry : FinderServicesProvider::entryNames())
        EXPECT_NE(reply.output.find("<method name=\"" + entry + "\">"), std::string::npos) << entry;
    // The loop above proves that each known entry is declared; counting the methods also catches
    // one that is declared but not in entryNames.
    std::size_t methods = 0;
    for (auto at = reply.output.find("<method name=\"service_"); at != std::string::npos;
         at = reply.output.find("<method name=\"service_", at + 1))
        ++methods;
    EXPECT_EQ(methods, 16u);
}

TEST_F(ServicesOverTheSessionBus, WithoutAFileUriTheCallerHearsWhyAndNothingChanges) {
    // The count goes up whenever the clipboard changes hands, so an equal count at the end shows
    // that neither entry touched it.
    const auto count = host.pasteboard->changeCount();
    for (const std::string entry : {"service_copyPath", "service_cut"}) {
        const auto reply = call(entry, {"https://example.com/a"});
        EXPECT_NE(reply.status, 0) << entry;
        // The refusal travels as a D-Bus error with its own name and a text for the user, and
        // dbus-send ends with a non-zero status for it.
        EXPECT_NE(reply.output.find(
                      "com.quintel.Velmo.Services.Failed: Pilih file atau folder di file manager terlebih "
                      "dahulu."),
                  std::string::npos)
            << reply.output;
    }
    EXPECT_EQ(host.pasteboard->changeCount(), count);
    // A refused cut must not leave a pending count behind, or a later paste could take unrelated
    // files for cut ones.
    EXPECT_FALSE(appGroup()->contains("finder.cutPaste.pendingChangeCount"));
    EXPECT_EQ(delegate->runtime()->settings()->operationMessage.get(), std::nullopt);
}

TEST_F(ServicesOverTheSessionBus, CopyPathIsSilentAndAnotherProgramReadsThePaths) {
    // One web address among file URIs is passed over and does not fail the call, unlike a list
    // with no file at all.
    const auto reply = call("service_copyPath", {uri(one), "https://example.com/ignored", uri(two)});
    EXPECT_EQ(reply.status, 0) << reply.output;
    // The paths are plain, not URIs, one on each line in the order given, with no line break after
    // the last.
    EXPECT_EQ(clipboard(), one.string() + "\n" + two.string());
    EXPECT_EQ(delegate->runtime()->settings()->operationMessage.get(), std::nullopt);
}

TEST_F(ServicesOverTheSessionBus, CutPutsBothFilesOnTheClipboardAndALaterCopyMovesTheCountOn) {
    const auto reply = call("service_cut", {uri(one), uri(two)});
    ASSERT_EQ(reply.status, 0) << reply.output;
    // In text/uri-list each line ends in CR LF, the last one included, whereas the format checked
    // next uses bare line feeds and has none at the end.
    EXPECT_EQ(clipboard("text/uri-list"), uri(one) + "\r\n" + uri(two) + "\r\n");
    // The file managers' own marks: a paste there moves the files.
    EXPECT_EQ(clipboard("x-special/gnome-copied-files"), "cut\n" + uri(one) + "\n" + uri(two));
    EXPECT_EQ(clipboard("application/x-kde-cutselection"), "1");
    const auto stored = appGroup()->integer("finder.cutPaste.pendingChangeCount");
    ASSERT_TRUE(stored.has_value());
    // The cut remembers the clipboard's count. As long as the two are equal, the clipboard still
    // holds the files that were cut.
    EXPECT_EQ(*stored, host.pasteboard->changeCount());

    // Another program takes the clipboard over. The host learns of it through an event, hence the
    // wait. The stored count stays as it was, and the difference is what marks the cut as out of
    // date.
    runServing({"/bin/sh", "-c", "printf later | /usr/bin/xclip -selection clipboard"});
    EXPECT_TRUE(spinUntil([&] { return host.pasteboard->changeCount() != *stored; }));
    EXPECT_EQ(appGroup()->integer("finder.cutPaste.pendingChangeCount"), stored);
}

TEST_F(ServicesOverTheSessionBus, OpenInTerminalWithTwoFoldersOpensTheFirst) {
    // The folder to be opened comes first and its parent second, so opening the wrong one would
    // give a different path.
    const auto reply = call("service_openInTerminal", {uri(two.parent_path(), true), uri(tree.path(), true)});
    ASSERT_EQ(reply.status, 0) << reply.output;
    // The shell creates the file before pwd writes to it, so its existence alone does not mean
    // that the text is there.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(terminalNotes) && fs::file_size(terminalNotes) > 0; }));
    EXPECT_EQ(testkit::readText(terminalNotes), fs::canonical(two.parent_path()).string() + "\n");
}

TEST_F(ServicesOverTheSessionBus, ToggleHiddenFilesNeedsNoItems) {
    // An empty list is fine here, while the entries that work on files answer it with an error.
    const auto reply = call("service_toggleHiddenFiles", {});
    EXPECT_EQ(reply.status, 0) << reply.output;
    EXPECT_EQ(toggler->toggles, 1);
}

TEST_F(ServicesOverTheSessionBus, AnEntryWithAnotherSignatureIsRefused) {
    // Sends a single string where the entry takes an array of strings and a string. The call has
    // to fail on its signature, before the entry's own check of the items.
    const auto reply = runServing({"/usr/bin/dbus-send", "--session", "--print-reply",
                                   "--dest=com.quintel.Velmo", "/com/quintel/Velmo/Services",
                                   "com.quintel.Velmo.Services.service_copyPath", "string:" + uri(one)});
    EXPECT_NE(reply.status, 0);
    EXPECT_NE(reply.output.find("InvalidArgs"), std::string::npos) << reply.output;
}

// The main window's pages as the user meets them on X11, on the real Linux host.
struct MainViewPagesOnX11 : ServicesOverTheSessionBus {
    std::unique_ptr<MainView> view;
    // A second connection to the X server, apart from Qt's own. Key presses sent through it arrive
    // at the program as they would from a keyboard.
    Display* hands = nullptr;

    void SetUp() override {
        ServicesOverTheSessionBus::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the code below would go on with a null delegate.
        if (IsSkipped() || HasFatalFailure()) return;
        view = std::make_unique<MainView>(mainViewModels(*delegate->runtime()),
                                          MainViewActions::make(delegate->runtime()), host);
        view->resize(900, 700);
        hands = XOpenDisplay(session->display().c_str());
        ASSERT_NE(hands, nullptr);
    }
    void TearDown() override {
        // The view goes first, because it was built on the models of the runtime that the base
        // TearDown shuts down.
        view.reset();
        if (hands) XCloseDisplay(hands);
        ServicesOverTheSessionBus::TearDown();
    }
    void show(SidebarDestination destination) {
        view->setSelection(destination);
        view->show();
        // X refuses to give the focus to a window that is not yet viewable, so the focus request
        // has to wait for the first exposure.
        ASSERT_TRUE(spinUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        XSetInputFocus(hands, static_cast<Window>(view->winId()), RevertToParent, CurrentTime);
        // Sends the queued requests and waits until the server has handled them; without it the
        // request could sit in this connection's buffer while the loop below waits for its effect.
        XSync(hands, False);
        ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));
    }
    // Presses the keys in the order given and releases them in reverse, so the modifiers are down
    // for the whole time of the last key. Control, Alt, K goes down in that order and comes up as
    // K, Alt, Control.
    void chord(const std::vector<KeySym>& keys) {
        for (const KeySym keysym : keys) XTestFakeKeyEvent(hands, XKeysymToKeycode(hands, keysym), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(hands, XKeysymToKeycode(hands, *it), False, CurrentTime);
        XSync(hands, False);
    }
    // Finds a row by its visible title and returns the title label's grandparent, which is the row
    // itself, or null when the page has no such title. Callers search the result for the row's
    // buttons by object name.
    QWidget* row(const QString& title, SidebarDestination page = SidebarDestination::shortcuts) const {
        for (auto* label : view->page(page)->findChildren<QLabel*>("rowTitle"))
            if (label->text() == title) return label->parentWidget()->parentWidget();
        return nullptr;
    }
};

// A shortcut recorded in a row with the keyboard, then pressed with another window in front, runs
// that row's operation.
TEST_F(MainViewPagesOnX11, AShortcutRecordedInARowRunsItsOperationWhenPressed) {
    show(SidebarDestination::shortcuts);
    QWidget* clearClipboard = row("Clear Clipboard");
    ASSERT_NE(clearClipboard, nullptr);
    auto* recorder = dynamic_cast<ShortcutRecorderButton*>(
        clearClipboard->findChild<QWidget*>("shortcutRecorder")->findChild<QPushButton*>());
    ASSERT_NE(recorder, nullptr);
    recorder->click();
    ASSERT_TRUE(recorder->isRecording());
    chord({XK_Control_L, XK_Alt_L, XK_k});
    // The recorder leaves recording mode by itself once it has taken a full combination, which is
    // the sign that the keys have arrived.
    ASSERT_TRUE(spinUntil([&] { return !recorder->isRecording(); }));
    const auto& utilities = delegate->runtime()->utilities();
    ASSERT_TRUE(utilities->shortcut(ShortcutAction::clearClipboard).has_value());
    EXPECT_TRUE(clearClipboard->findChild<QAbstractButton*>("resetButton")->isEnabled());

    const auto& settings = delegate->runtime()->settings();
    // Cleared so that a message left from an earlier step cannot end the wait below.
    settings->operationMessage = std::nullopt;
    // With the view hidden, its widgets cannot take the keys, so the operation can only run
    // through the program-wide shortcut.
    view->hide();
    chord({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(spinUntil([&] { return settings->operationMessage.get().has_value(); }));
    EXPECT_EQ(settings->operationMessage.get(), "Clipboard udah dikosongin.");
    // Reset: the combination no longer reaches the program.
    view->show();
    clearClipboard->findChild<QAbstractButton*>("resetButton")->click();
    EXPECT_FALSE(utilities->shortcut(ShortcutAction::clearClipboard).has_value());
}

// Every Donate link reaches the desktop's URL opener, a stand-in first on PATH that notes what it
// was given.
TEST_F(MainViewPagesOnX11, DonateLinksReachTheDesktopsUrlOpener) {
    const fs::path notes = tree / "opened";
    const fs::path opener = tree / "opener/xdg-open";
    // Appends its first argument as one line, so the separate runs, one for each link, add up in
    // the same file.
    testkit::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + notes.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const testkit::ScopedEnvironment searchPath("PATH", opener.parent_path().string() + ":" + (path ? path : ""));
    const testkit::ScopedEnvironment browser("BROWSER", std::nullopt);
    show(SidebarDestination::donate);
    QScrollArea* page = view->page(SidebarDestination::donate);
    page->findChild<QPushButton*>("donateLink")->click();
    page->findChild<QPushButton*>("agreementLink")->click();
    for (auto* link : page->findChildren<QAbstractButton*>("socialLink")) link->click();
    // Reads the notes afresh on each call, because other processes are still adding to them; a
    // file that does not exist yet gives an empty list.
    const auto lines = [&] {
        std::vector<std::string> found;
        std::ifstream in(notes);
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    };
    EXPECT_TRUE(spinUntil([&] { return lines().size() >= 5; }));
    std::vector<std::string> opened = lines();
    // Each link starts its own process and they may finish in any order, so both lists are sorted
    // before they are compared.
    std::sort(opened.begin(), opened.end());
    const DonateLinks& links = DonateLinks::build();
    std::vector<std::string> expected = {links.donate, links.agreement, links.instagram, links.threads,
                                         links.linkedin};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

// Clean Up as the user runs it: the scan finds a planted cache and an old Trash, and the clean run
// removes only what the user ticked in the progress window.
TEST_F(MainViewPagesOnX11, CleanUpScansAPlantedTreeAndCleansOnlyTheTickedRows) {
    using cleanup::CleanupCategory;
    // 400 days back, well over a year, so that the planted files count as old in the scan.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
    const fs::path cache = host.locations->home() / ".cache/ruff/0/a";
    const fs::path trashed = host.locations->trash() / "files/old.txt";
    // The desktop's Trash keeps an item in two parts, the file and a note on where it came from.
    // Emptying it has to remove both.
    const fs::path trashInfo = host.locations->trash() / "info/old.txt.trashinfo";
    for (const auto& file : {cache, trashed, trashInfo}) {
        testkit::writeFile(file, std::string(3000, 'x'));
        testkit::setModified(file, old);
    }
    const auto& optimizer = delegate->runtime()->optimizer();
    show(SidebarDestination::optimizer);
    row("Clean Up", SidebarDestination::optimizer)->findChild<QPushButton*>("rowButton")->click();
    ASSERT_NE(view->optimizerSheet()->dialog(), nullptr);
    // The scan walks real folders in the background and reports through the phase, hence the long
    // limit. The boxes are looked up only after it has finished.
    ASSERT_TRUE(
        spinUntil([&] { return optimizer->phase.get() == optimizer::OptimizerPhase::readyToClean; }, 120s));
    auto* progress = view->optimizerSheet()->dialog()->findChild<OptimizerProgressView*>();
    ASSERT_NE(progress, nullptr);
    QCheckBox* caches = progress->checkBox(CleanupCategory::applicationCaches);
    QCheckBox* trash = progress->checkBox(CleanupCategory::trash);
    ASSERT_NE(caches, nullptr);
    ASSERT_NE(trash, nullptr);
    // The starting state matters for the clicks below: caches are ticked beforehand, while the
    // Trash has to be chosen by the user.
    EXPECT_TRUE(caches->isChecked());
    EXPECT_FALSE(trash->isChecked());
    // The user keeps the cache and empties the Trash.
    caches->click();
    // Both boxes now stand opposite to their defaults, so a clean run that ignored them would fail
    // on both the cache and the Trash.
    trash->click();
    progress->cleanUpButton()->click();
    ASSERT_TRUE(
        spinUntil([&] { return optimizer->phase.get() == optimizer::OptimizerPhase::completed; }, 120s));
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(trashed));
    EXPECT_FALSE(fs::exists(trashInfo));
    // The "-" stands in for a missing result, so that an empty label cannot pass as a match.
    EXPECT_EQ(progress->resultLabel()->text().toStdString(), optimizer->resultText.get().value_or("-"));
    progress->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return view->optimizerSheet()->dialog() == nullptr; }));
    // The cache survived on purpose and the home is shared with the other tests, so it is removed
    // by hand.
    fs::remove_all(host.locations->home() / ".cache/ruff");
}

// Optimize System from its button: the warning, "Continue", and the run to its result.
TEST_F(MainViewPagesOnX11, OptimizeRunsToItsResult) {
    const auto& optimizer = delegate->runtime()->optimizer();
    show(SidebarDestination::optimizer);
    row("Optimize System", SidebarDestination::optimizer)->findChild<QPushButton*>("rowButton")->click();
    ASSERT_TRUE(spinUntil([&] { return view->presentedAlert() != nullptr; }));
    EXPECT_EQ(view->presentedAlert()->text(), "Sebelum Optimize System");
    // The button is found by its text, so the test does not depend on the order in which the alert
    // lays out its buttons.
    for (auto* button : view->presentedAlert()->buttons())
        if (button->text() == "Continue") button->click();
    ASSERT_NE(view->optimizerSheet()->dialog(), nullptr);
    // The sheet opens at once after "Continue", but the run itself goes on in the background and
    // may take minutes, hence the 300 s.
    ASSERT_TRUE(
        spinUntil([&] { return optimizer->phase.get() == optimizer::OptimizerPhase::completed; }, 300s));
    auto* progress = view->optimizerSheet()->dialog()->findChild<OptimizerProgressView*>();
    ASSERT_NE(progress, nullptr);
    const std::string result = optimizer->resultText.get().value_or("");
    // Only the fixed end of the sentence is checked, since what stands before it can differ from
    // one machine to the next.
    EXPECT_NE(result.find(" perawatan sistem udah beres"), std::string::npos) << result;
    EXPECT_EQ(progress->resultLabel()->text().toStdString(), result);
    progress->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return view->optimizerSheet()->dialog() == nullptr; }));
}

// The Launch at Login switch writes the session's autostart entry, which the desktop's own checker
// takes, and removes it again.
TEST_F(MainViewPagesOnX11, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const fs::path entry = host.locations->configHome() / "autostart/com.quintel.Velmo.desktop";
    const auto& settings = delegate->runtime()->settings();
    show(SidebarDestination::settings);
    auto* launch = qobject_cast<FeatureToggleRow*>(row("Launch at Login", SidebarDestination::settings));
    ASSERT_NE(launch, nullptr);
    ASSERT_FALSE(launch->toggle()->isChecked());
    // The entry lives in the shared home, so the test first makes sure that nothing is left there
    // from before; otherwise finding it later would prove nothing.
    ASSERT_FALSE(fs::exists(entry));
    // Both switchings end in an alert titled "Velmo", which has to be closed before the next
    // click. The extra round of events lets the closing take effect.
    const auto dismiss = [&] {
        ASSERT_TRUE(spinUntil([&] { return view->presentedAlert() != nullptr; }));
        EXPECT_EQ(view->presentedAlert()->text(), "Velmo");
        view->presentedAlert()->buttons().front()->click();
        QApplication::processEvents();
    };

    launch->toggle()->click();
    // The switch, the setting and the file have to agree right after the click, while the alert is
    // still waiting for its answer.
    EXPECT_TRUE(launch->toggle()->isChecked());
    EXPECT_TRUE(settings->launchAtLogin());
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exec="), std::string::npos) << text;
    // The entry has to start this very program. The "?" is used only when the host knows no
    // program path.
    EXPECT_NE(text.find(host.appInfo->programPath().value_or("?").string()), std::string::npos) << text;
    // Run directly, without serving events meanwhile, because the checker only reads the file and
    // asks nothing of this process.
    const auto checked = testkit::runProgram({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(checked.status, 0) << checked.output;
    dismiss();

    launch->toggle()->click();
    EXPECT_FALSE(launch->toggle()->isChecked());
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_FALSE(fs::exists(entry));
    dismiss();
}

// The recorder as the user meets it on X11: Super+Shift+1 through XTest is key 18 (the 1 key, read at
// shift level 0) with Command and Shift.
TEST(ShortcutRecorderOnX11, SuperShift1IsKey18) {
    // This test has no fixture, so it has to look for a missing session itself.
    if (!session->problem().empty()) GTEST_SKIP() << "no session for this test: " << session->problem();
    ShortcutRecorderButton button;
    std::vector<std::optional<KeyboardShortcut>> heard;
    // Notes each change, a cleared shortcut included, so a surplus call would show up in the count
    // below.
    button.onChange = [&](const std::optional<KeyboardShortcut>& shortcut) { heard.push_back(shortcut); };
    button.show();
    ASSERT_TRUE(spinUntil([&] { return button.isVisible() && button.windowHandle()->isExposed(); }));
    Display* hands = XOpenDisplay(session->display().c_str());
    ASSERT_NE(hands, nullptr);
    XSetInputFocus(hands, static_cast<Window>(button.winId()), RevertToParent, CurrentTime);
    XSync(hands, False);
    // Keys go to the focused window, so recording starts only after Qt has noticed the focus that
    // was set from outside.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &button || button.isActiveWindow(); }));
    button.click();
    ASSERT_TRUE(button.isRecording());
    // Each press and release is synchronised by itself, so the server has handled it before the
    // next one is sent.
    const auto key = [&](KeySym keysym, bool down) {
        XTestFakeKeyEvent(hands, XKeysymToKeycode(hands, keysym), down ? True : False, CurrentTime);
        XSync(hands, False);
    };
    key(XK_Super_L, true);
    key(XK_Shift_L, true);
    // With Shift held, this key types an exclamation mark; the recorder still has to report the
    // key and not the character.
    key(XK_1, true);
    key(XK_1, false);
    key(XK_Shift_L, false);
    key(XK_Super_L, false);
    EXPECT_TRUE(spinUntil([&] { return !heard.empty(); }));
    // Closed before the assertions, since a fatal one would leave the function with the connection
    // open.
    XCloseDisplay(hands);
    // Exactly one change is expected from the whole sequence; the modifiers going down before the
    // 1 key do not count as shortcuts of their own.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], KeyboardShortcut(
                            18, KeyboardShortcut::Modifiers::command | KeyboardShortcut::Modifiers::shift));
}

}  // namespace
