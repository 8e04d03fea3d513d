#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The user's keychain of generic-password items, named by service and account. Every call asks the
// keychain afresh; none unlocks it or asks the user anything.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual KeychainLookup find(std::string_view service, std::string_view account) = 0;
    // Adds a new item; false when the keychain refuses (it is locked, unreachable, or the item exists).
    virtual bool add(std::string_view service, std::string_view account, const SecretBytes& secret) = 0;
    // Deletes every item of the service and account that can be deleted; what is not there is no error.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace velmo::platform
