// Starts the real program on a temporary home and checks that it comes up, serves a second launch
// and ends cleanly when asked to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "testkit/Eventually.h"
#include "testkit/ProgramHome.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// How long a wait for the program may take: only a hang takes this long, a busy machine never does
// (the program starts under the sanitizers beside whatever else the machine runs).
constexpr std::chrono::seconds kHang = std::chrono::minutes(2);
constexpr int kHangMs = static_cast<int>(std::chrono::milliseconds(kHang).count());

struct SmokeTest : ::testing::Test {
    velmo::testkit::TempDir home;
    QProcessEnvironment env = velmo::testkit::programHomeEnvironment(home.path());

    void SetUp() override {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    fs::path socket() const { return home / "run/com.quintel.Velmo.instance"; }

    std::unique_ptr<QProcess> start(QStringList args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VELMO_BINARY, args);
        EXPECT_TRUE(p->waitForStarted(kHangMs));
        return p;
    }

    // Starts the program with its start-up trace on and waits until its first frame's tasks are done;
    // what went wrong is a failure of the test, and the program is null then.
    std::unique_ptr<QProcess> startToFirstFrame() {
        const fs::path trace = home / "startup-trace";
        env.insert("VELMO_STARTUP_TRACE", QString::fromStdString(trace.string()));
        auto app = start();
        const auto traced = [&] {
            std::ifstream in(trace);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        if (!eventually(
                [&] { return traced().find("after the first frame's tasks") != std::string::npos; })) {
            ADD_FAILURE() << "no first frame; the trace: " << traced();
            return nullptr;
        }
        return app;
    }

    // Polls a condition of the file system; the program runs on its own.
    static bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = kHang) {
        return velmo::testkit::eventually(condition, limit, 10ms);
    }
};

}  // namespace

TEST_F(SmokeTest, StartsServesASecondLaunchAndQuitsCleanlyOnTerm) {
    auto app = start();
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()); })) << "the program never came up";
    EXPECT_EQ(fs::status(socket().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A second launch hands over to the running instance and ends at once.
    auto second = start({"--velmo-finder-action"});
    ASSERT_TRUE(second->waitForFinished(kHangMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(app->state(), QProcess::Running);

    app->terminate();  // SIGTERM
    ASSERT_TRUE(app->waitForFinished(kHangMs));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_FALSE(fs::exists(socket())) << "the instance socket was left behind";

    // Whatever the program wrote below the home folder is owner-only.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.path().string().find("/run") != std::string::npos) continue;
        const auto perms = entry.symlink_status().permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << entry.path();
    }
}

TEST_F(SmokeTest, InterruptEndsItCleanlyToo) {
    auto app = start();
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()); }));
    ::kill(static_cast<pid_t>(app->processId()), SIGINT);
    ASSERT_TRUE(app->waitForFinished(kHangMs));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(SmokeTest, LeavesEverySettingInTheOwnerOnlyStandardDomain) {
    const fs::path domain = home / ".config/velmo/com.quintel.Velmo.plist";
    auto app = start();
    // The settings store writes every key as the runtime is built.
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()) && fs::exists(domain); }));
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(kHangMs));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velmo::testkit::modeOf(domain), 0600u);
    std::ifstream in(domain, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("bplist", 0) == 0) {
        QProcess convert;
        convert.start("/usr/bin/plistutil", {"-i", QString::fromStdString(domain.string()), "-f", "xml"});
        ASSERT_TRUE(convert.waitForFinished(kHangMs));
        text = convert.readAllStandardOutput().toStdString();
    }
    for (const char* key :
         {"cleaningMode.autoExitMinutes", "app.launchAtLogin", "app.runInBackground", "app.showMenuBarIcon",
          "app.hideDockIconOnWindowClose", "tweaks.restoreFinderBackspace", "tweaks.restoreFinderCutPaste",
          "tweaks.restoreFinderOpenWithReturn", "tweaks.restoreFineMediaControls",
          "tweaks.restoreSmoothScrolling", "tweaks.restoreReverseScroll", "updates.automatic",
          "clipboard.history.enabled", "shortcuts.assignments"})
        EXPECT_NE(text.find("<key>" + std::string(key) + "</key>"), std::string::npos) << key;
}

