#pragma once

#include "platform/Keychain.h"

namespace velmo::platform::linux_impl {

// The desktop's keyring through the Secret Service (libsecret). Items carry the attributes "service"
// and "account". Lookups load secrets without unlocking anything and never ask the user: an unlocked
// item gives its bytes; only locked items, or a keyring that does not answer, give "unavailable";
// nothing found gives "no key". (libsecret's simple lookup would answer "nothing" for a locked item.)
// New items go into the default collection, and only while it is unlocked; where there is none yet (a
// fresh keyring daemon), and the caller allows it, the service's own prompt makes one first, as
// secret-tool's store does. Calls block until the keyring answers (and until the user answers that
// prompt, or the caller cancels it).
class LibsecretKeychain : public Keychain {
public:
    KeychainLookup find(std::string_view service, std::string_view account) override;
    KeychainAddResult add(std::string_view service, std::string_view account, const SecretBytes& secret,
                          const KeychainPrompting& prompting = {}) override;
    void remove(std::string_view service, std::string_view account) override;
};

}  // namespace velmo::platform::linux_impl
