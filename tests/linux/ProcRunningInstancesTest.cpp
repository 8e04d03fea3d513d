// The another-instance check on the kernel's process table: a table of two real entries, this
// process and a child that runs the same executable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/ProcRunningInstances.h"
#include "testkit/TempDir.h"

using namespace velmo;
using platform::linux_impl::ProcRunningInstances;

namespace {

// Waits for the child to end without reaping it: it stays in the table as a zombie.
bool waitForZombie(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0 && info.si_pid == child;
}

}  // namespace

TEST(ProcRunningInstances, ACopyOfTheSameExecutableCountsUntilItHasEnded) {
    testkit::TempDir table;
    const pid_t self = ::getpid();
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(self), table / std::to_string(self));
    const ProcRunningInstances instances(table.path(), self);
    EXPECT_FALSE(instances.isAnotherInstanceRunning());  // only this process

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        ::close(gate[1]);
        [[maybe_unused]] auto got = ::read(gate[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(gate[0]);
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(child),
                                              table / std::to_string(child));
    EXPECT_TRUE(instances.isAnotherInstanceRunning());

    // Ended but not yet reaped: a zombie is no instance.
    ::close(gate[1]);
    ASSERT_TRUE(waitForZombie(child));
    EXPECT_FALSE(instances.isAnotherInstanceRunning());
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(instances.isAnotherInstanceRunning());
}

TEST(ProcRunningInstances, OtherExecutablesAndUnreadableEntriesAreNoInstances) {
    testkit::TempDir table;
    const pid_t self = ::getpid();
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(self), table / std::to_string(self));
    // Another program (the session's first process, whose executable may not be readable), an entry
    // that is not a process, and a process folder without an executable.
    std::filesystem::create_directory_symlink("/proc/1", table / "1");
    std::filesystem::create_directory(table / "self-like");
    std::filesystem::create_directory(table / "4242");
    std::ofstream(table / "4242" / "stat") << "4242 (velmo) S 1";
    EXPECT_FALSE(ProcRunningInstances(table.path(), self).isAnotherInstanceRunning());
    // Without its own entry the check finds nothing to compare with.
    EXPECT_FALSE(ProcRunningInstances(table.path(), 999999).isAnotherInstanceRunning());
}
