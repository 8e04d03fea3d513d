// Window arrangement as a user of an X11 desktop meets it: a private Xvfb with openbox, a dock that
// reserves the top 30 pixels, other programs' windows (helper processes), the program's real Linux
// workspace, Accessibility and Qt screens, and the result read back with wmctrl and xprop.
// clang-format off
#include "optimizer/CleanUninstallService.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11WindowBackend.h"
#include "platform/linux/X11WindowElements.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessLauncher.h"
#include "testkit/ChildProcess.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/UtilityError.h"
#include "utilities/windows/WindowService.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
// clang-format on

using namespace velmo;
using namespace std::chrono_literals;
using platform::linux_impl::LinuxAccessibility;
using platform::linux_impl::LinuxWorkspace;
using platform::linux_impl::X11WindowBackend;
using platform::linux_impl::X11WindowElements;

namespace {

constexpr int kDockHeight = 30;

// A short real-time wait for another process (the window manager, a helper); the program's own logic
// is never waited for this way.
void pause20ms() { ::poll(nullptr, 0, 20); }

bool waitFor(const auto& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pause20ms();
    }
    return true;
}

// The display every test of this program uses: openbox, a dock along the top, and Qt's screens on it.
class Desktop : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<testkit::XvfbServer>(testkit::XvfbServer::Options{{"640x480x24"}, true});
        if (!server_->problem().empty()) return;
        for (const char* tool : {"/usr/bin/wmctrl", "/usr/bin/xprop"})
            if (::access(tool, X_OK) != 0) {
                problem_ = std::string(tool) + " is not installed (scripts/setup installs it)";
                return;
            }
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::optional<std::string>>>{
                 {"DISPLAY", server_->display()},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"XDG_SESSION_TYPE", "x11"}})
            environment_.push_back(std::make_unique<testkit::ScopedEnvironment>(name, value));
        dock_ = start({"dock:" + std::to_string(kDockHeight)});
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        // openbox takes the dock's strut into the work area, and Qt reads it from there.
        // A limit only a hang reaches: under load the strut can take many seconds to arrive, and a
        // desktop given up then skips every test of this program.
        const bool reserved = waitFor(
            [] {
                QCoreApplication::processEvents();
                return QGuiApplication::primaryScreen()->availableGeometry().y() == kDockHeight;
            },
            90s);
        if (!reserved) problem_ = "the dock's strut did not reach Qt's screen";
    }
    void TearDown() override {
        app_.reset();  // before its X server goes
        dock_.reset();
        environment_.clear();
        server_.reset();
    }

    std::string problem() const {
        if (!server_) return "not set up";
        return !server_->problem().empty() ? server_->problem() : problem_;
    }
    std::string display() const { return server_->display(); }
    int dockProcess() const { return dock_ ? dock_->process->pid() : -1; }

    // A helper process showing windows on the display (see the helper's "windows" command), and the ids
    // of its windows once they are mapped.
    struct Helper {
        std::unique_ptr<testkit::ChildProcess> process;
        std::vector<unsigned long> windows;
    };
    Helper start(std::vector<std::string> arguments, std::optional<std::string> display = std::nullopt) {
        testkit::ChildProcess::Options options;
        options.arguments = {VELMO_TEST_HELPER, "windows"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"DISPLAY", display.value_or(server_->display())}};
        options.lineDescriptor = STDOUT_FILENO;
        Helper helper{std::make_unique<testkit::ChildProcess>(std::move(options)), {}};
        std::istringstream ids(helper.process->readLineWithin(90s));
        for (unsigned long id = 0; ids >> id;) helper.windows.push_back(id);
        return helper;
    }

private:
    std::unique_ptr<testkit::XvfbServer> server_;
    std::string problem_;
    std::vector<std::unique_ptr<testkit::ScopedEnvironment>> environment_;
    std::optional<Helper> dock_;
    int argc_ = 1;
    char name_[24] = "velmo_x11_wm_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

Desktop* desktop = static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop));

using Frame = X11WindowBackend::Frame;

}  // namespace

namespace velmo::platform::linux_impl {
void PrintTo(const X11WindowBackend::Frame& frame, std::ostream* out) {
    *out << "(" << frame.x << ", " << frame.y << ") " << frame.width << "x" << frame.height;
}
}  // namespace velmo::platform::linux_impl

