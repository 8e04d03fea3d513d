#pragma once

#include "platform/Keychain.h"

namespace velmo::platform::linux_impl {

// The desktop's keyring through the Secret Service (libsecret). Items carry the attributes "service"
// and "account". Lookups load secrets without unlocking anything and never ask the user: an unlocked
// item gives its bytes; only locked items, or a keyring that does not answer, give "unavailable";
// nothing found gives "no key". (libsecret's simple lookup would answer "nothing" for a locked item.)
// New items go into the default collection, and only while it is unlocked. Calls block until the
// keyring answers.
class LibsecretKeychain : public Keychain {
public:
    KeychainLookup find(std::string_view service, std::string_view account) override;
    bool add(std::string_view service, std::string_view account, const SecretBytes& secret) override;
    void remove(std::string_view service, std::string_view account) override;
};

}  // namespace velmo::platform::linux_impl
