// Starts the real program on a temporary home and checks that it comes up, serves a second launch
// and ends cleanly when asked to.
#include "testkit/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct SmokeTest : ::testing::Test {
    velmo::testkit::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        fs::create_directories(home / "run");
        ::chmod((home / "run").c_str(), 0700);
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(name);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    fs::path socket() const { return home / "run/com.quintel.Velmo.instance"; }

    std::unique_ptr<QProcess> start(QStringList args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VELMO_BINARY, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Polls a condition of the file system with a real-time limit; the program runs on its own. The
    // short wait between polls leaves the processor to the program, which is slow under the sanitizers.
    static bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

}  // namespace

TEST_F(SmokeTest, StartsServesASecondLaunchAndQuitsCleanlyOnTerm) {
    auto app = start();
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()); })) << "the program never came up";
    EXPECT_EQ(fs::status(socket().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A second launch hands over to the running instance and ends at once.
    auto second = start({"--velmo-finder-action"});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(app->state(), QProcess::Running);

    app->terminate();  // SIGTERM
    ASSERT_TRUE(app->waitForFinished(20000));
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
    ASSERT_TRUE(app->waitForFinished(20000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(SmokeTest, LeavesEverySettingInTheOwnerOnlyStandardDomain) {
    const fs::path domain = home / ".config/velmo/com.quintel.Velmo.plist";
    auto app = start();
    // The settings store writes every key as the runtime is built.
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()) && fs::exists(domain); }));
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(20000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velmo::testkit::modeOf(domain), 0600u);
    std::ifstream in(domain, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("bplist", 0) == 0) {
        QProcess convert;
        convert.start("/usr/bin/plistutil", {"-i", QString::fromStdString(domain.string()), "-f", "xml"});
        ASSERT_TRUE(convert.waitForFinished(10000));
        text = convert.readAllStandardOutput().toStdString();
    }
    for (const char* key : {"cleaningMode.autoExitMinutes", "app.launchAtLogin", "app.runInBackground",
                            "app.showMenuBarIcon", "app.hideDockIconOnWindowClose", "tweaks.restoreFinderBackspace",
                            "tweaks.restoreFinderCutPaste", "tweaks.restoreFinderOpenWithReturn",
                            "tweaks.restoreFineMediaControls", "tweaks.restoreSmoothScrolling",
                            "tweaks.restoreReverseScroll", "updates.automatic", "clipboard.history.enabled",
                            "shortcuts.assignments"})
        EXPECT_NE(text.find("<key>" + std::string(key) + "</key>"), std::string::npos) << key;
}