namespace {

// The frames of the managed windows as wmctrl and xprop show them. wmctrl gives the client's size and
// its position plus its offset in the frame (it translates that offset from the client's own
// coordinates), which is the left and top frame extent.
std::map<unsigned long, Frame> framesOnScreen(const std::string& display) {
    std::map<unsigned long, Frame> frames;
    const auto listed = testkit::runProgram({"/usr/bin/wmctrl", "-l", "-G"}, {{"DISPLAY", display}});
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id;
        long desk = 0, x = 0, y = 0, width = 0, height = 0;
        if (!(fields >> id >> desk >> x >> y >> width >> height)) continue;
        const unsigned long window = std::stoul(id, nullptr, 16);
        const auto extents =
            testkit::runProgram({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"}, {{"DISPLAY", display}});
        long left = 0, right = 0, top = 0, bottom = 0;
        const auto equals = extents.output.find('=');
        if (equals != std::string::npos)
            std::sscanf(extents.output.c_str() + equals + 1, " %ld, %ld, %ld, %ld", &left, &right, &top,
                        &bottom);
        frames[window] = Frame{x - 2 * left, y - 2 * top, width + left + right, height + top + bottom};
    }
    return frames;
}

std::set<unsigned long> listedWindows(const std::string& display) {
    std::set<unsigned long> windows;
    for (const auto& [window, frame] : framesOnScreen(display)) windows.insert(window);
    return windows;
}

// Whether xprop shows the window as minimized.
bool isHidden(const std::string& display, unsigned long window) {
    const auto state = testkit::runProgram({"/usr/bin/xprop", "-id", std::to_string(window), "_NET_WM_STATE"},
                                           {{"DISPLAY", display}});
    return state.output.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

void activate(const std::string& display, unsigned long window) {
    testkit::runProgram({"/usr/bin/wmctrl", "-i", "-a", std::to_string(window)}, {{"DISPLAY", display}});
}

// The program's real Linux facilities on one display, as its host builds them.
struct Facilities {
    explicit Facilities(const std::string& display)
        : backend(std::make_shared<X11WindowBackend>(display)),
          workspace(std::make_shared<LinuxWorkspace>("/proc", backend)),
          accessibility(std::make_shared<LinuxAccessibility>(
              std::vector<std::shared_ptr<const platform::linux_impl::ApplicationAttributeSource>>{
                  std::make_shared<X11WindowElements>(backend)})),
          mainLoop(std::make_shared<platform::sim::SimMainLoop>()),
          screens(std::make_shared<platform::linux_impl::QtScreens>(
              std::make_shared<platform::NotificationCenter>(mainLoop), mainLoop)),
          service(workspace, accessibility, screens) {}

    std::optional<platform::RunningApplication> application(int pid) const {
        for (auto& application : workspace->runningApplications())
            if (application.processIdentifier == pid) return application;
        return std::nullopt;
    }

    std::shared_ptr<X11WindowBackend> backend;
    std::shared_ptr<LinuxWorkspace> workspace;
    std::shared_ptr<LinuxAccessibility> accessibility;
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop;
    std::shared_ptr<platform::linux_impl::QtScreens> screens;
    WindowService service;
};

std::string unavailableText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const UtilityError& error) {
        return error.what();
    }
    return "no error";
}

class WindowArrangement : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop->problem().empty()) GTEST_SKIP() << desktop->problem();
    }
    std::string display() const { return desktop->display(); }
};

