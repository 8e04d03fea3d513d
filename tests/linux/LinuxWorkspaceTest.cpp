/*
 * Tests how LinuxWorkspace lists processes from a proc folder, how it answers questions about
 * installed and running Flatpaks, and how those answers steer a clean-up scan. The scan test joins
 * real parts: files in a temporary home, a lock that marks one sandbox as running, the workspace
 * on top of the installed applications, and the service that plans with it. The plan arrives
 * through a callback, so the test has to run the main loop until it is there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "cleanup/CleanupService.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/XdgInstalledApplications.h"
#include "platform/sim/SimInstalledApplications.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessTable.h"
#include "support/UniqueFd.h"
#include "testkit/InstalledSystem.h"
#include "testkit/TempDir.h"

using velmo::platform::InstalledApplications;
using velmo::platform::RunningApplication;
using velmo::platform::linux_impl::LinuxWorkspace;
using velmo::platform::linux_impl::XdgInstalledApplications;
using velmo::platform::sim::SimInstalledApplications;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

TEST(LinuxWorkspace, ListsThisProcessByItsExecutableWithoutABundleIdentifier) {
    const auto applications = LinuxWorkspace().runningApplications();
    const auto self = std::find_if(applications.begin(), applications.end(),
                                   [](const auto& a) { return a.processIdentifier == ::getpid(); });
    ASSERT_NE(self, applications.end());
    // The expected name comes from the same kind of link in /proc, so the test holds whatever its
    // binary is called.
    EXPECT_EQ(self->localizedName, fs::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(self->bundleIdentifier, std::nullopt);
}

TEST(LinuxWorkspace, ReadsNamesFromTheExecutableElseTheCommandName) {
    TempDir proc;
    fs::create_directories(proc / "812");
    // Linux appends " (deleted)" to the link's target once the executable has been removed, for
    // example by an update. The name must still come out as Editor. A dangling link is enough,
    // since the name is in the link's text.
    fs::create_symlink("/opt/editor/bin/Editor (deleted)", proc / "812/exe");
    writeFile(proc / "77/comm", "kworker-ish\n");  // no readable executable link
    fs::create_directories(proc / "9");           // ended meanwhile: neither
    // Entries whose names are not numbers are no processes and must not be listed.
    fs::create_directories(proc / "self");
    writeFile(proc / "uptime", "1.0 2.0\n");

    // Without a window manager's view of their windows, no process has a user interface.
    std::vector<RunningApplication> expected = {{std::nullopt, "kworker-ish", 77},
                                                {std::nullopt, "Editor", 812}};
    for (auto& application : expected)
        application.activationPolicy = velmo::platform::ActivationPolicy::prohibited;
    const LinuxWorkspace workspace(proc.path());
    // The comparison includes the order, 77 before 812, and the absence of 9, which has neither a
    // link nor a command name.
    EXPECT_EQ(workspace.runningApplications(), expected);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

TEST(LinuxWorkspace, AnApplicationIsInstalledAndAFlatpakRunsAsTheInstalledApplicationsTell) {
    auto installed = std::make_shared<SimInstalledApplications>();
    InstalledApplications::Application flatpak;
    flatpak.kind = InstalledApplications::Application::Kind::flatpak;
    flatpak.identifier = "org.mozilla.firefox";
    // The installed and the running list name different applications, so each answer below shows
    // which list it was drawn from.
    installed->setApplications({flatpak});
    installed->setRunningFlatpaks({"org.example.Running"});
    const LinuxWorkspace workspace("/proc", nullptr, installed);
    EXPECT_TRUE(workspace.isApplicationInstalled("org.mozilla.firefox"));
    EXPECT_FALSE(workspace.isApplicationInstalled("com.google.Chrome"));
    EXPECT_EQ(workspace.runningBundleIdentifiers(), std::set<std::string>{"org.example.Running"});
    // Without them nothing is installed and no Flatpak runs.
    EXPECT_FALSE(LinuxWorkspace().isApplicationInstalled("org.mozilla.firefox"));
    EXPECT_TRUE(LinuxWorkspace().runningBundleIdentifiers().empty());
}

// The clean-up scan of the Flatpaks' sandboxes on a real home, with the real installed applications:
// a running sandbox's cache is left alone, an installed one's is its application's, and only an
// uninstalled one's is a leftover.
TEST(LinuxWorkspace, TheCleanUpScanLeavesARunningFlatpaksCacheAlone) {
    TempDir dir;
    const fs::path home = dir / "home";
    const velmo::testkit::InstalledSystem system(home, dir / "root");
    // One Flatpak is installed for the user and one for the system, so both places have to be
    // searched. org.example.Gone is in neither, which makes its cache a leftover.
    system.flatpak(system.userFlatpaks(), "org.example.Running", "Running");
    system.flatpak(system.systemFlatpaks(), "org.example.Idle", "Idle");
    // 24 * 40 hours are 40 days, enough for the scan to treat a leftover as old.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
    const auto file = [&](const std::string& path, bool isOld) {
        writeFile(home / path, std::string(5000, 'x'));
        if (isOld) velmo::testkit::setModified(home / path, old);
        return home / path;
    };
    // Both files of the running sandbox are old, so their age cannot be the reason that they are
    // spared.
    const fs::path runningTemporary = file(".var/app/org.example.Running/cache/tmp/upload.part", true);
    const fs::path runningCache = file(".var/app/org.example.Running/cache/fontconfig/a.cache-8", true);
    const fs::path idleNew = file(".var/app/org.example.Idle/cache/thumbnails/b.png", false);
    const fs::path goneOld = file(".var/app/org.example.Gone/cache/c.bin", true);
    const fs::path goneNew = file(".var/app/org.example.Gone/cache/d.bin", false);
    // The running sandbox holds its instance, as bubblewrap's --lock-file does.
    writeFile(system.runtime() / ".flatpak/1234/info", "[Application]\nname=org.example.Running\n");
    writeFile(system.runtime() / ".flatpak/1234/.ref");
    // The descriptor has to stay open until the scan is over: closing it would drop the lock, and
    // with it the sign that the sandbox is running.
    const velmo::support::UniqueFd held(
        ::open((system.runtime() / ".flatpak/1234/.ref").c_str(), O_RDONLY | O_CLOEXEC));
    // The braces set l_start and l_len to 0, and a length of 0 covers the whole file. A read lock
    // suits the descriptor, which is open for reading only.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held.get(), F_SETLK, &lock), 0);

    const auto installed = std::make_shared<XdgInstalledApplications>(system.places());
    // Processes are read from the made-up root, so programs running on this machine do not enter
    // the list.
    const auto workspace = std::make_shared<LinuxWorkspace>(system.root / "proc", nullptr, installed);
    auto loop = std::make_shared<velmo::platform::sim::SimMainLoop>();
    const auto locations = velmo::platform::Locations::fromMap({{"HOME", home.string()}});
    velmo::cleanup::CleanupService::Options options;
    // With both lists empty the scan is given no place to look for tools, so the plan does not
    // depend on what this machine has installed.
    options.tools.searchFolders.clear();
    options.tools.brewExecutables.clear();
    options.tools.environment =
        velmo::cleanup::CleanupProcessEnvironment::Environment{{"PATH", "/usr/bin:/bin"}};
    velmo::cleanup::CleanupService service(
        locations, [] { return std::chrono::system_clock::now(); },
        std::make_shared<velmo::cleanup::OptimizerLog>(locations), workspace, loop,
        std::make_shared<velmo::platform::linux_impl::PosixProcessLauncher>(),
        std::make_shared<velmo::platform::sim::SimProcessTable>(), options);
    std::optional<velmo::cleanup::CleanupPlan> plan;
    service.scan(
        nullptr, [](double, const std::string&) {},
        [&](velmo::cleanup::CleanupPlan found) { plan = std::move(found); });
    // The optional stays empty until the scan has delivered its plan. Stopping here after 60 s
    // also guards the lines below, which dereference it.
    ASSERT_TRUE(loop->runUntil([&] { return plan.has_value(); }, std::chrono::seconds(60)));

    // Looking up single paths in a set leaves room for other entries in the plan; only the five
    // files made above are judged.
    std::set<fs::path> planned;
    for (const auto& found : plan->files) planned.insert(fs::path(found.url()));
    EXPECT_FALSE(planned.contains(runningTemporary));
    EXPECT_FALSE(planned.contains(runningCache));
    EXPECT_TRUE(planned.contains(idleNew));  // its application's cache, whatever its age
    EXPECT_TRUE(planned.contains(goneOld));
    EXPECT_FALSE(planned.contains(goneNew));  // a leftover only once it is old
}
