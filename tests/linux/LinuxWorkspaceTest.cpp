#include "platform/linux/LinuxWorkspace.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using velmo::platform::RunningApplication;
using velmo::platform::linux_impl::LinuxWorkspace;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

TEST(LinuxWorkspace, ListsThisProcessByItsExecutableWithoutABundleIdentifier) {
    const auto applications = LinuxWorkspace().runningApplications();
    const auto self = std::find_if(applications.begin(), applications.end(),
                                   [](const auto& a) { return a.processIdentifier == ::getpid(); });
    ASSERT_NE(self, applications.end());
    EXPECT_EQ(self->localizedName, fs::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(self->bundleIdentifier, std::nullopt);
}

TEST(LinuxWorkspace, ReadsNamesFromTheExecutableElseTheCommandName) {
    TempDir proc;
    fs::create_directories(proc / "812");
    fs::create_symlink("/opt/editor/bin/Editor (deleted)", proc / "812/exe");
    writeFile(proc / "77/comm", "kworker-ish\n");  // no readable executable link
    fs::create_directories(proc / "9");           // ended meanwhile: neither
    fs::create_directories(proc / "self");
    writeFile(proc / "uptime", "1.0 2.0\n");

    // Without a window manager's view of their windows, no process has a user interface.
    std::vector<RunningApplication> expected = {{std::nullopt, "kworker-ish", 77},
                                                {std::nullopt, "Editor", 812}};
    for (auto& application : expected)
        application.activationPolicy = velmo::platform::ActivationPolicy::prohibited;
    const LinuxWorkspace workspace(proc.path());
    EXPECT_EQ(workspace.runningApplications(), expected);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

TEST(LinuxWorkspace, KnowsNoApplicationByBundleIdentifier) {
    EXPECT_FALSE(LinuxWorkspace().isApplicationInstalled("com.google.Chrome"));
    EXPECT_FALSE(LinuxWorkspace().isApplicationInstalled(""));
}