TEST_F(WindowArrangement, WindowElementsAnswerWhatTheWindowManagerShows) {
    auto helper = desktop->start({"normal:200x100", "dialog:150x120", "noclose:120x80"});
    ASSERT_EQ(helper.windows.size(), 3u);
    for (const auto window : helper.windows) activate(display(), window);  // the last one ends up in front
    Facilities facilities(display());
    EXPECT_EQ(facilities.application(desktop->dockProcess())->activationPolicy,
              platform::ActivationPolicy::accessory);
    const auto app = facilities.accessibility->applicationElement(helper.process->pid());
    std::vector<std::shared_ptr<const platform::AccessibilityElement>> windows;
    ASSERT_TRUE(waitFor([&] {
        const auto list = app->copyAttributeValue("AXWindows");
        const auto* elements = list.as<platform::AccessibilityElementList>();
        if (!elements || elements->size() != 3) return false;
        windows = *elements;
        // Front first: the window wmctrl activated last.
        const auto position = windows.front()->copyAttributeValue("AXPosition");
        return position.as<platform::AccessibilityPoint>() &&
               std::lround(position.as<platform::AccessibilityPoint>()->x) ==
                   framesOnScreen(display()).at(helper.windows[2]).x;
    }));

    struct Expected {
        std::optional<std::string> subrole;
        bool closable;
    };
    const std::vector<Expected> expected = {
        {"AXStandardWindow", false}, {"AXDialog", true}, {"AXStandardWindow", true}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto subrole = windows[i]->copyAttributeValue("AXSubrole");
        EXPECT_EQ(subrole.text() ? std::optional<std::string>(*subrole.text()) : std::nullopt,
                  expected[i].subrole)
            << i;
        const auto button = windows[i]->copyAttributeValue("AXCloseButton").element();
        ASSERT_TRUE(button) << i;
        const auto enabled = button->copyAttributeValue("AXEnabled");
        ASSERT_TRUE(enabled.as<bool>()) << i;
        EXPECT_EQ(*enabled.as<bool>(), expected[i].closable) << i;
        EXPECT_EQ(button->actionNames().names, std::vector<std::string>{"AXPress"});
    }
    EXPECT_EQ(windows[2]->setAttributeValue("AXPosition", true),
              platform::AccessibilityError::illegalArgument);
    EXPECT_EQ(windows[2]->setAttributeValue("AXSize", platform::AccessibilitySize{10, 10}),
              platform::AccessibilityError::attributeUnsupported);
    const auto closeButton = windows[0]->copyAttributeValue("AXCloseButton").element();
    EXPECT_EQ(closeButton->performAction("AXPress"), platform::AccessibilityError::cannotComplete);

    // Minimizing shows as _NET_WM_STATE_HIDDEN and is read back; mapping again clears it.
    EXPECT_EQ(windows[2]->setAttributeValue("AXMinimized", true), platform::AccessibilityError::success);
    EXPECT_TRUE(isHidden(display(), helper.windows[0]));
    const auto minimized = windows[2]->copyAttributeValue("AXMinimized");
    ASSERT_TRUE(minimized.as<bool>());
    EXPECT_TRUE(*minimized.as<bool>());
    EXPECT_EQ(windows[2]->setAttributeValue("AXMinimized", false), platform::AccessibilityError::success);
    EXPECT_FALSE(isHidden(display(), helper.windows[0]));
    const auto shown = windows[2]->copyAttributeValue("AXMinimized");
    ASSERT_TRUE(shown.as<bool>());
    EXPECT_FALSE(*shown.as<bool>());

    // The windows of a program that ended are no longer there.
    helper.process.reset();
    ASSERT_TRUE(waitFor([&] { return !listedWindows(display()).contains(helper.windows[0]); }));
    EXPECT_EQ(windows[2]->copyAttributeValue("AXPosition").error,
              platform::AccessibilityError::invalidUIElement);
    EXPECT_EQ(windows[2]->setAttributeValue("AXMinimized", true),
              platform::AccessibilityError::invalidUIElement);
}

TEST_F(WindowArrangement, CentringPutsEveryFrameWhereTheFormulaSaysAndRestorePutsItBack) {
    // The second helper does not name its process: only the X server knows who owns its windows.
    auto first = desktop->start({"normal:200x100", "normal:300x150", "dialog:150x120"});
    auto second = desktop->start({"--no-pid", "normal:250x200", "normal:120x80"});
    ASSERT_EQ(first.windows.size(), 3u);
    ASSERT_EQ(second.windows.size(), 2u);
    Facilities facilities(display());

    const auto before = framesOnScreen(display());
    // What the program reads of each window is the frame on the screen, for both ways of finding the
    // owner.
    for (const auto* helper : {&first, &second}) {
        const int pid = helper->process->pid();
        const auto application = facilities.application(pid);
        ASSERT_TRUE(application) << pid;
        EXPECT_EQ(application->activationPolicy, platform::ActivationPolicy::regular);
        const auto windows =
            facilities.accessibility->applicationElement(pid)->copyAttributeValue("AXWindows");
        const auto* list = windows.as<platform::AccessibilityElementList>();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), helper->windows.size());
        for (const auto& window : *list) {
            const auto position = window->copyAttributeValue("AXPosition");
            const auto size = window->copyAttributeValue("AXSize");
            ASSERT_TRUE(position.as<platform::AccessibilityPoint>() &&
                        size.as<platform::AccessibilitySize>());
            const Frame read{std::lround(position.as<platform::AccessibilityPoint>()->x),
                             std::lround(position.as<platform::AccessibilityPoint>()->y),
                             std::lround(size.as<platform::AccessibilitySize>()->width),
                             std::lround(size.as<platform::AccessibilitySize>()->height)};
            bool found = false;
            for (const auto window : helper->windows) found = found || before.at(window) == read;
            EXPECT_TRUE(found) << read.x << "," << read.y << " " << read.width << "x" << read.height;
        }
    }

    facilities.service.centerAllWindows();
    // The usable area is 640×450 below the dock: each frame's middle lands on its middle, rounded to
    // whole pixels.
    const auto centred = framesOnScreen(display());
    for (const auto* helper : {&first, &second})
        for (const auto window : helper->windows) {
            const Frame& was = before.at(window);
            const Frame expected{std::lround(320 - was.width / 2.0),
                                 std::lround(kDockHeight + (450 - was.height) / 2.0), was.width, was.height};
            EXPECT_EQ(centred.at(window), expected) << window;
        }

    facilities.service.restorePreviousArrangement();
    EXPECT_EQ(framesOnScreen(display()), before);
}

