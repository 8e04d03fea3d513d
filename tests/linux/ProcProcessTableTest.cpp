/*
 * Checks which of the asked-for names ProcProcessTable finds among the running processes. Two
 * tests give it a made-up process folder in a temporary directory, where each process has a comm
 * and a cmdline file; the last one reads the system's own table and starts a real child under a
 * long name.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/linux/ProcProcessTable.h"
#include "testkit/TempDir.h"

using velmo::platform::linux_impl::ProcProcessTable;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

extern char** environ;

TEST(ProcProcessTable, MatchesTheCommandNameOrTheFirstArgumentsFileNameExactly) {
    testkit::TempDir proc;
    // Writes one process in the kernel's layout: comm ends in a newline, which must not count as
    // part of the name, and cmdline holds arguments that each end in a zero byte.
    auto process = [&](const std::string& pid, const std::string& comm, const std::string& cmdline) {
        testkit::writeFile(proc / pid / "comm", comm);
        testkit::writeFile(proc / pid / "cmdline", cmdline);
    };
    using namespace std::string_literals;
    // A login shell answers to both names: bash from comm and -bash from its first argument. The s
    // suffix keeps the zero bytes in the string.
    process("1", "bash\n", "-bash\0"s);
    // The kernel cut the command name; only the first argument holds the whole name.
    process("22", "com.docker.back\n", "/Applications/Docker.app/Contents/MacOS/com.docker.backend\0--x\0"s);
    process("333", "python3\n", "/usr/bin/python3\0-m\0pip\0"s);
    // With an empty cmdline only comm is left, and its slash must not be taken for a path
    // separator.
    process("4444", "kworker/0:1\n", "");
    process("self", "zig\n", "zig\0"s);  // not a process folder
    const ProcProcessTable table(proc.path());
    // What is missing matters as much: python is only the start of python3, pip is a later
    // argument, Docker is just part of a folder name, and zig belongs to a folder without a
    // numeric name.
    EXPECT_EQ(table.runningNames({"bash", "com.docker.backend", "python3", "python", "pip", "zig",
                                  "kworker/0:1", "-bash", "Docker"}),
              (std::set<std::string>{"bash", "com.docker.backend", "python3", "kworker/0:1", "-bash"}));
    EXPECT_EQ(table.runningNames({}), std::set<std::string>{});
    // A table that cannot be read gives no answer at all, which differs from the empty set for a
    // table without matches.
    EXPECT_EQ(ProcProcessTable(proc / "missing").runningNames({"bash"}), std::nullopt);
}

TEST(ProcProcessTable, NamesOnlyTheUsersOwnProcesses) {
    // Another user's node or python3 (a service, another login) holds none of this user's caches.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a process folder to another user";
    testkit::TempDir proc;
    using namespace std::string_literals;
    for (const auto& [pid, comm] : {std::pair{"10", "node"}, {"11", "python3"}, {"12", "code"}}) {
        testkit::writeFile(proc / pid / "comm", std::string(comm) + "\n");
        testkit::writeFile(proc / pid / "cmdline", std::string("/usr/bin/") + comm + "\0"s);
    }
    // Only the folders change hands, not the files in them, so the folder's owner is what decides.
    // That leaves code as the one process of this user.
    for (const char* other : {"10", "11"}) ASSERT_EQ(::chown((proc / other).c_str(), 65534, 65534), 0);
    const ProcProcessTable table(proc.path());
    EXPECT_EQ(table.runningNames({"node", "python3", "code"}), std::set<std::string>{"code"});
}

TEST(ProcProcessTable, FindsARunningProcessWhoseNameIsLongerThanTheKernelKeeps) {
    testkit::TempDir dir;
    const fs::path sleeper = dir / "velmo-probe-sleeper-with-a-long-name";
    fs::copy_file("/bin/sleep", sleeper);
    fs::permissions(sleeper, fs::perms::owner_all);
    // The kernel keeps 15 characters of a command name, here velmo-probe-sle; the full name can
    // only come from the first argument. velmo-probe is a mere prefix and must not be found.
    const std::set<std::string> names{"velmo-probe-sleeper-with-a-long-name", "velmo-probe-sle",
                                      "velmo-probe"};
    const ProcProcessTable table;
    // Asked before the start, so that a later match can only come from the child.
    EXPECT_EQ(table.runningNames(names), std::set<std::string>{});

    std::string program = sleeper.string();
    std::string seconds = "60";
    // posix_spawn takes pointers to writable characters, hence the two named strings, which must
    // outlive the call.
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The child shows its own names once it has replaced the copy of this process.
    const std::set<std::string> expected{"velmo-probe-sleeper-with-a-long-name", "velmo-probe-sle"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::set<std::string>> running;
    // Asks again until both names show. The deadline turns a name that never appears into a failed
    // comparison instead of an endless loop.
    do {
        running = table.runningNames(names);
    } while (running != expected && std::chrono::steady_clock::now() < deadline);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(running, expected);
}
