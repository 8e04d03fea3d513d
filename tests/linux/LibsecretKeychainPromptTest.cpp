// The keychain on a keyring daemon's first run, before any keyring exists: the key is stored the way
// secret-tool stores one, after the daemon's own prompt for the new keyring (answered or cancelled on a
// private X server). Each test runs in a process of its own (ctest): libsecret keeps the first bus it meets.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/linux/LibsecretKeychain.h"
#include "platform/sim/SimHost.h"
#include "testkit/KeyringServer.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryService;
using velmo::ClipboardHistoryStorage;
using velmo::SecureClipboardHistoryStore;
using velmo::platform::KeychainAddResult;
using velmo::platform::KeychainLookup;
using velmo::platform::KeychainPrompting;
using velmo::platform::SecretBytes;
using velmo::platform::linux_impl::LibsecretKeychain;
using velmo::testkit::KeyringServer;
using velmo::testkit::runProgram;
using velmo::testkit::ScopedEnvironment;
using velmo::testkit::XvfbServer;

namespace {

TEST(LibsecretKeychainWithoutAKeyring, TheDaemonsPromptMakesTheDefaultKeyringAndTheKeyIsStoredInIt) {
    XvfbServer display;
    if (!display.problem().empty()) GTEST_SKIP() << display.problem();
    KeyringServer keyring(KeyringServer::Kind::fresh);
    if (!keyring.problem().empty()) GTEST_SKIP() << keyring.problem();
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());

    ASSERT_EQ(keyring.startPrompter(display.display()), "");
    LibsecretKeychain keychain;
    const unsigned char key[] = {'k', '3', 'y', 1, 2};
    // The store waits for the prompt's answer, which another thread gives meanwhile (libsecret stays on
    // this one).
    auto answered = std::async(std::launch::async, [&] { return keyring.answerPrompt("velmo-new-keyring"); });
    KeychainAddResult added = KeychainAddResult::unavailable;
    {
#if defined(__SANITIZE_ADDRESS__)
        // libsecret's prompt keeps two small blocks of its own for good.
        __lsan::ScopedDisabler libraryAllocations;
#endif
        KeychainPrompting prompting;
        prompting.mayCreateKeyring = true;
        added = keychain.add("velmo.test", "prompted", SecretBytes(key, sizeof key), prompting);
    }
    EXPECT_EQ(answered.get(), "");
    ASSERT_EQ(added, KeychainAddResult::added);

    const auto found = keychain.find("velmo.test", "prompted");
    ASSERT_EQ(found.status, KeychainLookup::Status::found);
    EXPECT_TRUE(found.bytes == SecretBytes(key, sizeof key));
    // Where secret-tool finds it too, in the keyring the prompt made the default.
    const auto looked = runProgram({"/usr/bin/secret-tool", "lookup", "service", "velmo.test", "account", "prompted"},
                                   keyring.environment());
    EXPECT_EQ(looked.status, 0);
    EXPECT_EQ(looked.output, std::string(reinterpret_cast<const char*>(key), sizeof key));
}

// The history on a fresh keyring daemon: the first copy brings up the keyring's prompt, which the user
// takes their time over and cancels; Velmo records on meanwhile, asks no more at the next copy, and
// asks again when the user acts, whose answer stores every copy in order.
TEST(LibsecretKeychainWithoutAKeyring, TheHistoryWaitsInMemoryThroughAnOpenAndACancelledPromptThenIsStored) {
    XvfbServer display;
    if (!display.problem().empty()) GTEST_SKIP() << display.problem();
    KeyringServer keyring(KeyringServer::Kind::fresh);
    if (!keyring.problem().empty()) GTEST_SKIP() << keyring.problem();
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());
    ASSERT_EQ(keyring.startPrompter(display.display()), "");
    velmo::testkit::TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    auto store = std::make_shared<SecureClipboardHistoryStore>(
        std::make_shared<LibsecretKeychain>(), *sim.locations,
        [&] { return velmo::support::ReferenceDate::from(sim.mainLoop->now()); });
    auto service = ClipboardHistoryService::make(sim.host(), store);
    const auto idle = [&] { return sim.mainLoop->runUntil([&] { return !service->isStoring(); }, 60s); };
    ASSERT_TRUE(idle());
    service->setEnabled(true);
    const auto copy = [&](const char* text) { sim.pasteboard->simulateAnnouncedCopyText(text); };
    const auto values = [&](const std::vector<velmo::ClipboardHistoryEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.value);
        return out;
    };

    // The user cancels once Velmo has shown that it goes on meanwhile (or after a limit only a window
    // held up by the prompt reaches).
    std::promise<void> wentOn;
    auto cancelled = std::async(std::launch::async, [&] {
        wentOn.get_future().wait_for(60s);
        return keyring.cancelPrompt();
    });
    copy("one");
    // A window held up by the prompt would see it only once cancelled: nothing further to check then.
    ASSERT_TRUE(sim.mainLoop->runUntil(
        [&] { return service->storage() == ClipboardHistoryStorage::keyringPrompt; }, 60s));
    copy("two");
    sim.mainLoop->advance(15s);
    copy("three");
    EXPECT_EQ(values(service->entries()), (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_FALSE(std::filesystem::exists(store->storageURL()));
    wentOn.set_value();
    ASSERT_EQ(cancelled.get(), "");
    ASSERT_TRUE(sim.mainLoop->runUntil(
        [&] {
            return !service->isStoring() && service->storage() == ClipboardHistoryStorage::keyringDismissed;
        },
        60s));

    // The next copy is kept without a prompt: one would hold the save until answered.
    copy("four");
    ASSERT_TRUE(idle());
    EXPECT_EQ(service->storage(), ClipboardHistoryStorage::keyringDismissed);
    EXPECT_FALSE(std::filesystem::exists(store->storageURL()));

    // The user acts (the panel opens): the prompt comes back, is answered, and everything is stored.
    auto answered = std::async(std::launch::async, [&] { return keyring.answerPrompt("velmo-new-keyring"); });
    service->retryStoring();
    EXPECT_EQ(answered.get(), "");
    ASSERT_TRUE(sim.mainLoop->runUntil(
        [&] { return !service->isStoring() && service->storage() == ClipboardHistoryStorage::stored; }, 60s));
    EXPECT_EQ(values(store->load().entries), (std::vector<std::string>{"four", "three", "two", "one"}));
    const auto key =
        runProgram({"/usr/bin/secret-tool", "lookup", "service", SecureClipboardHistoryStore::kService,
                    "account", SecureClipboardHistoryStore::kAccount},
                   keyring.environment());
    EXPECT_EQ(key.status, 0);
    EXPECT_EQ(key.output.size(), SecureClipboardHistoryStore::kKeyBytes);
}

}  // namespace
