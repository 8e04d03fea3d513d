// The update hand-off as it runs for a user: a stand-in for the running program writes the relaunch
// marker, hands a signed package to the installer (its test build) through the package opener and
// starts the relaunch monitor; the user answers the installer's question (titled "Velmo", as every
// alert of the bundle) with Return or Escape (xdotool on a private X server with openbox).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "testkit/ChildProcess.h"
#include "testkit/Eventually.h"
#include "testkit/StartSignal.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "updater/UpdatePackageFactory.h"
#include "updater/UpdateReceipt.h"

namespace fs = std::filesystem;
using velmo::test::namesIn;
using namespace std::chrono_literals;
using velmo::test::PackageEntry;
using velmo::test::UpdatePackageFactory;
using velmo::testkit::ChildProcess;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

namespace {

const std::string kApp = "Payload/Applications/Velmo.app/";

using velmo::testkit::eventually;

// Whether the process runs (a zombie has ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The processes running the program whose environment has this HOME.
std::vector<pid_t> processesOf(const std::string& program, const fs::path& home) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) != program) continue;
        const std::string environment = readText(entry.path() / "environ");
        if (environment.find(std::string("HOME=") + home.string() + '\0') == std::string::npos) continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

class UpdateHandOffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { factory = new UpdatePackageFactory(VELMO_HANDOFF_KEY); }
    static void TearDownTestSuite() {
        delete factory;
        factory = nullptr;
    }

    void SetUp() override {
        if (!xvfb.problem().empty()) GTEST_SKIP() << xvfb.problem();
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        environment = {
            {"HOME", home.path().string()},
            {"DISPLAY", xvfb.display()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"QT_QPA_PLATFORM", "xcb"},
        };
        // The installed 1.3.0.
        writeFile(bundle() / "Contents/Info.plist",
                  UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.3.0"));
        writeFile(bundle() / "Contents/bin/velmo", "#!/bin/sh\nexit 0\n");
        // The verified 1.4.0 in the update cache; its program leaves a marker with its arguments, moved
        // into place whole so that the test never reads it half written.
        auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
        entries.push_back(PackageEntry{.name = kApp + "Contents/bin/velmo",
                                       .data = "#!/bin/sh\necho \"started $#\" > \"$HOME/relaunched.part\"\n"
                                               "mv \"$HOME/relaunched.part\" \"$HOME/relaunched\"\n",
                                       .mode = 0755});
        fs::create_directories(package().parent_path());
        factory->build(package(), entries);
    }

    void TearDown() override {
        for (const pid_t pid : processesOf(VELMO_UPDATE_MONITOR, home.path())) ::kill(pid, SIGKILL);
        for (const pid_t pid : processesOf(VELMO_TEST_INSTALLER, home.path())) ::kill(pid, SIGKILL);
    }

    fs::path bundle() const { return home / "Applications/Velmo.app"; }
    fs::path receipt() const {
        return home / ".local/share/com.quintel.Velmo/Receipts/com.quintel.Velmo.direct.pkg";
    }
    fs::path package() const { return home / ".cache/com.quintel.Velmo/Updates/Velmo-v1.4.0-direct.pkg"; }

    ChildProcess startStandIn(const std::map<std::string, std::string>& more = {}) {
        ChildProcess::Options options;
        options.arguments = {VELMO_HANDOFF_STANDIN, VELMO_TEST_INSTALLER, VELMO_UPDATE_MONITOR,
                             package().string(), "1.4.0"};
        options.environment = environment;
        options.environment.insert(more.begin(), more.end());
        options.log = logs / "standin.log";
        options.lineDescriptor = 1;
        options.stopSignal = SIGKILL;
        return ChildProcess(std::move(options));
    }

    // Runs xdotool on the private display; its exit status.
    int xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        std::vector<std::string> command = {"/usr/bin/timeout", "20", "/usr/bin/xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.arguments = command;
        options.environment = {{"DISPLAY", xvfb.display()}};
        options.log = logs / "xdotool.log";
        ChildProcess child(std::move(options));
        const int status = child.waitForExit(30s);
        if (output) *output = child.logText();
        return status;
    }

    // Finds the installer's window, brings it to the front and presses the key in it.
    void answer(const std::string& key) {
        std::string found;
        ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Velmo Installer$"}, &found), 0)
            << found;
        const std::string window = found.substr(0, found.find('\n'));
        ASSERT_EQ(xdotool({"windowactivate", "--sync", window}), 0);
        ASSERT_EQ(xdotool({"key", "--clearmodifiers", key}), 0);
    }

    static UpdatePackageFactory* factory;
    velmo::testkit::XvfbServer xvfb{velmo::testkit::XvfbServer::Options{.windowManager = true}};
    TempDir home;
    TempDir logs;
    std::map<std::string, std::string> environment;
};