TEST_F(WindowArrangement, MinimizingAndIsolatingSpareTheActiveWindowsOwner) {
    auto front = desktop->start({"normal:200x100", "normal:300x150", "normal:150x120"});
    auto other = desktop->start({"--no-pid", "normal:250x200", "normal:120x80"});
    ASSERT_EQ(front.windows.size(), 3u);
    ASSERT_EQ(other.windows.size(), 2u);
    const unsigned long active = front.windows[1];
    activate(display(), active);
    Facilities facilities(display());
    ASSERT_TRUE(waitFor([&] {
        const auto frontmost = facilities.workspace->frontmostApplication();
        return frontmost && frontmost->processIdentifier == front.process->pid();
    }));
    const auto hidden = [&](const Desktop::Helper& helper) {
        std::vector<bool> states;
        for (const auto window : helper.windows) states.push_back(isHidden(display(), window));
        return states;
    };

    facilities.service.minimizeAll(true);
    EXPECT_EQ(hidden(front), std::vector<bool>(3, false));
    EXPECT_EQ(hidden(other), std::vector<bool>(2, true));
    EXPECT_TRUE(facilities.application(other.process->pid())->isHidden);
    facilities.service.restorePreviousArrangement();
    EXPECT_EQ(hidden(other), std::vector<bool>(2, false));

    activate(display(), active);
    ASSERT_TRUE(waitFor([&] {
        const auto frontmost = facilities.workspace->frontmostApplication();
        return frontmost && frontmost->processIdentifier == front.process->pid();
    }));
    facilities.service.isolateFrontWindow();
    EXPECT_EQ(hidden(front), (std::vector<bool>{true, false, true}));  // the active one is in front
    EXPECT_EQ(hidden(other), std::vector<bool>(2, true));
    facilities.service.restorePreviousArrangement();
    EXPECT_EQ(hidden(front), std::vector<bool>(3, false));
    EXPECT_EQ(hidden(other), std::vector<bool>(2, false));
    EXPECT_FALSE(facilities.application(other.process->pid())->isHidden);
}

TEST_F(WindowArrangement, ClosingFinderWindowsPressesOnlyTheCloseButtonsTheWindowManagerOffers) {
    Facilities facilities(display());
    EXPECT_EQ(unavailableText([&] { facilities.service.closeAllFinderWindows(); }),
              "File manager lagi nggak jalan.");

    auto files = desktop->start({"--class", "org.gnome.Nautilus", "normal:200x100", "noclose:220x120"});
    auto bystander = desktop->start({"normal:180x90"});
    ASSERT_EQ(files.windows.size(), 2u);
    ASSERT_EQ(bystander.windows.size(), 1u);
    EXPECT_EQ(facilities.workspace->runningBundleIdentifiers(), std::set<std::string>{"com.apple.finder"});
    EXPECT_EQ(facilities.application(files.process->pid())->bundleIdentifier, "com.apple.finder");
    EXPECT_EQ(facilities.application(bystander.process->pid())->bundleIdentifier, std::nullopt);

    facilities.service.closeAllFinderWindows();
    EXPECT_TRUE(waitFor([&] { return !listedWindows(display()).contains(files.windows[0]); }));
    const auto listed = listedWindows(display());
    EXPECT_TRUE(listed.contains(files.windows[1]));
    EXPECT_TRUE(listed.contains(bystander.windows[0]));
    EXPECT_EQ(unavailableText([&] { facilities.service.closeAllFinderWindows(); }),
              "Nggak ada window file manager yang bisa ditutup.");
}

