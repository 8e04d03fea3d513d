// Watching a file through inotify on its folder, with real files in a temporary folder.
#include <gtest/gtest.h>

#include <functional>

#include "QtTestApp.h"
#include "platform/linux/InotifyFileWatcher.h"
#include "testkit/TempDir.h"

namespace fs = std::filesystem;
using velmo::linux_tests::spinUntil;
using velmo::platform::FileWatch;
using velmo::platform::linux_impl::InotifyFileWatcher;
using velmo::testkit::writeFile;

namespace {

struct InotifyFileWatcherTest : ::testing::Test {
    QCoreApplication& qt = velmo::linux_tests::app();  // before the watcher: it reads on Qt's loop
    velmo::testkit::TempDir home;
    InotifyFileWatcher watcher;
    int sentinelCalls = 0;
    std::unique_ptr<FileWatch> sentinelWatch =
        watcher.watchFile(home / "sentinel", [this] { ++sentinelCalls; });

    // Makes the change, then writes the sentinel and waits until its watch heard of it: the watcher
    // reads one queue in order, so by then every call the change causes has been made.
    void settle(const std::function<void()>& change) {
        const int before = sentinelCalls;
        change();
        writeFile(home / "sentinel", "x");
        ASSERT_TRUE(spinUntil([&] { return sentinelCalls > before; }));
    }
};

}  // namespace

TEST_F(InotifyFileWatcherTest, WritesReplacementsAndRemovalsOfTheFileTellOthersInItsFolderDoNot) {
    ASSERT_TRUE(sentinelWatch);
    const fs::path folder = home / "velmo";
    fs::create_directory(folder);
    const fs::path file = folder / "suite.plist";
    int calls = 0;
    const auto watch = watcher.watchFile(file, [&] { ++calls; });
    ASSERT_TRUE(watch);

    const struct {
        const char* name;
        std::function<void()> change;
        bool tells;
    } cases[] = {
        {"written and closed", [&] { writeFile(file, "a"); }, true},
        {"another file of the folder written", [&] { writeFile(folder / "suite.plist.lock"); }, false},
        {"replaced by a rename, as the store writes it",
         [&] {
             writeFile(folder / "suite.plist.tmp", "b");
             fs::rename(folder / "suite.plist.tmp", file);
         },
         true},
        {"renamed away", [&] { fs::rename(file, folder / "old.plist"); }, true},
        {"another file renamed in the folder", [&] { fs::rename(folder / "old.plist", folder / "older"); },
         false},
        {"created again", [&] { writeFile(file, "c"); }, true},
        {"a file of its name in another folder", [&] { writeFile(home / "suite.plist", "d"); }, false},
        {"removed", [&] { fs::remove(file); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = calls;
        settle(c.change);
        if (c.tells)
            EXPECT_GT(calls, before);
        else
            EXPECT_EQ(calls, before);
    }
}

TEST_F(InotifyFileWatcherTest, AFolderThatIsNotThereYetIsWaitedForAndOneRemovedIsFoundAgain) {
    const fs::path file = home / "config" / "velmo" / "suite.plist";
    int calls = 0;
    const auto watch = watcher.watchFile(file, [&] { ++calls; });
    ASSERT_TRUE(watch);

    const auto expectTold = [&](const std::function<void()>& change) {
        const int before = calls;
        settle(change);
        EXPECT_GT(calls, before);
    };
    // The folders and the file at once, before the watcher could look inside.
    expectTold([&] {
        fs::create_directories(file.parent_path());
        writeFile(file, "a");
    });
    expectTold([&] { writeFile(file, "b"); });
    // The folder goes and comes back: the watch follows the path, not the old folder.
    expectTold([&] { fs::remove_all(home / "config"); });
    expectTold([&] {
        fs::create_directories(file.parent_path());
        writeFile(file, "c");
    });
    expectTold([&] { writeFile(file, "d"); });
    // The file's folder renamed away is no longer its place.
    fs::rename(file.parent_path(), home / "config" / "moved");
    settle([] {});
    const int before = calls;
    settle([&] { writeFile(home / "config" / "moved" / "suite.plist", "e"); });
    EXPECT_EQ(calls, before);
    expectTold([&] { writeFile(file, "f"); });
}

TEST_F(InotifyFileWatcherTest, AnEndedWatchHearsNothingAndACallMayEndItsOwnWatch) {
    const fs::path file = home / "suite.plist";
    int first = 0;
    int second = 0;
    auto firstWatch = watcher.watchFile(file, [&] { ++first; });
    std::unique_ptr<FileWatch> secondWatch = watcher.watchFile(file, [&] {
        ++second;
        secondWatch.reset();
    });
    ASSERT_TRUE(firstWatch && secondWatch);
    settle([&] { writeFile(file, "a"); });
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(secondWatch);
    EXPECT_GE(first, 1);

    const int seen = first;
    firstWatch.reset();
    settle([&] { writeFile(file, "b"); });
    EXPECT_EQ(first, seen);
    EXPECT_EQ(second, 1);

    // Only absolute paths name one file whatever the working folder.
    EXPECT_FALSE(watcher.watchFile("relative/suite.plist", [] {}));
}
