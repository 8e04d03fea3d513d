// The history over the encrypted store while the keyring is not ready: its prompt for a new keyring open,
// cancelled, or the keyring locked. The keyring is waited for on the service's worker, never on the main
// thread, whose virtual clock runs on meanwhile.
#include <gtest/gtest.h>

#include <future>

#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryService;
using velmo::ClipboardHistoryStorage;
using velmo::testkit::TempDir;

namespace {

struct ClipboardHistoryKeyringTest : ::testing::Test {
    TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    velmo::platform::sim::SimKeychain& keychain = *sim.keychain;
    std::shared_ptr<ClipboardHistoryService> service;
    std::filesystem::path file = home / ".local/share/Velmo/ClipboardHistory.bin";

    void SetUp() override { keychain.hasKeyring = false; }
    // A launch with recording on, once the stored history is read.
    void launch() {
        service = ClipboardHistoryService::make(sim.host());
        ASSERT_TRUE(settled());
        service->setEnabled(true);
    }
    // The worker is done and its answers are in.
    bool settled() {
        return sim.mainLoop->runUntil([&] { return !service->isStoring(); }, 30s);
    }
    bool promptOpen() {
        return sim.mainLoop->runUntil(
            [&] {
                return keychain.isPromptOpen() &&
                       service->storage() == ClipboardHistoryStorage::keyringPrompt;
            },
            30s);
    }
    // Settled, and in that state.
    bool settlesAs(ClipboardHistoryStorage storage) {
        return sim.mainLoop->runUntil([&] { return !service->isStoring() && service->storage() == storage; },
                                      30s);
    }
    void copy(const std::string& text) {
        sim.pasteboard->simulateCopyText(text);
        sim.mainLoop->advance(800ms);
    }
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const auto& entry : service->entries()) out.push_back(entry.value);
        return out;
    }
    // What a later launch would read, read off the main thread as the service reads it.
    std::vector<std::string> stored() {
        const auto store = ClipboardHistoryService::defaultStore(sim.host());
        const auto loaded = std::async(std::launch::async, [&] { return store->load(); }).get();
        std::vector<std::string> out;
        for (const auto& entry : loaded.entries) out.push_back(entry.value);
        return out;
    }
    std::string rowDetail() const {
        return velmo::clipboardHistoryStorageDetail(service->storage(),
                                                    static_cast<int>(service->entries().size()));
    }
};

TEST_F(ClipboardHistoryKeyringTest,
       CopiesMadeWhileThePromptIsOpenAreKeptAndStoredInOrderUpToTheCapOnceItIsAnswered) {
    launch();
    copy("copy 0");
    ASSERT_TRUE(promptOpen());
    EXPECT_EQ(rowDetail(),
              "1 item belum disimpan: keyring baru lagi disiapin, isi dulu password-nya di jendela keyring.");
    // The user takes a while; the main loop records every copy meanwhile, past the history's cap.
    for (int i = 1; i <= 104; ++i) {
        copy("copy " + std::to_string(i));
        sim.mainLoop->advance(100ms);
    }
    ASSERT_EQ(values().size(), 100u);
    EXPECT_EQ(values().front(), "copy 104");
    EXPECT_EQ(values().back(), "copy 5");
    EXPECT_TRUE(keychain.isPromptOpen());
    EXPECT_FALSE(std::filesystem::exists(file));

    keychain.answerPrompt();
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::stored));
    EXPECT_EQ(stored(), values());
    EXPECT_EQ(rowDetail(), "100 item tersimpan aman sampai 7 hari.");
    EXPECT_EQ(keychain.promptCount(), 1);
    EXPECT_EQ(keychain.mainThreadCalls(), 0);
}

TEST_F(ClipboardHistoryKeyringTest, AfterACancelThePromptComesBackOnlyWhenTheUserActsOrAtTheNextLaunch) {
    launch();
    copy("one");
    ASSERT_TRUE(promptOpen());
    keychain.dismissPrompt();
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::keyringDismissed));
    EXPECT_EQ(rowDetail(),
              "1 item belum disimpan karena keyring-nya batal dibikin, jadi bakal hilang pas Velmo ditutup. "
              "Buka Clipboard History buat coba lagi.");
    for (const char* text : {"two", "three"}) {
        copy(text);
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(keychain.promptCount(), 1);
    EXPECT_EQ(values(), (std::vector<std::string>{"three", "two", "one"}));

    // Each act of the user asks once more.
    const std::function<void()> acts[] = {[&] { service->retryStoring(); },
                                          [&] { service->setEnabled(true); }};
    int prompts = 1;
    for (const auto& act : acts) {
        act();
        ASSERT_TRUE(promptOpen());
        EXPECT_EQ(keychain.promptCount(), ++prompts);
        keychain.dismissPrompt();
        ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::keyringDismissed));
        copy("after act " + std::to_string(prompts));
        ASSERT_TRUE(settled());
        EXPECT_EQ(keychain.promptCount(), prompts);
    }

    // The next launch asks at its first copy; what the last one kept only in memory is gone with it.
    service.reset();
    launch();
    copy("next launch");
    ASSERT_TRUE(promptOpen());
    keychain.answerPrompt();
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::stored));
    EXPECT_EQ(stored(), std::vector<std::string>{"next launch"});
    EXPECT_EQ(keychain.mainThreadCalls(), 0);
}

TEST_F(ClipboardHistoryKeyringTest, QuittingWhileThePromptIsOpenDismissesItAndAsksNoMore) {
    launch();
    copy("one");
    ASSERT_TRUE(promptOpen());
    copy("two");  // waits behind the prompt
    service.reset();
    EXPECT_FALSE(keychain.isPromptOpen());
    EXPECT_EQ(keychain.promptCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ClipboardHistoryKeyringTest, ALockedKeyringKeepsTheListInMemoryUntilItOpens) {
    keychain.hasKeyring = true;
    keychain.locked = true;
    launch();
    copy("one");
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::keyringLocked));
    EXPECT_EQ(rowDetail(),
              "1 item belum disimpan soalnya keyring masih kekunci atau nggak bisa dihubungi; nanti "
              "disimpan begitu keyring kebuka.");
    keychain.locked = false;
    copy("two");
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::stored));
    EXPECT_EQ(stored(), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(keychain.mainThreadCalls(), 0);
}

// The clearing follows the save that waits for the prompt, whatever its answer: nothing comes back.
TEST_F(ClipboardHistoryKeyringTest, ClearingWhileThePromptIsOpenLeavesNothingWhateverTheAnswer) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        keychain.hasKeyring = false;
        launch();
        copy("one");
        ASSERT_TRUE(promptOpen());
        service->deleteAll();
        EXPECT_EQ(service->storage(), ClipboardHistoryStorage::stored);
        answer ? keychain.answerPrompt() : keychain.dismissPrompt();
        ASSERT_TRUE(settled());
        EXPECT_EQ(service->storage(), ClipboardHistoryStorage::stored);
        EXPECT_TRUE(service->entries().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(keychain.itemCount(), 0u);
    }
}

}  // namespace
