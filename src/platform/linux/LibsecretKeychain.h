#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/Keychain.h"
#include "platform/Log.h"

namespace velmo::platform::linux_impl {

// The desktop's keyring through the Secret Service (libsecret). Items carry the attributes "service"
// and "account". Lookups load secrets without unlocking anything and never ask the user: an unlocked
// item gives its bytes; only locked items, or a keyring that does not answer, give "unavailable";
// nothing found gives "no key". (libsecret's simple lookup would answer "nothing" for a locked item.)
// New items go into the default collection, and only while it is unlocked; where there is none yet (a
// fresh keyring daemon), and the caller allows it, the service's own prompt makes one first, as
// secret-tool's store does. Calls block until the keyring answers (and until the user answers that
// prompt, or the caller cancels it).
// libsecret is opened at the first call; where it cannot be, every call answers "unavailable" and the
// log says which library is missing.
class LibsecretKeychain : public Keychain {
public:
    explicit LibsecretKeychain(Logger logger = {}, std::string library = "libsecret-1.so.0");
    ~LibsecretKeychain() override;

    KeychainLookup find(std::string_view service, std::string_view account) override;
    KeychainAddResult add(std::string_view service, std::string_view account, const SecretBytes& secret,
                          const KeychainPrompting& prompting = {}) override;
    void remove(std::string_view service, std::string_view account) override;

    struct Functions;

private:
    // The library's functions, or nothing when it could not be opened.
    const Functions* functions();

    Logger logger_;
    std::string library_;
    std::once_flag loaded_;
    std::unique_ptr<const Functions> functions_;
};

}  // namespace velmo::platform::linux_impl
