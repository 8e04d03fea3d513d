/*
 * Drives the clipboard history service against a simulated pasteboard and a virtual clock, with a
 * store that records what it is asked to do. A copy reaches the service through an announcement or
 * through the 0.8 s poll, becomes an entry at the top of the list, and is then saved. The tests
 * follow that path from switching on to restoring an entry, including the limits on age, count and
 * files. Most use a store that loads at once; two hold the load back on a worker to check the
 * order of store calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryEntry;
using velmo::ClipboardHistoryKind;
using velmo::ClipboardHistoryLoad;
using velmo::ClipboardHistoryService;
using velmo::support::ReferenceDate;
using velmo::testkit::TempDir;

namespace {

// Remembers every saved list and hands out a prepared one.
struct RecordingStore : velmo::ClipboardHistoryStoring {
    // What load() hands out. Saving does not change it, so a second service built on the same
    // store starts from this list again, not from what the first one saved.
    std::vector<ClipboardHistoryEntry> stored;
    std::vector<std::vector<ClipboardHistoryEntry>> saves;
    // Atomic because with a store that may block the deletion runs on a worker while the test's
    // main thread polls this count.
    std::atomic<int> deletes = 0;
    ClipboardHistoryLoad load() override { return {stored, false}; }
    velmo::ClipboardHistoryKeyring save(const std::vector<ClipboardHistoryEntry>& entries,
                                        const velmo::platform::KeychainPrompting&) override {
        // The list has no lock. Tests with a worker read it only while the load is still held back
        // or once isStoring() is false.
        saves.push_back(entries);
        return velmo::ClipboardHistoryKeyring::ready;
    }
    void deleteAll() override { ++deletes; }
};

// Slow to load: its load waits on another thread until the test opens the gate.
struct GatedStore : RecordingStore {
    // Must stay declared before the gate, whose initializer takes its future from it.
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    // Makes the service load on a worker. On the main thread the wait in load() would never end,
    // because the test opens the gate from that same thread.
    bool mayBlock() const override { return true; }
    ClipboardHistoryLoad load() override {
        gate.wait();
        return RecordingStore::load();
    }
};

// Members are destroyed in reverse order, so the service goes first, while the store, the
// simulated host and the temporary folder it works with still exist.
struct ClipboardHistoryServiceTest : ::testing::Test {
    TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    velmo::platform::sim::SimPasteboard& pasteboard = *sim.pasteboard;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<ClipboardHistoryService> service;

    // Leaves recording off; with the plain recording store the entries are already loaded when
    // this returns.
    void build() { service = ClipboardHistoryService::make(sim.host(), store); }
    void start() {
        build();
        service->setEnabled(true);
    }
    // A copy and the poll that sees it.
    void copy(std::string text) {
        pasteboard.simulateCopyText(std::move(text));
        // Exactly one poll period, so each call gives the poll one chance to see this copy before
        // the next replaces it.
        sim.mainLoop->advance(800ms);
    }
    void copyFiles(std::vector<std::filesystem::path> files) {
        pasteboard.simulateCopyFiles(std::move(files));
        sim.mainLoop->advance(800ms);
    }
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const auto& e : service->entries()) out.push_back(e.value);
        return out;
    }
    // Read from the virtual clock, which stands still between steps, so a creation time can be
    // compared for exact equality.
    ReferenceDate now() const { return ReferenceDate::from(sim.mainLoop->now()); }
};

TEST_F(ClipboardHistoryServiceTest, WhatIsOnThePasteboardWhenSwitchedOnIsNotRecordedTheNextCopyIs) {
    pasteboard.simulateCopyText("before");
    start();
    sim.mainLoop->advance(8s);  // ten polls
    EXPECT_TRUE(service->entries().empty());
    EXPECT_TRUE(store->saves.empty());

    pasteboard.simulateCopyText("after");
    // The 8 s above end exactly on a poll (10 × 0.8 s), so the next one is a full 800 ms away:
    // nothing at 799 ms, the entry 1 ms later.
    sim.mainLoop->advance(799ms);
    EXPECT_TRUE(service->entries().empty());  // the poll runs every 0.8 s
    sim.mainLoop->advance(1ms);
    ASSERT_EQ(values(), std::vector<std::string>{"after"});
    EXPECT_EQ(service->entries()[0].kind, ClipboardHistoryKind::text);
    EXPECT_EQ(service->entries()[0].createdAt, now());
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_EQ(store->saves[0], service->entries());
}

TEST_F(ClipboardHistoryServiceTest, NothingIsRecordedWhileOffOrAfterStopping) {
    build();
    pasteboard.simulateCopyText("off");
    sim.mainLoop->advance(5s);
    service->setEnabled(true);
    service->stopMonitoring();
    EXPECT_FALSE(service->isEnabled());
    copy("stopped");
    EXPECT_TRUE(service->entries().empty());
    // Stopping must also take the poll timer off the main loop, not just ignore what it finds.
    EXPECT_EQ(sim.mainLoop->pendingCount(), 0u);
}

// Where the session announces copies (or tells of none), no timer runs: a quiet clipboard costs nothing.
TEST_F(ClipboardHistoryServiceTest, OnlyWhereNothingAnnouncesCopiesIsTheCountLookedAtOnATimer) {
    using velmo::platform::PasteboardWatch;
    const struct {
        PasteboardWatch watch;
        bool polls;
        bool watchesCopies;
    } cases[] = {
        {PasteboardWatch::polled, true, true},
        {PasteboardWatch::announced, false, true},
        {PasteboardWatch::unavailable, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.watch));
        pasteboard.watchKind = c.watch;
        start();
        EXPECT_EQ(service->canWatchCopies(), c.watchesCopies);
        // The store loads at once and leaves no work behind, so anything pending here is the poll
        // timer.
        EXPECT_EQ(sim.mainLoop->pendingCount() > 0, c.polls);
        // What the session does tell (on Wayland without data control: a copy seen while focused).
        pasteboard.simulateAnnouncedCopyText("announced");
        ASSERT_EQ(values(), std::vector<std::string>{"announced"});
        // A copy nobody announced is found only by looking.
        pasteboard.simulateCopyText("unannounced");
        sim.mainLoop->advance(8s);
        EXPECT_EQ(values().size(), c.polls ? 2u : 1u);
        // Ends the old service before the next is made. Assigning over it in build() would destroy
        // it only after make() had returned, with both alive for a moment.
        service.reset();
    }
}

TEST_F(ClipboardHistoryServiceTest, AnAnnouncedCopyIsRecordedAtOnceAndThePollDoesNotRecordItAgain) {
    start();
    pasteboard.simulateAnnouncedCopyText("announced");
    ASSERT_EQ(values(), std::vector<std::string>{"announced"});
    // An announcement also advances the observed count, which is why the poll below finds nothing
    // new and the number of saves stays at one.
    EXPECT_EQ(service->observedChangeCount, pasteboard.changeCount());
    sim.mainLoop->advance(800ms);
    EXPECT_EQ(store->saves.size(), 1u);

    // Unannounced copies are still found by the poll.
    copy("polled");
    EXPECT_EQ(values(), (std::vector<std::string>{"polled", "announced"}));

    service->stopMonitoring();
    EXPECT_FALSE(pasteboard.hasChangeHandler());
    pasteboard.simulateAnnouncedCopyText("while off");
    EXPECT_EQ(values().size(), 2u);
    // Switched on again so that the reset has a handler to remove: destroying the service must
    // detach it even without stopMonitoring().
    service->setEnabled(true);
    service.reset();
    EXPECT_FALSE(pasteboard.hasChangeHandler());
}

TEST_F(ClipboardHistoryServiceTest, ASlowStoreLoadsOnAWorkerAndCopiesMadeMeanwhileComeFirstAndAreSavedAfter) {
    auto gated = std::make_shared<GatedStore>();
    gated->stored = {{velmo::support::Uuid::random(), now(), ClipboardHistoryKind::text, "stored", {}},
                     {velmo::support::Uuid::random(), now(), ClipboardHistoryKind::text, "again", {}}};
    service = ClipboardHistoryService::make(sim.host(), gated);
    EXPECT_TRUE(service->isLoading());
    service->setEnabled(true);
    // Announced copies are recorded within the call, so the main loop need not run and the load
    // stays pending.
    pasteboard.simulateAnnouncedCopyText("during the load");
    pasteboard.simulateAnnouncedCopyText("again");
    EXPECT_EQ(values(), (std::vector<std::string>{"again", "during the load"}));
    EXPECT_TRUE(gated->saves.empty());  // a save now would replace the stored list unread

    gated->opener.set_value();
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !service->isStoring(); }, 10s));
    // The loaded list is appended below the new copies, and a loaded entry that repeats one is
    // dropped: "again" is in both lists but appears once, in its new place.
    EXPECT_EQ(values(), (std::vector<std::string>{"again", "during the load", "stored"}));
    // Both copies made during the load go out in a single save of the merged list.
    ASSERT_EQ(gated->saves.size(), 1u);
    EXPECT_EQ(gated->saves[0], service->entries());
}

TEST_F(ClipboardHistoryServiceTest, DeletingEverythingWhileLoadingDropsTheLoadAndDeletesAfterIt) {
    auto gated = std::make_shared<GatedStore>();
    gated->stored = {{velmo::support::Uuid::random(), now(), ClipboardHistoryKind::text, "stored", {}}};
    service = ClipboardHistoryService::make(sim.host(), gated);
    service->deleteAll();
    // Loading counts as over at once, although the worker is still waiting at the gate.
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(gated->deletes, 0);  // the store's calls keep their order
    gated->opener.set_value();
    // The load's result is posted before the deletion runs, and must not count.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return gated->deletes == 1; }, 10s));
    // Delivers whatever is still queued, so that a late load result would show up in the checks
    // below.
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(service->entries().empty());
    EXPECT_FALSE(service->isLoading());
}

TEST_F(ClipboardHistoryServiceTest, KindsOfCopies) {
    start();
    // Text is a link only when the web address is all of it; the same address inside a sentence,
    // or a mailto address, stays plain text.
    copy("https://example.org/page");
    copy("read https://example.org/page");
    copy("mailto:a@example.org");
    // The text is readable here and in the next copy, but the extra types offered with it keep
    // both out of the history.
    pasteboard.simulateCopy({{"text/plain", "x-kde-passwordManagerHint", "concealed"}, std::string("hunter2"), {}});
    sim.mainLoop->advance(800ms);
    pasteboard.simulateCopy({{"public.utf8-plain-text", "com.example.TransientType"}, std::string("tmp"), {}});
    sim.mainLoop->advance(800ms);
    pasteboard.simulateCopy({{"image/png"}, std::nullopt, {}});  // neither files nor text
    sim.mainLoop->advance(800ms);
    copy("");

    ASSERT_EQ(values(), (std::vector<std::string>{"mailto:a@example.org", "read https://example.org/page",
                                                  "https://example.org/page"}));
    EXPECT_EQ(service->entries()[0].kind, ClipboardHistoryKind::text);
    EXPECT_EQ(service->entries()[1].kind, ClipboardHistoryKind::text);
    EXPECT_EQ(service->entries()[2].kind, ClipboardHistoryKind::link);
    // Seven copies, three recorded, three saves: an ignored copy does not touch the store.
    EXPECT_EQ(store->saves.size(), 3u);
}

TEST_F(ClipboardHistoryServiceTest, FilesAreRecordedByNameWithTheirPathsAndTooManyAreNotRecordedAtAll) {
    start();
    // Paths are stored with "." and ".." resolved, so "/home/u/Docs/../c" becomes "/home/u/c",
    // while the value joins just the file names.
    copyFiles({"/home/u/a.txt", "/home/u/./Docs/b.pdf", "/home/u/Docs/../c"});
    ASSERT_EQ(service->entries().size(), 1u);
    const auto& entry = service->entries()[0];
    EXPECT_EQ(entry.kind, ClipboardHistoryKind::files);
    EXPECT_EQ(entry.value, "a.txt, b.pdf, c");
    EXPECT_EQ(entry.filePaths, (std::vector<std::string>{"/home/u/a.txt", "/home/u/Docs/b.pdf", "/home/u/c"}));

    // 201 files: neither the files nor their text form.
    std::vector<std::filesystem::path> many;
    // The limit is 200 files. One more discards the copy instead of cutting it short; after
    // pop_back() the same list has 200 and is recorded.
    for (int i = 0; i < 201; ++i) many.push_back("/home/u/f" + std::to_string(i));
    copyFiles(many);
    EXPECT_EQ(service->entries().size(), 1u);
    many.pop_back();
    copyFiles(many);
    EXPECT_EQ(service->entries().size(), 2u);
}

TEST_F(ClipboardHistoryServiceTest, TheSameCopyAgainMovesToTheTopWithTheNewTime) {
    start();
    copy("one");
    const auto firstId = service->entries()[0].id;
    copy("two");
    // Moves the clock on so that the time of the second "one" differs from that of the first.
    sim.mainLoop->advance(1min);
    copy("one");
    ASSERT_EQ(values(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(service->entries()[0].createdAt, now());
    // The repeated copy is a new entry that replaces the old one, so an id kept from before no
    // longer matches anything in the list.
    EXPECT_NE(service->entries()[0].id, firstId);
}

TEST_F(ClipboardHistoryServiceTest, TheHundredAndFirstCopyDropsTheOldest) {
    start();
    // Copies 0 to 100 are 101 entries for 100 places, so "copy 0" leaves and "copy 1" becomes the
    // last. They span about 81 s, far too little for expiry to play a part.
    for (int i = 0; i < 101; ++i) copy("copy " + std::to_string(i));
    ASSERT_EQ(service->entries().size(), 100u);
    EXPECT_EQ(service->entries().front().value, "copy 100");
    EXPECT_EQ(service->entries().back().value, "copy 1");
}

TEST_F(ClipboardHistoryServiceTest, ExpiredEntriesGoWhenLoadedSwitchedOnOrAtTheNextChange) {
    const double now = ReferenceDate::from(sim.mainLoop->now()).secondsSinceReferenceDate;
    // Entries live for 604800 s, which is seven days; "old" is one second past that.
    store->stored = {{velmo::support::Uuid::random(), ReferenceDate{now - 100}, ClipboardHistoryKind::text, "recent", {}},
                     {velmo::support::Uuid::random(), ReferenceDate{now - 604800 - 1}, ClipboardHistoryKind::text, "old", {}}};
    build();
    EXPECT_EQ(values(), std::vector<std::string>{"recent"});  // loaded while recording is off

    // Switching on prunes and saves only when something went.
    service->pruneExpiredEntries();
    // Dropping "old" during the load did not cause a save either; the store is written only when a
    // later prune removes something.
    EXPECT_TRUE(store->saves.empty());
    // "recent" was 100 s old, so this jump makes it 604801 s old, just past the limit.
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 604800s - 100s + 1s);
    service->setEnabled(true);
    EXPECT_TRUE(service->entries().empty());
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_TRUE(store->saves[0].empty());

    copy("a");
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 604801s);
    // Recording "b" is the change that removes the expired "a"; no separate prune is called.
    copy("b");
    EXPECT_EQ(values(), std::vector<std::string>{"b"});
}

TEST_F(ClipboardHistoryServiceTest, RestoringTextPutsItBackMovesItUpAndIsNotRecordedAgain) {
    start();
    copy("first");
    copy("second");
    // A copy, not a reference, because restoring rearranges the list it comes from.
    const ClipboardHistoryEntry first = service->entries()[1];
    sim.mainLoop->advance(1min);
    EXPECT_TRUE(service->restore(first));
    EXPECT_EQ(pasteboard.string(), "first");
    EXPECT_EQ(pasteboard.clearCount(), 1);
    ASSERT_EQ(values(), (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(service->entries()[0].id, first.id);
    EXPECT_EQ(service->entries()[0].createdAt, now());
    const auto saves = store->saves.size();
    // Long enough for six polls: the service's own write to the pasteboard must not come back as a
    // new copy, nor cause another save.
    sim.mainLoop->advance(5s);
    EXPECT_EQ(service->entries().size(), 2u);
    EXPECT_EQ(store->saves.size(), saves);

    pasteboard.failWrites = true;
    // A failed write is reported and leaves the order alone; an entry moves up only once it is
    // really on the pasteboard.
    EXPECT_FALSE(service->restore(service->entries()[1]));
    EXPECT_EQ(values(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ClipboardHistoryServiceTest, RestoringFilesWritesThoseThatExistAndKeepsEveryPath) {
    start();
    const auto kept = home / "kept.txt";
    velmo::testkit::writeFile(kept, "k");
    const auto gone = home / "gone.txt";
    // The missing file comes first, so restoring has to skip it and go on to the one that exists.
    copyFiles({gone, kept});
    copy("later");
    const ClipboardHistoryEntry files = service->entries()[1];

    EXPECT_TRUE(service->restore(files));
    EXPECT_EQ(pasteboard.fileURLs(), std::vector<std::filesystem::path>{kept});
    ASSERT_EQ(service->entries()[0].kind, ClipboardHistoryKind::files);
    // The entry keeps the missing path too, so restoring did not narrow it to the files found this
    // time.
    EXPECT_EQ(service->entries()[0].filePaths, (std::vector<std::string>{gone.string(), kept.string()}));
    sim.mainLoop->advance(5s);
    EXPECT_EQ(service->entries().size(), 2u);

    std::filesystem::remove(kept);
    const auto before = service->entries();
    // With neither file left the restore fails, but only after clearing the pasteboard, so its
    // former contents are gone while the history stays as it was.
    EXPECT_FALSE(service->restore(before[0]));
    EXPECT_FALSE(pasteboard.hasContents());
    EXPECT_EQ(service->entries(), before);
    sim.mainLoop->advance(5s);  // the clear is no copy either
    EXPECT_EQ(service->entries(), before);
}

TEST_F(ClipboardHistoryServiceTest, TheStoreIsChosenByTheTestHostCheck) {
    // Without a store argument make() picks one itself: with this variable set it is the volatile
    // store, and with it removed the encrypted one under the home folder.
    sim.appInfo->setEnvironment("XCTestSessionIdentifier", "1");
    EXPECT_TRUE(std::dynamic_pointer_cast<velmo::VolatileClipboardHistoryStore>(
        ClipboardHistoryService::make(sim.host())->store()));
    sim.appInfo->setEnvironment("XCTestSessionIdentifier", std::nullopt);
    auto secure = std::dynamic_pointer_cast<velmo::SecureClipboardHistoryStore>(
        ClipboardHistoryService::make(sim.host())->store());
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->storageURL(), home / ".local/share/Velmo/ClipboardHistory.bin");
}

}  // namespace