// The window as the window manager sees it (xprop's WM_STATE line: "Normal", "Iconic"), read by the
// X tools a user has.
namespace {

std::string xTool(const std::string& display, std::vector<std::string> arguments) {
    const auto result = velmo::testkit::runProgram(std::move(arguments), {{"DISPLAY", display}});
    return result.status == 0 ? result.output : std::string();
}

std::string windowState(const std::string& display, const std::string& window) {
    const std::string out = xTool(display, {"/usr/bin/xprop", "-id", window, "WM_STATE"});
    const auto at = out.find("window state: ");
    if (at == std::string::npos) return {};
    return out.substr(at + 14, out.find('\n', at) - at - 14);
}

// Velmo's windows on screen: the main window, and whether the setup sheet, which a fresh home also
// shows under the same name, is up over it (the sheet is a dialog of the window: WM_TRANSIENT_FOR).
struct ShownWindows {
    std::string mainWindow;
    bool setupSheet = false;
};

ShownWindows shownWindows(const std::string& display) {
    ShownWindows shown;
    std::istringstream found(
        xTool(display, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Velmo$"}));
    for (std::string candidate; std::getline(found, candidate);) {
        if (candidate.empty() || windowState(display, candidate) != "Normal") continue;
        if (xTool(display, {"/usr/bin/xprop", "-id", candidate, "WM_TRANSIENT_FOR"}).find("window id") !=
            std::string::npos)
            shown.setupSheet = true;
        else
            shown.mainWindow = candidate;
    }
    return shown;
}

// xdotool's "Position: X,Y (screen: 0)" and "Geometry: WxH" lines of the window.
std::string windowGeometry(const std::string& display, const std::string& window) {
    std::istringstream lines(xTool(display, {"/usr/bin/xdotool", "getwindowgeometry", window}));
    std::string result;
    for (std::string line; std::getline(lines, line);)
        for (const char* field : {"Position: ", "Geometry: "})
            if (const auto at = line.find(field); at != std::string::npos) result += line.substr(at) + "\n";
    return result;
}

}  // namespace

TEST_F(SmokeTest, ASecondLaunchBringsAMinimisedWindowBack) {
    velmo::testkit::XvfbServer x({{"1024x768x24"}, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    auto app = start();
    std::string window;
    // Both are up before the window is minimised.
    ASSERT_TRUE(eventually([&] {
        const ShownWindows shown = shownWindows(x.display());
        window = shown.mainWindow;
        return shown.setupSheet && !window.empty();
    })) << "the main window and its setup sheet never came up";

    xTool(x.display(), {"/usr/bin/xdotool", "windowminimize", window});
    ASSERT_TRUE(eventually([&] { return windowState(x.display(), window) == "Iconic"; }));

    auto second = start();
    ASSERT_TRUE(second->waitForFinished(kHangMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return windowState(x.display(), window) == "Normal"; }))
        << "still " << windowState(x.display(), window);

    app->terminate();
    ASSERT_TRUE(app->waitForFinished(kHangMs));
}

// A first launch that ends with the setup sheet still up (the README's order: start, quit, install,
// start the installed copy; or a signal) leaves it for the next launch.
TEST_F(SmokeTest, TheSetupSheetComesAgainAfterALaunchThatEndedWithItUp) {
    velmo::testkit::XvfbServer x({{"1024x768x24"}, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (int launch = 0; launch < 2; ++launch) {
        auto app = start();
        EXPECT_TRUE(eventually([&] {
            const ShownWindows shown = shownWindows(x.display());
            return shown.setupSheet && !shown.mainWindow.empty();
        })) << "launch "
            << launch << ": the setup sheet never came up";
        app->terminate();
        ASSERT_TRUE(app->waitForFinished(20000));
    }
}

// Placed and sized by the user, the window comes back the same after the program was ended.
TEST_F(SmokeTest, TheWindowComesBackWhereItWasAndAsLargeAfterARelaunch) {
    velmo::testkit::XvfbServer x({{"1600x1200x24"}, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    std::string left;
    for (int launch = 0; launch < 2; ++launch) {
        auto app = start();
        std::string window;
        ASSERT_TRUE(eventually([&] { return !(window = shownWindows(x.display()).mainWindow).empty(); }))
            << "launch " << launch << ": the main window never came up";
        if (launch == 0) {
            xTool(x.display(), {"/usr/bin/xdotool", "windowsize", window, "900", "700"});
            xTool(x.display(), {"/usr/bin/xdotool", "windowmove", window, "300", "200"});
            // Where the window manager put it, once it stays there.
            std::string before;
            ASSERT_TRUE(eventually([&] {
                const std::string now = windowGeometry(x.display(), window);
                const bool settled = now == before && now.find("900x700") != std::string::npos;
                before = now;
                return settled;
            })) << windowGeometry(x.display(), window);
            left = before;
        } else {
            EXPECT_TRUE(eventually([&] { return windowGeometry(x.display(), window) == left; }))
                << "left\n"
                << left << "came back\n"
                << windowGeometry(x.display(), window);
        }
        app->terminate();
        ASSERT_TRUE(app->waitForFinished(20000));
    }
}

// An install into a fresh home, as the README tells a user to: the bundle, the desktop entry that
// desktop-file-validate accepts, the icons, and an Exec line that starts the installed program.
TEST_F(SmokeTest, AnInstallPutsTheBundleTheDesktopEntryAndTheIconsInPlace) {
    const fs::path bundle = home / "Applications/Velmo.app";
    const auto install = velmo::testkit::runProgram(
        {VELMO_CMAKE, "--install", VELMO_BUILD_DIR, "--prefix", bundle.string()},
        {{"HOME", home.path().string()}, {"XDG_DATA_HOME", ""}, {"DESTDIR", ""}}, std::chrono::seconds(120));
    ASSERT_EQ(install.status, 0) << install.output;
    const fs::path data = home / ".local/share";
    const fs::path entry = data / "applications/com.quintel.Velmo.desktop";
    for (const fs::path& file : {bundle / "Contents/bin/velmo", bundle / "Contents/Info.plist", entry,
                                 data / "icons/hicolor/scalable/apps/com.quintel.Velmo.svg",
                                 data / "icons/hicolor/48x48/apps/com.quintel.Velmo.png",
                                 data / "icons/hicolor/256x256/apps/com.quintel.Velmo.png"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;

    // Every program of the bundle, and none of them carries debug information.
    for (const char* program : {"velmo", "velmo-finder-extension", "velmo-finder-extension-display",
                                "velmo-installer", "velmo-update-monitor"}) {
        const fs::path file = bundle / "Contents/bin" / program;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const auto sections =
            velmo::testkit::runProgram({"/usr/bin/readelf", "--section-headers", "--wide", file});
        ASSERT_EQ(sections.status, 0) << sections.output;
        EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << program;
    }

    // The bundle says its version and its release date, the build's day where no date was set.
    const std::string info = velmo::testkit::readText(bundle / "Contents/Info.plist");
    for (const char* pattern : {R"(<key>CFBundleShortVersionString</key>\s*<string>\d+\.\d+\.\d+</string>)",
                                R"(<key>VMOReleaseDate</key>\s*<string>\d\d/\d\d/\d\d</string>)"})
        EXPECT_TRUE(QString::fromStdString(info).contains(QRegularExpression(pattern))) << pattern << "\n"
                                                                                        << info;

    const auto validation = velmo::testkit::runProgram({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_EQ(validation.output, "");

    // The PNGs are what their folders say.
    for (const auto& [size, file] : {std::pair{48, "48x48"}, std::pair{256, "256x256"}}) {
        std::ifstream png(data / "icons/hicolor" / file / "apps/com.quintel.Velmo.png", std::ios::binary);
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG");
        EXPECT_EQ((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19], size);
    }

    std::ifstream in(entry);
    std::map<std::string, std::string> keys;
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find('='); at != std::string::npos)
            keys[line.substr(0, at)] = line.substr(at + 1);
    EXPECT_EQ(keys["Icon"], "com.quintel.Velmo");
    EXPECT_EQ(keys["StartupWMClass"], "Velmo");
    EXPECT_EQ(keys["Exec"], "\"" + (bundle / "Contents/bin/velmo").string() + "\"");

    // Started as the desktop starts it: the one quoted argument of the Exec line.
    const std::string exec = keys["Exec"].substr(1, keys["Exec"].size() - 2);
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QString::fromStdString(exec), {});
    ASSERT_TRUE(app.waitForStarted(kHangMs));
    EXPECT_TRUE(eventually([&] { return fs::exists(socket()); })) << "the installed program never came up";
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(kHangMs));
    EXPECT_EQ(app.exitCode(), 0);
}

// What later work needs (hashing and the history's cipher, the EXIF writer, the keyring and GSettings,
// the XML reader of other programs' files) is opened when that work comes: a launch up to its first
// frame has none of these libraries mapped.
TEST_F(SmokeTest, TheLaunchMapsNoLibraryOfLaterWork) {
    auto app = startToFirstFrame();
    ASSERT_TRUE(app);
    std::ifstream maps("/proc/" + std::to_string(app->processId()) + "/maps");
    const std::string mapped(std::istreambuf_iterator<char>(maps), {});
    ASSERT_NE(mapped.find("libQt6Core"), std::string::npos);
    for (const char* library : {"/libcrypto.so", "/libexiv2.so", "/libvelmo-exif.so", "/libsecret-1.so",
                                "/libgio-2.0.so", "/libgobject-2.0.so", "/libxml2.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is mapped at the first frame";
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(kHangMs));
}

// Up to its first frame a launch talks to the X server through Qt's connection and the clipboard's
// watch only: whether the session is X11 or can put its displays to sleep is asked over Qt's, and the
// shortcuts' and the pointer's connections wait for their first use.
TEST_F(SmokeTest, UpToItsFirstFrameTheLaunchOpensNoDisplayConnectionOfLaterWork) {
    velmo::testkit::XvfbServer x({.screens = {"1024x768x24"}, .auditConnections = true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // A bus that is not there: without an address, D-Bus would start one of its own over the display.
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (home / "no-bus").string()));
    auto app = startToFirstFrame();
    ASSERT_TRUE(app);
    const std::string log = x.log();
    const std::string mine = "pid=" + std::to_string(app->processId()) + " ";
    int connections = 0;
    for (std::size_t at = log.find(mine); at != std::string::npos; at = log.find(mine, at + 1)) ++connections;
    EXPECT_EQ(connections, 2) << log;
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(kHangMs));
}
