// Starts the real program in Wayland sessions on the headless compositors: natively beside a compositor
// that offers data control, on XWayland (a private X server standing in for it) beside one that does
// not. Its desktop is Debian's real portal frontend without global shortcuts, on a private bus.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testkit/Eventually.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/HeadlessSway.h"
#include "testkit/PrivateBus.h"
#include "testkit/ProgramHome.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using velmo::testkit::eventually;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::runProgram;

namespace {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The program's visible windows in sway's tree, by its app_id.
std::vector<Rect> velmoWindows(const nlohmann::json& node) {
    std::vector<Rect> found;
    if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == "com.quintel.Velmo" &&
        node.value("visible", false)) {
        const auto& r = node["rect"];
        found.push_back({r["x"], r["y"], r["width"], r["height"]});
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children]) {
                auto more = velmoWindows(child);
                found.insert(found.end(), more.begin(), more.end());
            }
    return found;
}

// One pixel of the compositor's output, read with grim, the screenshot tool of wlroots desktops.
std::optional<std::array<unsigned char, 3>> pixel(const velmo::testkit::HeadlessSway& sway,
                                                  const fs::path& file, int x, int y) {
    const auto shot = runProgram({"/usr/bin/grim", "-t", "ppm", "-g",
                                  std::to_string(x) + "," + std::to_string(y) + " 1x1", file.string()},
                                 sway.clientEnvironment());
    if (shot.status != 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    std::array<unsigned char, 3> rgb{};
    if (magic != "P6" || !in.read(reinterpret_cast<char*>(rgb.data()), 3)) return std::nullopt;
    return rgb;
}

struct WaylandStart : ::testing::Test {
    velmo::testkit::TempDir home;
    QProcessEnvironment env = velmo::testkit::programHomeEnvironment(home.path());

    void SetUp() override {
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_SESSION_TYPE", "wayland");
        // The display's libraries (libdbus, the Wayland client, fontconfig) keep a little until the
        // process ends; the leak check of the sanitizer build would turn a clean quit into status 1.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }

    std::unique_ptr<QProcess> start() {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(VELMO_BINARY, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    static void stop(QProcess& app) {
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }
};

}  // namespace

// sway offers data control: the program runs natively and shows its window there. The X server beside
// it (XWayland's place) is never opened, so a desktop that starts XWayland on demand does not start it.
TEST_F(WaylandStart, BesideDataControlItRunsNativelyShowsItsWindowAndOpensNoXDisplay) {
    velmo::testkit::HeadlessSway sway;
    if (!sway.problem().empty()) GTEST_SKIP() << sway.problem();
    velmo::testkit::XvfbServer x({{"640x480x24"}, false, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    FakeDesktopService portal(FakeDesktopService::Kind::portalWithoutShortcuts);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    ASSERT_TRUE(eventually([&] { return sway.ipcSocket().has_value(); })) << "sway made no IPC socket";
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.display()));
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(portal.busAddress()));

    const auto tree = [&] {
        const auto out = runProgram({"/usr/bin/swaymsg", "-s", *sway.ipcSocket(), "-r", "-t", "get_tree"});
        return out.status == 0 ? nlohmann::json::parse(out.output, nullptr, false) : nlohmann::json();
    };
    const auto empty = pixel(sway, home / "before.ppm", 320, 240);
    ASSERT_TRUE(empty.has_value()) << "grim could not read the output";

    auto app = start();
    std::vector<Rect> windows;
    ASSERT_TRUE(eventually([&] { return !(windows = velmoWindows(tree())).empty(); }))
        << "no window of the program in sway's tree: " << tree().dump();
    // Drawn, not only mapped: the middle of its window is no longer the empty output.
    const Rect& window = windows.front();
    const int middleX = window.x + window.width / 2, middleY = window.y + window.height / 2;
    EXPECT_TRUE(eventually([&] { return pixel(sway, home / "after.ppm", middleX, middleY) != empty; }))
        << "the window at " << middleX << "," << middleY << " shows nothing";
    EXPECT_EQ(app->state(), QProcess::Running);
    stop(*app);
    EXPECT_EQ(x.log().find("connected"), std::string::npos) << x.log();
}

// weston, like GNOME's compositor, offers no data control: the program runs on XWayland, where it
// watches the clipboard's owner, and its window is an X window there.
TEST_F(WaylandStart, WithoutDataControlItRunsOnXWayland) {
    velmo::testkit::HeadlessWeston weston;
    if (!weston.problem().empty()) GTEST_SKIP() << weston.problem();
    velmo::testkit::XvfbServer x({{"1024x768x24"}, true, true});
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(weston.display()));
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    env.remove("DBUS_SESSION_BUS_ADDRESS");

    auto app = start();
    EXPECT_TRUE(eventually([&] {
        const auto found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Velmo$"},
                                      {{"DISPLAY", x.display()}});
        return found.status == 0 && !found.output.empty();
    })) << "no window of the program on the X server";
    stop(*app);
}

