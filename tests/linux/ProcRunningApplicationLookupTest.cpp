/*
 * Looks up single processes by id through ProcRunningApplicationLookup: first the test's own
 * process in the system's table, then made-up entries in a temporary folder. The name comes from
 * the target of the exe link, or from comm where there is no such link.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/ProcRunningApplicationLookup.h"
#include "testkit/TempDir.h"

using velmo::platform::RunningApplication;
using velmo::platform::linux_impl::ProcRunningApplicationLookup;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

TEST(ProcRunningApplicationLookup, FindsThisProcessByItsExecutableWithoutABundleIdentifier) {
    const auto self = ProcRunningApplicationLookup().runningApplication(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->localizedName, fs::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(self->bundleIdentifier, std::nullopt);
    EXPECT_EQ(self->processIdentifier, ::getpid());
}

TEST(ProcRunningApplicationLookup, NamesAProcessAfterItsExecutableElseItsCommandAndFindsNoOtherOne) {
    TempDir proc;
    fs::create_directories(proc / "812");
    // The link dangles, which is fine as only its text is needed. The kernel adds the suffix once
    // an executable has been removed, and the name must come back without it.
    fs::create_symlink("/opt/driver/bin/mouse-daemon (deleted)", proc / "812/exe");
    writeFile(proc / "77/comm", "logid\n");  // another user's: no readable executable link
    fs::create_directories(proc / "9");      // ended meanwhile
    const ProcRunningApplicationLookup lookup(proc.path());
    EXPECT_EQ(lookup.runningApplication(812), (RunningApplication{std::nullopt, "mouse-daemon", 812}));
    EXPECT_EQ(lookup.runningApplication(77), (RunningApplication{std::nullopt, "logid", 77}));
    // 9 has a folder with nothing in it, 4242 has no folder, and 0 and -1 are no ids of a single
    // process.
    for (const int pid : {9, 4242, 0, -1}) EXPECT_EQ(lookup.runningApplication(pid), std::nullopt) << pid;
}
