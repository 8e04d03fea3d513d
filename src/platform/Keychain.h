#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Cancellation.h"

namespace velmo::platform {

// Secret bytes that are overwritten with zeros when they go. Move-only, so no stray copy remains.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // An explicit copy, for the few places that must keep one (a simulated keychain).
    SecretBytes copy() const { return SecretBytes(bytes_.data(), bytes_.size()); }

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

    void wipe();

private:
    std::vector<unsigned char> bytes_;
};

// What a keychain lookup found.
struct KeychainLookup {
    enum class Status {
        found,        // the item exists and its bytes could be read
        noKey,        // no such item
        unavailable,  // the keychain is locked or cannot be reached: whether the item exists is unknown
    };
    Status status = Status::noKey;
    SecretBytes bytes;  // only when found
};

// How add() meets a keyring that does not exist yet (a keyring daemon's first run).
struct KeychainPrompting {
    // The keyring may then ask the user, in its own prompt, for a new keyring's password, and add()
    // waits for the answer. Otherwise add() answers noKeyring without asking.
    bool mayCreateKeyring = false;
    // Told on the calling thread just before the keyring asks.
    std::function<void()> willPrompt;
    // Cancelled from any thread: the prompt is dismissed (or never asked) and add() answers noKeyring.
    support::CancellationFlag cancellation;
};

enum class KeychainAddResult {
    added,
    unavailable,  // the keyring is locked or cannot be reached, or the item exists already
    noKeyring,    // there is no keyring to hold it: its prompt was dismissed, or not to be asked
};

// The user's keychain of generic-password items, named by service and account. Every call asks the
// keychain afresh and waits for its answer (add() also for the user's, see KeychainPrompting): never
// call it on the main thread. None unlocks a keyring or asks the user anything else.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual KeychainLookup find(std::string_view service, std::string_view account) = 0;
    // Adds a new item into the default keyring while it is unlocked.
    virtual KeychainAddResult add(std::string_view service, std::string_view account,
                                  const SecretBytes& secret, const KeychainPrompting& prompting = {}) = 0;
    // Deletes every item of the service and account that can be deleted; what is not there is no error.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace velmo::platform
