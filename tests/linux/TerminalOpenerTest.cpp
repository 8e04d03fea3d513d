/*
 * Starts WorkspaceTerminalOpener on small shell scripts that play the terminal, run as real
 * processes. A test writes a script with terminal() and passes its path to open() or failureOf().
 * The script reports through the file named in OUT, and a failure shows as the text of the thrown
 * exception.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "platform/linux/PosixProcessLauncher.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testkit::readText;
using testkit::TempDir;
using testkit::writeFile;

class TerminalOpenerTest : public ::testing::Test {
protected:
    // A terminal made of a script: it notes its working folder and argument count, then acts.
    std::string terminal(const std::string& name, const std::string& body) {
        const fs::path script = dir / "bin" / name;
        writeFile(script, "#!/bin/sh\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    void open(const std::string& terminalPath, const fs::path& folder) {
        WorkspaceTerminalOpener(std::make_shared<platform::linux_impl::PosixProcessLauncher>(),
                                {{"OUT", (dir / "out").string()}, {"PATH", "/usr/bin:/bin"}}, {terminalPath})
            .open(folder);
    }

    // An empty text means open() returned normally, so expecting "" is expecting success.
    std::string failureOf(const std::string& terminalPath, const fs::path& folder) {
        try {
            open(terminalPath, folder);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    TempDir dir;
    // Leaves two lines: the physical working folder, symlinks resolved, then the argument count.
    // Started without arguments in /tmp/x, it writes /tmp/x and 0.
    const std::string notes = "/bin/pwd -P > \"$OUT\"; echo \"$#\" >> \"$OUT\"";
};

TEST_F(TerminalOpenerTest, TheFolderIsOnlyTheWorkingFolderWhateverItsName) {
    const auto script = terminal("term", notes);
    for (const std::string name : {"with space", "quote ' and \" marks", "$(touch injected)", "line\nfeed"}) {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        fs::remove(dir / "out");
        open(script, folder);
        EXPECT_EQ(readText(dir / "out"), folder.string() + "\n0\n") << name;
    }
    // Had a shell expanded the name, touch would have left its file in that shell's working
    // folder: the places checked are the temporary directory and the opened folder.
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(dir / "$(touch injected)" / "injected"));
}

TEST_F(TerminalOpenerTest, ATerminalStillRunningHasOpened) {
    // exec turns the shell into sleep, so the launched process itself lives on for three seconds.
    EXPECT_EQ(failureOf(terminal("slow", notes + "; exec sleep 3"), dir.path()), "");
    EXPECT_EQ(readText(dir / "out"), dir.path().string() + "\n0\n");
}

TEST_F(TerminalOpenerTest, SaysWhyItDidNotOpen) {
    const auto good = terminal("term", "exit 0");
    fs::create_directory(dir / "gone");
    fs::remove(dir / "gone");
    EXPECT_EQ(failureOf(good, dir / "gone"), "Folder buat Terminal udah nggak ada.");
    EXPECT_EQ(failureOf((dir / "bin" / "absent").string(), dir.path()), "Aplikasi Terminal nggak ketemu.");
    EXPECT_EQ(failureOf(terminal("failing", "exit 3"), dir.path()),
              "Foldernya belum bisa dibuka di Terminal.");
    // $$ is the script's own process ID: it dies by a signal, without an exit status.
    EXPECT_EQ(failureOf(terminal("killed", "kill -9 $$"), dir.path()),
              "Foldernya belum bisa dibuka di Terminal.");

    // An interpreter that is not there: the start itself fails, and its error passes through.
    const auto broken = dir / "bin" / "broken";
    // The script exists and is executable, so only the kernel's attempt to run it finds the
    // interpreter missing and reports ENOENT.
    writeFile(broken, "#!/nonexistent/interpreter\n");
    fs::permissions(broken, fs::perms::owner_all);
    try {
        open(broken.string(), dir.path());
        ADD_FAILURE() << "the start failed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace velmo