// Windows that claim another process's number: a file manager's class naming an editor's process, and
// two sandboxed programs whose windows name the sandbox's own number 2. Each window belongs to the
// process the X server knows as its client.
TEST_F(WindowArrangement, AWindowsOwnerIsItsClientNotTheProcessItNames) {
    auto editor = desktop->start({"normal:200x100", "normal:220x110"});
    auto crafted = desktop->start(
        {"--class", "Thunar", "--pid", std::to_string(editor.process->pid()), "normal:150x100"});
    auto office = desktop->start({"--pid", "2", "normal:240x120"});
    auto dolphin = desktop->start({"--class", "dolphin", "--pid", "2", "normal:180x90"});
    for (const auto* helper : {&editor, &crafted, &office, &dolphin}) ASSERT_FALSE(helper->windows.empty());
    Facilities facilities(display());

    const auto bundleOf = [&](const Desktop::Helper& helper) -> std::optional<std::string> {
        const auto application = facilities.application(helper.process->pid());
        return application ? application->bundleIdentifier : "(not running)";
    };
    EXPECT_EQ(bundleOf(editor), std::nullopt);
    EXPECT_EQ(bundleOf(crafted), "com.apple.finder");
    EXPECT_EQ(bundleOf(dolphin), "com.apple.finder");
    EXPECT_EQ(bundleOf(office), std::nullopt);
    EXPECT_EQ(facilities.backend->windowsOf(2), std::vector<X11WindowBackend::WindowId>{});
    for (const auto* helper : {&editor, &crafted, &office, &dolphin}) {
        auto windows = facilities.backend->windowsOf(helper->process->pid())
                           .value_or(std::vector<X11WindowBackend::WindowId>{});
        std::sort(windows.begin(), windows.end());
        EXPECT_EQ(windows, helper->windows) << helper->process->pid();
    }

    // With the editor in front, every other program's windows are minimized, the crafted one's too;
    // hiding the editor minimizes its own windows only.
    activate(display(), editor.windows[0]);
    ASSERT_TRUE(waitFor([&] {
        const auto frontmost = facilities.workspace->frontmostApplication();
        return frontmost && frontmost->processIdentifier == editor.process->pid();
    }));
    facilities.service.minimizeAll(true);
    EXPECT_FALSE(isHidden(display(), editor.windows[0]));
    EXPECT_TRUE(isHidden(display(), crafted.windows[0]));
    EXPECT_TRUE(isHidden(display(), office.windows[0]));
    facilities.service.restorePreviousArrangement();
    EXPECT_FALSE(isHidden(display(), crafted.windows[0]));
    EXPECT_TRUE(facilities.workspace->hide(editor.process->pid()));
    EXPECT_TRUE(isHidden(display(), editor.windows[1]));
    EXPECT_FALSE(isHidden(display(), crafted.windows[0]));
    EXPECT_TRUE(facilities.workspace->unhide(editor.process->pid()));

    // Only the file managers' own windows are asked to close.
    facilities.service.closeAllFinderWindows();
    EXPECT_TRUE(waitFor([&] {
        const auto listed = listedWindows(display());
        return !listed.contains(crafted.windows[0]) && !listed.contains(dolphin.windows[0]);
    }));
    const auto listed = listedWindows(display());
    for (const auto* helper : {&editor, &office})
        for (const auto window : helper->windows) EXPECT_TRUE(listed.contains(window)) << window;
}

// Any client may rewrite the root's client list: one of 30,000 windows is looked at only as far as a
// desktop's windows go, and the file manager listed first is still closed.
TEST_F(WindowArrangement, AFloodedClientListDoesNotHoldTheCaller) {
    auto files = desktop->start({"--class", "Thunar", "normal:200x100"});
    ASSERT_EQ(files.windows.size(), 1u);
    auto flood = desktop->start({"--flood", "30000", "normal:100x80"});
    ASSERT_EQ(flood.windows.size(), 1u);
    Facilities facilities(display());

    const auto started = std::chrono::steady_clock::now();
    facilities.service.closeAllFinderWindows();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(waitFor([&] { return !listedWindows(display()).contains(files.windows[0]); }));
    // Looking at every entry took seconds; the bounded walk takes a small part of one.
    EXPECT_LT(took, 2s);
}

