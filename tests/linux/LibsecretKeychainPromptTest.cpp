// The keychain on a keyring daemon's first run, before any keyring exists: the key is stored the way
// secret-tool stores one, after the daemon's own prompt for the new keyring (answered on a private X
// server).
#include <gtest/gtest.h>

#include <future>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/linux/LibsecretKeychain.h"
#include "testkit/KeyringServer.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/XvfbServer.h"

using velmo::platform::KeychainLookup;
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
    // libsecret keeps the first bus it meets: this test runs in a process of its own (ctest), as the other
    // keychain tests do with theirs.

    ASSERT_EQ(keyring.startPrompter(display.display()), "");
    LibsecretKeychain keychain;
    const unsigned char key[] = {'k', '3', 'y', 1, 2};
    // The store waits for the prompt's answer, which another thread gives meanwhile (libsecret stays on
    // this one).
    auto answered = std::async(std::launch::async, [&] { return keyring.answerPrompt("velmo-new-keyring"); });
    bool added = false;
    {
#if defined(__SANITIZE_ADDRESS__)
        // libsecret's prompt keeps two small blocks of its own for good.
        __lsan::ScopedDisabler libraryAllocations;
#endif
        added = keychain.add("velmo.test", "prompted", SecretBytes(key, sizeof key));
    }
    EXPECT_EQ(answered.get(), "");
    ASSERT_TRUE(added);

    const auto found = keychain.find("velmo.test", "prompted");
    ASSERT_EQ(found.status, KeychainLookup::Status::found);
    EXPECT_TRUE(found.bytes == SecretBytes(key, sizeof key));
    // Where secret-tool finds it too, in the keyring the prompt made the default.
    const auto looked = runProgram({"/usr/bin/secret-tool", "lookup", "service", "velmo.test", "account", "prompted"},
                                   keyring.environment());
    EXPECT_EQ(looked.status, 0);
    EXPECT_EQ(looked.output, std::string(reinterpret_cast<const char*>(key), sizeof key));
}

}  // namespace