namespace {

// The variables of an environment block: NAME=value entries, each ended by a null byte.
std::map<std::string, std::string> variablesIn(const fs::path& block) {
    std::ifstream in(block, std::ios::binary);
    std::map<std::string, std::string> variables;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (const auto equals = entry.find('='); equals != std::string::npos && equals > 0)
            variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    return variables;
}

}  // namespace

// A program the program starts sees the environment the program was started with, whichever Qt
// platform it chose for itself: natively beside sway, on XWayland beside a compositor that, like
// GNOME's, offers no data control. Open in Terminal stands for every such start: in a mount namespace
// of the program's own, a script in the terminal's place writes its environment down.
TEST_F(WaylandStart, AProgramItStartsSeesTheEnvironmentItWasStartedWith) {
    if (::getuid() != 0) GTEST_SKIP() << "a mount namespace with a terminal of the test's own needs root";
    velmo::testkit::XvfbServer x;  // XWayland's place
    if (!x.problem().empty()) GTEST_SKIP() << x.problem();
    velmo::testkit::PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    const fs::path upper = home / "overlay/upper", work = home / "overlay/work",
                   written = home / "terminal.env";
    fs::create_directories(upper);
    fs::create_directories(work);
    {
        std::ofstream script(upper / "x-terminal-emulator");
        script << "#!/bin/sh\n/usr/bin/env -0 > '" << written.string() << ".part' && /usr/bin/mv '"
               << written.string() << ".part' '" << written.string() << "'\n";
    }
    fs::permissions(upper / "x-terminal-emulator", fs::perms::owner_all);
    const fs::path folder = home / "Projects";
    fs::create_directories(folder);
    // Open in Terminal, as a file manager's services menu asks for it.
    const auto openInTerminal = [&] {
        return runProgram(
            {"/usr/bin/gdbus", "call", "--session", "--dest", "com.quintel.Velmo", "--object-path",
             "/com/quintel/Velmo/Services", "--method", "com.quintel.Velmo.Services.service_openInTerminal",
             "['file://" + folder.string() + "']", "''"},
            {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    };

    for (const bool sway : {true, false}) {
        SCOPED_TRACE(sway ? "sway" : "weston as GNOME");
        std::unique_ptr<velmo::testkit::HeadlessCompositor> compositor;
        if (sway)
            compositor = std::make_unique<velmo::testkit::HeadlessSway>();
        else
            compositor = std::make_unique<velmo::testkit::HeadlessWeston>();
        if (!compositor->problem().empty()) GTEST_SKIP() << compositor->problem();
        QProcessEnvironment session = env;
        session.insert("WAYLAND_DISPLAY", QString::fromStdString(compositor->display()));
        session.insert("DISPLAY", QString::fromStdString(x.display()));
        session.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        session.insert("XDG_CURRENT_DESKTOP", sway ? "sway" : "GNOME");
        fs::remove(written);

        QProcess app;
        app.setProcessEnvironment(session);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(
            "/usr/bin/unshare",
            {"--mount", "--propagation", "private", "/bin/sh", "-c",
             "/usr/bin/mount -t overlay overlay -o \"lowerdir=/usr/bin,upperdir=$1,workdir=$2\" /usr/bin "
             "|| exit 97; exec \"$3\"",
             "sh", QString::fromStdString(upper.string()), QString::fromStdString(work.string()),
             VELMO_BINARY});
        ASSERT_TRUE(app.waitForStarted(60000));
        ASSERT_TRUE(
            eventually([&] { return app.state() != QProcess::Running || openInTerminal().status == 0; },
                       std::chrono::minutes(5), 200ms))
            << openInTerminal().output;
        if (app.state() != QProcess::Running && app.exitCode() == 97)
            GTEST_SKIP() << "no overlay over /usr/bin";
        ASSERT_EQ(app.state(), QProcess::Running);
        ASSERT_TRUE(eventually([&] { return fs::exists(written); }, std::chrono::minutes(5)));

        // As the program was started (its working folder aside, which the terminal's is not).
        auto launched = variablesIn("/proc/" + std::to_string(app.processId()) + "/environ");
        auto seen = variablesIn(written);
        ASSERT_FALSE(launched.empty());
        EXPECT_EQ(seen["PWD"], folder.string());
        launched.erase("PWD");
        seen.erase("PWD");
        std::vector<std::string> differences;
        for (const auto& [name, value] : seen)
            if (!launched.contains(name) || launched.at(name) != value)
                differences.push_back(name + "=" + value);
        for (const auto& [name, value] : launched)
            if (!seen.contains(name)) differences.push_back("without " + name);
        EXPECT_EQ(differences, std::vector<std::string>{});
        stop(app);
    }
}

// sway here has no tray host: the program runs natively, closing its window tells once how to come
// back (the notice goes to the desktop's notification service), and launching it again brings the
// window back.
TEST_F(WaylandStart, WithoutATrayClosingTheWindowTellsHowToComeBackAndALaunchBringsItBack) {
    velmo::testkit::HeadlessSway sway;
    if (!sway.problem().empty()) GTEST_SKIP() << sway.problem();
    FakeDesktopService notifications(FakeDesktopService::Kind::notifications);
    if (!notifications.problem().empty()) GTEST_SKIP() << notifications.problem();
    ASSERT_TRUE(eventually([&] { return sway.ipcSocket().has_value(); })) << "sway made no IPC socket";
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(sway.display()));
    env.remove("DISPLAY");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(notifications.busAddress()));
    velmo::testkit::markSetupDone(home.path());
    const auto swaymsg = [&](std::vector<std::string> command) {
        command.insert(command.begin(), {"/usr/bin/swaymsg", "-s", *sway.ipcSocket()});
        return runProgram(command);
    };
    const auto shown = [&] {
        const auto out = swaymsg({"-r", "-t", "get_tree"});
        return out.status == 0 && !velmoWindows(nlohmann::json::parse(out.output, nullptr, false)).empty();
    };
    const auto told = [&] {
        return notifications.record().find("summary=Velmo masih jalan ") != std::string::npos;
    };

    auto app = start();
    ASSERT_TRUE(eventually(shown, 60s)) << "no window of the program in sway's tree";
    ASSERT_EQ(swaymsg({"[app_id=\"com.quintel.Velmo\"]", "kill"}).status, 0);
    ASSERT_TRUE(eventually([&] { return !shown(); })) << "the window did not close";
    EXPECT_TRUE(eventually(told, 60s)) << "no notice: " << notifications.record();
    EXPECT_EQ(app->state(), QProcess::Running);

    auto again = start();
    ASSERT_TRUE(again->waitForFinished(60000));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(eventually(shown, 60s)) << "the window did not come back";
    stop(*app);
}
