#include <gtest/gtest.h>

#include <unistd.h>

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
    TempDir home;
    velmo::platform::sim::SimHost sim{home.path()};
    velmo::platform::sim::SimKeychain& keychain = *sim.keychain;
    std::shared_ptr<SecureClipboardHistoryStore> store = std::static_pointer_cast<SecureClipboardHistoryStore>(
        ClipboardHistoryService::defaultStore(sim.host()));
    std::filesystem::path file = home / ".local/share/Velmo/ClipboardHistory.bin";

    ReferenceDate now() const { return ReferenceDate::from(sim.mainLoop->now()); }
    std::vector<ClipboardHistoryEntry> sample(std::string text = "hello") const {
        return {{Uuid::random(), now(), ClipboardHistoryKind::text, std::move(text), {}},
                {Uuid::random(), ReferenceDate{now().secondsSinceReferenceDate - 60}, ClipboardHistoryKind::files,
                 "a.txt", {"/home/u/a.txt"}}};
    }
    bool exists() const { return std::filesystem::exists(file); }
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
    EXPECT_EQ(sealed.size(), velmo::encodeClipboardHistory(entries).size() + 28);
    EXPECT_EQ(sealed.find("hello"), std::string::npos);

    const auto loaded = store->load();
    EXPECT_FALSE(loaded.keyUnavailable);
    EXPECT_EQ(loaded.entries, entries);

    // A fresh nonce per write: the same list seals differently.
    store->save(entries);
    EXPECT_NE(readText(file).substr(0, 12), sealed.substr(0, 12));
    EXPECT_EQ(keychain.itemCount(), 1u);

    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    std::string hex;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char byte[3];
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
    EXPECT_NE(opened.output.find(std::to_string(static_cast<long long>(entries[0].createdAt.secondsSinceReferenceDate))),
              std::string::npos)
        << opened.output;
}

TEST_F(SecureClipboardHistoryStoreTest, AnAlteredFileLoadsEmptyAndStaysUntilTheNextSave) {
    store->save(sample());
    std::string sealed = readText(file);
    for (const std::size_t at : {std::size_t{0}, std::size_t{20}, sealed.size() - 1}) {
        std::string altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        velmo::testkit::writeFile(file, altered);
        EXPECT_TRUE(store->load().entries.empty()) << at;
        EXPECT_EQ(readText(file), altered);
    }
    velmo::testkit::writeFile(file, sealed.substr(0, 27));  // shorter than nonce and tag
    EXPECT_TRUE(store->load().entries.empty());
    store->save(sample("new"));
    EXPECT_EQ(store->load().entries.front().value, "new");
}

TEST_F(SecureClipboardHistoryStoreTest, AKeyDeletedByHandLoadsEmptyAndTheNextSaveMakesANewOne) {
    store->save(sample("old"));
    const auto oldKey = keychain.peek(kService, kAccount);
    keychain.remove(kService, kAccount);
    const auto loaded = store->load();
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_FALSE(loaded.keyUnavailable);
    store->save(sample("new"));
    EXPECT_FALSE(keychain.peek(kService, kAccount) == oldKey);
    EXPECT_EQ(store->load().entries.front().value, "new");
}

TEST_F(SecureClipboardHistoryStoreTest, AnEmptySaveOrDeleteRemovesFileAndKeyAndNothingIsNoError) {
    store->deleteAll();  // neither exists
    EXPECT_FALSE(exists());
    store->save(sample());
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
    entries[1].createdAt = ReferenceDate{now().secondsSinceReferenceDate - 604801};
    store->save(entries);
    const auto loaded = store->load().entries;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], entries[0]);
}

TEST_F(SecureClipboardHistoryStoreTest, ALockedKeychainLosesNothingAndTheHistoryIsMergedOnceItOpens) {
    store->save(sample());  // "hello" and "a.txt"
    const std::string sealed = readText(file);
    keychain.locked = true;

    auto service = ClipboardHistoryService::make(sim.host());
    EXPECT_TRUE(service->entries().empty());
    service->setEnabled(true);
    sim.pasteboard->simulateCopyText("newer");
    sim.mainLoop->advance(800ms);
    sim.pasteboard->simulateCopyText("hello");  // the same item as one in the stored history
    sim.mainLoop->advance(800ms);
    EXPECT_EQ(service->entries().size(), 2u);
    // Nothing written, no key made, the file kept byte for byte.
    EXPECT_EQ(readText(file), sealed);
    EXPECT_EQ(keychain.itemCount(), 1u);

    keychain.locked = false;
    sim.pasteboard->simulateCopyText("newest");
    sim.mainLoop->advance(800ms);
    std::vector<std::string> values;
    for (const auto& e : service->entries()) values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<std::string>{"newest", "hello", "newer", "a.txt"}));
    std::vector<std::string> stored;
    for (const auto& e : store->load().entries) stored.push_back(e.value);
    EXPECT_EQ(stored, values);
}

}  // namespace
