// The keychain and the encrypted clipboard history on a real keyring (gnome-keyring on a private bus).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/LibsecretKeychain.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/KeyringServer.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using velmo::SecureClipboardHistoryStore;
using velmo::platform::KeychainAddResult;
using velmo::platform::KeychainLookup;
using velmo::platform::SecretBytes;
using velmo::platform::linux_impl::LibsecretKeychain;
using velmo::testkit::KeyringServer;
using velmo::testkit::runProgram;
using velmo::testkit::ScopedEnvironment;

namespace {

// One keyring for the process: libsecret keeps its connection to the first session bus it meets.
KeyringServer& keyring() {
    // Made when the first fixture is built and kept until the process ends, so items one test
    // leaves behind are still there for the next.
    static KeyringServer instance;
    return instance;
}

struct LibsecretKeychainTest : ::testing::Test {
    void SetUp() override {
        if (!keyring().problem().empty()) GTEST_SKIP() << keyring().problem();
    }
    // Declared ahead of the keychain, so the private bus is in the environment before the keychain
    // is built and before a test body runs; a first connection to the user's own bus would last
    // for the process.
    ScopedEnvironment bus{"DBUS_SESSION_BUS_ADDRESS", keyring().busAddress()};
    LibsecretKeychain keychain;

    // Asks secret-tool, a program apart from the keychain under test. A failed lookup comes back
    // as text such as "(status 1)", so one string comparison covers both a hit and a miss.
    std::string secretToolLookup(const std::string& service, const std::string& account) {
        const auto found = runProgram({"/usr/bin/secret-tool", "lookup", "service", service, "account", account},
                                      keyring().environment());
        return found.status == 0 ? found.output : std::string("(status ") + std::to_string(found.status) + ")";
    }
};

SecretBytes bytesOf(std::string_view text) {
    // The length goes along because the secrets hold control bytes; nothing here relies on a
    // terminating zero.
    return SecretBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST_F(LibsecretKeychainTest, AddFindAndRemoveAnItemThatOtherProgramsSee) {
    EXPECT_EQ(keychain.find("velmo.test", "first").status, KeychainLookup::Status::noKey);
    ASSERT_EQ(keychain.add("velmo.test", "first", bytesOf("s3cret\x01\x02")), KeychainAddResult::added);
    EXPECT_EQ(keychain.add("velmo.test", "first", bytesOf("other")),
              KeychainAddResult::unavailable);  // not replaced
    // Still the first value: the refused add left the stored bytes alone.
    const auto found = keychain.find("velmo.test", "first");
    ASSERT_EQ(found.status, KeychainLookup::Status::found);
    EXPECT_TRUE(found.bytes == bytesOf("s3cret\x01\x02"));
    EXPECT_EQ(keychain.find("velmo.test", "second").status, KeychainLookup::Status::noKey);
    // secret-tool finds the item by two attributes, service and account, so their names and the
    // raw bytes are a format shared with other programs.
    EXPECT_EQ(secretToolLookup("velmo.test", "first"), "s3cret\x01\x02");

    keychain.remove("velmo.test", "first");
    keychain.remove("velmo.test", "first");  // nothing left: no error
    EXPECT_EQ(keychain.find("velmo.test", "first").status, KeychainLookup::Status::noKey);

    // An item another program stored is found too.
    const auto stored = runProgram({"/bin/sh", "-c",
                                    "printf made-by-hand | /usr/bin/secret-tool store --label=x service velmo.test "
                                    "account by-hand"},
                                   keyring().environment());
    ASSERT_EQ(stored.status, 0) << stored.output;
    EXPECT_TRUE(keychain.find("velmo.test", "by-hand").bytes == bytesOf("made-by-hand"));
}

TEST_F(LibsecretKeychainTest, TheFirstSaveOfTheHistoryMakesItsKeyInTheKeyring) {
    velmo::testkit::TempDir home;
    auto mainLoop = std::make_shared<velmo::platform::sim::SimMainLoop>();
    const auto locations = velmo::platform::Locations::fromMap({{"HOME", home.path().string()}});
    SecureClipboardHistoryStore store(std::make_shared<LibsecretKeychain>(), locations,
                                      [&] { return velmo::support::ReferenceDate::from(mainLoop->now()); });
    // secret-tool ends with status 1 when nothing matches: building the store alone makes no key.
    ASSERT_EQ(secretToolLookup(SecureClipboardHistoryStore::kService, SecureClipboardHistoryStore::kAccount),
              "(status 1)");
    const std::vector<velmo::ClipboardHistoryEntry> entries{
        {velmo::support::Uuid::random(), velmo::support::ReferenceDate::from(mainLoop->now()),
         velmo::ClipboardHistoryKind::text, "kept in the keyring", {}}};
    store.save(entries);
    // The key is 32 raw bytes. A failed lookup would give the 10 characters of "(status 1)", so
    // the size also proves that a key was found.
    EXPECT_EQ(secretToolLookup(SecureClipboardHistoryStore::kService, SecureClipboardHistoryStore::kAccount).size(),
              32u);
    EXPECT_EQ(store.load().entries, entries);
    // Deleting the history takes the key out of the keyring as well, so the same lookup misses
    // again.
    store.deleteAll();
    EXPECT_EQ(secretToolLookup(SecureClipboardHistoryStore::kService, SecureClipboardHistoryStore::kAccount),
              "(status 1)");
}

// Last in this file (tests run in file order): nothing unlocks the keyring again without asking its
// user.
TEST_F(LibsecretKeychainTest, LockedCollectionsAreUnavailableNotMissing) {
    ASSERT_EQ(keychain.add("velmo.test", "locked", bytesOf("inside")), KeychainAddResult::added);
    GError* error = nullptr;
    // The flag has the collections fetched now; without it the list asked for next could be null
    // because nobody had loaded them.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    ASSERT_TRUE(collections);
    GList* locked = nullptr;
    // Returns how many collections were locked and puts those in a list of its own. Both lists
    // hold a reference for each element, hence the two full frees before the service is released.
    const int count = secret_service_lock_sync(service, collections, nullptr, &locked, &error);
    ASSERT_GT(count, 0) << (error ? error->message : "");
    g_list_free_full(locked, g_object_unref);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    // The item still exists but its secret cannot be read. Were that reported as noKey, a caller
    // could take the key for absent and make a new one.
    EXPECT_EQ(keychain.find("velmo.test", "locked").status, KeychainLookup::Status::unavailable);
    EXPECT_EQ(keychain.add("velmo.test", "new", bytesOf("x")), KeychainAddResult::unavailable);
    keychain.remove("velmo.test", "locked");  // refused quietly
    // Nothing that is not there reads as unavailable either: the search itself still answers.
    EXPECT_EQ(keychain.find("velmo.test", "never-made").status, KeychainLookup::Status::noKey);
}

// Without its library the keychain answers as a keyring that cannot be reached, and says which
// library is missing; it needs no keyring to do so.
TEST(LibsecretKeychainWithoutItsLibrary, AnswersUnavailableAndLogsTheLibrary) {
    auto log = std::make_shared<velmo::platform::sim::SimLog>();
    // The second argument names the library to load, so the failure can be had on a machine that
    // does have libsecret.
    LibsecretKeychain keychain(velmo::platform::Logger(log, "Keychain"), "libvelmo-missing-secret.so.0");
    EXPECT_EQ(keychain.find("velmo.test", "first").status, KeychainLookup::Status::unavailable);
    EXPECT_EQ(keychain.add("velmo.test", "first", bytesOf("s3cret")), KeychainAddResult::unavailable);
    keychain.remove("velmo.test", "first");
    const auto messages = log->messages("Keychain");
    ASSERT_EQ(messages.size(), 1u);  // once, not at every call
    EXPECT_NE(messages[0].find("libvelmo-missing-secret.so.0"), std::string::npos) << messages[0];
}

}  // namespace
