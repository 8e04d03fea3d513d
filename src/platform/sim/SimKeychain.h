#pragma once

#include "platform/Keychain.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace velmo::platform::sim {

// A keychain held in memory that the test can lock: while locked every lookup is unavailable and
// nothing can be added or deleted, as with a keyring that has not been unlocked since login. Usable
// from any thread, as a keyring is.
class SimKeychain : public Keychain {
public:
    KeychainLookup find(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        ++findCount_;
        if (locked) return {KeychainLookup::Status::unavailable, {}};
        const auto it = items_.find({std::string(service), std::string(account)});
        if (it == items_.end()) return {KeychainLookup::Status::noKey, {}};
        return {KeychainLookup::Status::found, it->second.copy()};
    }
    bool add(std::string_view service, std::string_view account, const SecretBytes& secret) override {
        std::lock_guard lock(mutex_);
        if (locked) return false;
        return items_.emplace(Key{std::string(service), std::string(account)}, secret.copy()).second;
    }
    void remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (locked) return;
        items_.erase({std::string(service), std::string(account)});
    }

    // Test side.
    std::atomic<bool> locked = false;
    bool contains(std::string_view service, std::string_view account) const {
        std::lock_guard lock(mutex_);
        return items_.contains({std::string(service), std::string(account)});
    }
    std::size_t itemCount() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    int findCount() const {
        std::lock_guard lock(mutex_);
        return findCount_;
    }
    // The stored bytes (empty when there is no item), whatever the lock.
    SecretBytes peek(std::string_view service, std::string_view account) const {
        std::lock_guard lock(mutex_);
        const auto it = items_.find({std::string(service), std::string(account)});
        return it == items_.end() ? SecretBytes() : it->second.copy();
    }

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, SecretBytes> items_;
    int findCount_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace velmo::platform::sim