UpdatePackageFactory* UpdateHandOffTest::factory = nullptr;

TEST_F(UpdateHandOffTest, ReturnInstallsEndsTheOldInstanceAndTheMonitorOpensTheNewOne) {
    auto standIn = startStandIn();
    ASSERT_EQ(standIn.readLineWithin(30s), "opened") << readText(logs / "standin.log");
    answer("Return");

    // The old instance gets TERM and ends by itself.
    EXPECT_EQ(standIn.waitForExit(40s), 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(home / "relaunched"); }))
        << "the new program never opened";
    EXPECT_EQ(readText(home / "relaunched"), "started 0\n");
    EXPECT_EQ(readText(bundle() / "Contents/Info.plist"),
              UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.4.0"));
    EXPECT_EQ(velmo::UpdateReceipt::field(readText(receipt()), "version"), "1.4.0");
    EXPECT_EQ(namesIn(home / "Applications"), std::set<std::string>{"Velmo.app"});
    EXPECT_TRUE(eventually([&] { return processesOf(VELMO_UPDATE_MONITOR, home.path()).empty(); }));
    EXPECT_TRUE(eventually([&] { return processesOf(VELMO_TEST_INSTALLER, home.path()).empty(); }));
}

TEST_F(UpdateHandOffTest, EscapeLeavesEverythingAsItWas) {
    const std::string before = readText(bundle() / "Contents/Info.plist");
    auto standIn = startStandIn();
    ASSERT_EQ(standIn.readLineWithin(30s), "opened") << readText(logs / "standin.log");
    answer("Escape");

    EXPECT_TRUE(eventually([&] { return processesOf(VELMO_TEST_INSTALLER, home.path()).empty(); }))
        << "the installer did not end";
    EXPECT_TRUE(alive(standIn.pid()));
    EXPECT_EQ(readText(bundle() / "Contents/Info.plist"), before);
    EXPECT_FALSE(fs::exists(receipt()));
    EXPECT_FALSE(fs::exists(home / "relaunched"));
    EXPECT_EQ(namesIn(home / "Applications"), std::set<std::string>{"Velmo.app"});
    EXPECT_TRUE(fs::exists(package()));
}

// The receipt cannot be written once the old instance has ended: nothing installed changes and the
// ended program is started again, as the user had it.
TEST_F(UpdateHandOffTest, AnInstallThatFailsAfterEndingTheOldInstanceStartsItAgain) {
    const std::string before = readText(bundle() / "Contents/Info.plist");
    velmo::testkit::StartSignal restarted;
    auto standIn = startStandIn({{"VELMO_STANDIN_BLOCK_RECEIPT", receipt().string()},
                                 {"VELMO_STANDIN_RESTARTED", restarted.path().string()}});
    ASSERT_EQ(standIn.readLineWithin(30s), "opened") << readText(logs / "standin.log");
    answer("Return");

    EXPECT_EQ(standIn.waitForExit(40s), 0);
    EXPECT_EQ(restarted.wait(40s), std::optional<std::string>("restarted"))
        << "the ended program was not started again";
    EXPECT_EQ(readText(bundle() / "Contents/Info.plist"), before);
    EXPECT_EQ(namesIn(receipt()), std::set<std::string>{"in the way"});
    EXPECT_FALSE(fs::exists(home / "relaunched"));
}

}  // namespace