TEST_F(WindowArrangement, CleanUninstallAsksARunningApplicationsWindowsToCloseAndRemovesItOnceItQuit) {
    // Another program of the desktop installed as the user's application folder, started by its entry.
    testkit::TempDir dir;
    const std::filesystem::path home = dir / "home";
    const std::filesystem::path program = home / "Applications/Tool/bin/tool";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(VELMO_TEST_HELPER, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    testkit::writeFile(home / ".local/share/applications/org.example.Tool.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + program.string() + "\n");
    testkit::ChildProcess::Options options;
    options.arguments = {program.string(), "windows", "--quit-when-closed", "normal:200x100",
                         "dialog:150x80"};
    options.environment = {{"DISPLAY", display()}};
    options.lineDescriptor = STDOUT_FILENO;
    testkit::ChildProcess tool(std::move(options));
    ASSERT_EQ(tool.startProblem(), "");
    ASSERT_FALSE(tool.readLineWithin(15s).empty()) << tool.logText();

    Facilities facilities(display());
    // A loop of its own: its clock moves only while the removal waits.
    const auto loop = std::make_shared<platform::sim::SimMainLoop>();
    optimizer::CleanUninstallFacilities uninstall;
    uninstall.mainLoop = loop;
    uninstall.launcher = std::make_shared<platform::sim::SimProcessLauncher>();
    uninstall.processes = std::make_shared<platform::linux_impl::ProcProcessTable>();
    uninstall.workspace = facilities.workspace;
    optimizer::CleanUninstallService service(
        optimizer::CleanUninstallPlaces::from(platform::Locations::fromMap({{"HOME", home.string()}})),
        uninstall);
    const auto applications = service.installedApplications();
    ASSERT_EQ(applications.size(), 1u);

    std::optional<optimizer::CleanUninstalling::Outcome> outcome;
    std::vector<std::string> reports;
    service.uninstall(
        applications.front(), service.removalPreview(applications.front()),
        [&](double, const std::string& text) { reports.push_back(text); },
        [&](optimizer::CleanUninstalling::Outcome result) { outcome = std::move(result); });
    const auto started = loop->continuousNow();
    int exitStatus = -2;
    while (true) {
        ASSERT_TRUE(loop->runUntil([&] { return outcome || loop->nextDeadline().value_or(0ns) > 0ns; }));
        if (outcome) break;
        // The run waits on its clock: the windows were asked to close; the program quits in its own time.
        if (exitStatus == -2) exitStatus = tool.waitForExit(10s);
        loop->advance(100ms);
    }
    EXPECT_EQ(exitStatus, 0) << tool.logText();
    ASSERT_TRUE(std::holds_alternative<optimizer::CleanUninstallResult>(*outcome)) << reports.back();
    EXPECT_LT(loop->continuousNow() - started, 5s);
    EXPECT_FALSE(std::filesystem::exists(home / "Applications/Tool"));
}

TEST_F(WindowArrangement, UnderWaylandNoWindowIsSeenEvenThroughXWayland) {
    auto helper = desktop->start({"normal:200x100"});
    ASSERT_EQ(helper.windows.size(), 1u);
    ASSERT_FALSE(X11WindowBackend(display()).applications().empty());
    for (const auto& session :
         {platform::linux_impl::SessionEnvironment{display(), "wayland-0", std::nullopt},
          platform::linux_impl::SessionEnvironment{display(), std::nullopt, "wayland"}}) {
        X11WindowBackend backend(display(), session);
        EXPECT_TRUE(backend.applications().empty());
        EXPECT_EQ(backend.windowsOf(helper.process->pid()), std::nullopt);
        EXPECT_EQ(backend.activeProcess(), std::nullopt);
    }
}

TEST_F(WindowArrangement, WithoutAWindowManagerNoWindowCanBeMoved) {
    testkit::XvfbServer bare;
    ASSERT_EQ(bare.problem(), "");
    auto helper = desktop->start({"normal:200x100", "normal:300x150"}, bare.display());
    ASSERT_EQ(helper.windows.size(), 2u);
    Facilities facilities(bare.display());
    EXPECT_EQ(unavailableText([&] { facilities.service.centerAllWindows(); }),
              "Nggak ada window yang bisa dipindah.");
    EXPECT_EQ(facilities.application(helper.process->pid())->activationPolicy,
              platform::ActivationPolicy::prohibited);
    EXPECT_EQ(facilities.workspace->frontmostApplication(), std::nullopt);

    // A server that goes away leaves the program running, seeing no windows.
    helper.process.reset();
    bare.kill();
    EXPECT_TRUE(facilities.backend->applications().empty());
    EXPECT_EQ(facilities.backend->windowsOf(::getpid()), std::nullopt);
}

}  // namespace
