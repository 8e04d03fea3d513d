/*
 * Checks how the clipboard history is sealed to disk, loaded back, kept aside and deleted, over a
 * simulated host rooted in a temporary directory. Saves go through the real store, which keeps its
 * AES-GCM key in the simulated keychain, and the tests read the raw file and the keychain directly
 * to see what a save left behind. The two must stay in step: a key that is gone and a key that is
 * locked lead to different outcomes. The last test puts the clipboard service on top of the same
 * file and keychain.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "platform/sim/SimHost.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using namespace std::chrono_literals;
using velmo::ClipboardHistoryEntry;
using velmo::ClipboardHistoryKind;
using velmo::ClipboardHistoryService;
using velmo::SecureClipboardHistoryStore;
using velmo::support::ReferenceDate;
using velmo::support::Uuid;
using velmo::testkit::modeOf;
using velmo::testkit::readText;
using velmo::testkit::TempDir;

namespace {

constexpr const char* kService = SecureClipboardHistoryStore::kService;
constexpr const char* kAccount = SecureClipboardHistoryStore::kAccount;

struct SecureClipboardHistoryStoreTest : ::testing::Test {
    // Members are initialised in this order and the later ones depend on the earlier: sim is
    // rooted in home, and keychain and store are taken from sim.
    TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    velmo::platform::sim::SimKeychain& keychain = *sim.keychain;
    // The static cast checks nothing at run time, so it holds only while defaultStore builds a
    // SecureClipboardHistoryStore for this host.
    std::shared_ptr<SecureClipboardHistoryStore> store = std::static_pointer_cast<SecureClipboardHistoryStore>(
        ClipboardHistoryService::defaultStore(sim.host()));
    std::filesystem::path file = home / ".local/share/Velmo/ClipboardHistory.bin";

    // Entries are dated by the simulated clock, so their age does not depend on the time of the
    // test run.
    ReferenceDate now() const { return ReferenceDate::from(sim.mainLoop->now()); }
    // Two entries, newest first: a text copied now and a file list copied 60 seconds earlier. The
    // ids are random, so two calls with the same text still give unequal entries.
    std::vector<ClipboardHistoryEntry> sample(std::string text = "hello") const {
        return {{Uuid::random(), now(), ClipboardHistoryKind::text, std::move(text), {}},
                {Uuid::random(), ReferenceDate{now().secondsSinceReferenceDate - 60}, ClipboardHistoryKind::files,
                 "a.txt", {"/home/u/a.txt"}}};
    }
    bool exists() const { return std::filesystem::exists(file); }
    // The other files beside the history, sorted by name.
    std::vector<std::filesystem::path> asideFiles() const {
        // The directory must exist or the iterator throws, so call this only after a save has made
        // it.
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path() != file) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::string> asideContents() const {
        std::vector<std::string> contents;
        for (const auto& aside : asideFiles()) contents.push_back(readText(aside));
        return contents;
    }
};

TEST_F(SecureClipboardHistoryStoreTest, FirstSaveMakesAnOwnerOnlyFileAndAKeyThatAnotherAesGcmOpens) {
    ASSERT_EQ(store->storageURL(), file);
    EXPECT_TRUE(store->load().entries.empty());
    EXPECT_EQ(keychain.itemCount(), 0u);  // loading makes no key

    const auto entries = sample();
    store->save(entries);
    ASSERT_TRUE(exists());
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(keychain.contains(kService, kAccount));
    const auto key = keychain.peek(kService, kAccount);
    ASSERT_EQ(key.size(), 32u);
    const std::string sealed = readText(file);
    // AES-GCM ciphertext is as long as its plaintext; the other 28 bytes are the 12-byte nonce in
    // front and the 16-byte tag at the end.
    EXPECT_EQ(sealed.size(), velmo::encodeClipboardHistory(entries).size() + 28);
    EXPECT_EQ(sealed.find("hello"), std::string::npos);

    const auto loaded = store->load();
    EXPECT_FALSE(loaded.keyUnavailable);
    EXPECT_EQ(loaded.entries, entries);

    // A fresh nonce per write: the same list seals differently.
    store->save(entries);
    // The nonce is the first 12 bytes. Repeating one under the same key would break AES-GCM, and
    // the key is indeed still the same single item.
    EXPECT_NE(readText(file).substr(0, 12), sealed.substr(0, 12));
    EXPECT_EQ(keychain.itemCount(), 1u);

    // The skip stands after the store's own checks, so those still run on a machine without
    // Python.
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    std::string hex;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char byte[3];
        // Two hex digits and the terminating null fill the three bytes; "%02x" keeps the leading
        // zero, without which fromhex would misread the key.
        std::snprintf(byte, sizeof byte, "%02x", key.data()[i]);
        hex += byte;
    }
    const char* script = R"(
import json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
data = open(sys.argv[1], 'rb').read()
plain = AESGCM(bytes.fromhex(sys.argv[2])).decrypt(data[:12], data[12:], None)
for entry in json.loads(plain):
    print(sorted(entry.keys()), entry['kind'], entry['value'], repr(entry['createdAt']))
)";
    const auto opened = velmo::testkit::runProgram({"/usr/bin/python3", "-c", script, file.string(), hex});
    ASSERT_EQ(opened.status, 0) << opened.output;
    EXPECT_NE(opened.output.find("['createdAt', 'filePaths', 'id', 'kind', 'value'] text hello"), std::string::npos)
        << opened.output;
    EXPECT_NE(opened.output.find("files a.txt"), std::string::npos) << opened.output;
    // The cast drops the fraction, and the remaining whole seconds are the leading digits of the
    // number that Python prints.
    EXPECT_NE(opened.output.find(std::to_string(static_cast<long long>(entries[0].createdAt.secondsSinceReferenceDate))),
              std::string::npos)
        << opened.output;
}

TEST_F(SecureClipboardHistoryStoreTest, AnAlteredFileLoadsEmptyAndIsMovedAsideByTheNextSave) {
    store->save(sample());
    std::string sealed = readText(file);
    // One offset for each part of the file: 0 lies in the nonce, 20 in the ciphertext that starts
    // at 12, and the last byte in the tag.
    for (const std::size_t at : {std::size_t{0}, std::size_t{20}, sealed.size() - 1}) {
        std::string altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        velmo::testkit::writeFile(file, altered);
        EXPECT_TRUE(store->load().entries.empty()) << at;
        // A failed load leaves the file as it was; only a save moves it.
        EXPECT_EQ(readText(file), altered);
    }
    velmo::testkit::writeFile(file, sealed.substr(0, 27));  // shorter than nonce and tag
    EXPECT_TRUE(store->load().entries.empty());
    store->save(sample("new"));
    EXPECT_EQ(store->load().entries.front().value, "new");
    // Just the truncated file is aside: the altered ones were overwritten by the test itself
    // before any save saw them.
    EXPECT_EQ(asideContents(), std::vector<std::string>{sealed.substr(0, 27)});
}

// A keyring that hides its locked items answers "no such key" for a key that exists: the history it
// sealed must survive the new key that the next save makes.
TEST_F(SecureClipboardHistoryStoreTest, AFileTheKeyNoLongerOpensIsKeptAsideAndTheNextSaveMakesANewKey) {
    store->save(sample("old"));
    const std::string sealed = readText(file);
    const auto oldKey = keychain.peek(kService, kAccount);
    keychain.remove(kService, kAccount);
    const auto loaded = store->load();
    EXPECT_TRUE(loaded.entries.empty());
    // A missing key is not reported as unavailable. That answer lets the next save go on with a
    // new key, unlike the locked keychain further down.
    EXPECT_FALSE(loaded.keyUnavailable);
    store->save(sample("new"));
    EXPECT_FALSE(keychain.peek(kService, kAccount) == oldKey);
    EXPECT_EQ(store->load().entries.front().value, "new");
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), sealed);
    EXPECT_EQ(modeOf(aside[0]), 0600u);

    // Once more: the earlier one stays, each under a name of its own.
    keychain.remove(kService, kAccount);
    // The file sealed for "new" has lost its key in turn, so it joins the first one aside and
    // makes two.
    store->save(sample("newer"));
    EXPECT_EQ(asideFiles().size(), 2u);
    // A file the present key opens is simply replaced.
    store->save(sample("newest"));
    EXPECT_EQ(asideFiles().size(), 2u);
    EXPECT_EQ(store->load().entries.front().value, "newest");
}

TEST_F(SecureClipboardHistoryStoreTest, AnEmptySaveOrDeleteRemovesFileAndKeyAndNothingIsNoError) {
    store->deleteAll();  // neither exists
    EXPECT_FALSE(exists());
    store->save(sample());
    // Saving an empty list acts as a delete: the key goes along with the file.
    store->save({});
    EXPECT_FALSE(exists());
    EXPECT_EQ(keychain.itemCount(), 0u);
    store->save(sample());
    store->deleteAll();
    EXPECT_FALSE(exists());
    EXPECT_EQ(keychain.itemCount(), 0u);
}

TEST_F(SecureClipboardHistoryStoreTest, ExpiredEntriesAreNotLoaded) {
    auto entries = sample();
    // Seven days are 604800 seconds, so this entry is one second too old while the other is fresh.
    entries[1].createdAt = ReferenceDate{now().secondsSinceReferenceDate - 604801};
    store->save(entries);
    const auto loaded = store->load().entries;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], entries[0]);
}

TEST_F(SecureClipboardHistoryStoreTest, ALockedKeychainLosesNothingAndTheHistoryIsMergedOnceItOpens) {
    store->save(sample());  // "hello" and "a.txt"
    const std::string sealed = readText(file);
    // From here the key exists but cannot be read, so the service starts without the stored
    // history.
    keychain.locked = true;

    auto service = ClipboardHistoryService::make(sim.host());
    // Copies a text, moves the simulated clock on so that the service notices it, then waits until
    // the service has finished storing. False means it was still storing when the wait ended.
    const auto copy = [&](const char* text) {
        sim.pasteboard->simulateCopyText(text);
        sim.mainLoop->advance(800ms);
        return sim.mainLoop->runUntil([&] { return !service->isStoring(); }, std::chrono::seconds(10));
    };
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !service->isStoring(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(service->entries().empty());
    // The history that cannot be read yet says so before anything is copied.
    EXPECT_EQ(service->storage(), velmo::ClipboardHistoryStorage::keyringLocked);
    service->setEnabled(true);
    ASSERT_TRUE(copy("newer"));
    ASSERT_TRUE(copy("hello"));  // the same item as one in the stored history
    EXPECT_EQ(service->entries().size(), 2u);
    // Nothing written, no key made, the file kept byte for byte.
    EXPECT_EQ(readText(file), sealed);
    // The one item is the key of the first save; a second key would have made the sealed file
    // unreadable.
    EXPECT_EQ(keychain.itemCount(), 1u);
    EXPECT_EQ(service->storage(), velmo::ClipboardHistoryStorage::keyringLocked);

    keychain.locked = false;
    ASSERT_TRUE(copy("newest"));
    EXPECT_EQ(service->storage(), velmo::ClipboardHistoryStorage::stored);
    std::vector<std::string> values;
    for (const auto& e : service->entries()) values.push_back(e.value);
    // The copies come first, newest first, then what only the file held. "hello" was in both and
    // appears once, at the place of its later copy, ahead of "newer".
    EXPECT_EQ(values, (std::vector<std::string>{"newest", "hello", "newer", "a.txt"}));
    std::vector<std::string> stored;
    for (const auto& e : store->load().entries) stored.push_back(e.value);
    EXPECT_EQ(stored, values);
}

}  // namespace
