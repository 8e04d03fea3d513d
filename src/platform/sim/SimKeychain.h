#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Keychain.h"

namespace velmo::platform::sim {

// A keychain held in memory that the test can lock: while locked every lookup is unavailable and
// nothing can be added or deleted, as with a keyring that has not been unlocked since login. Usable
// from any thread, as a keyring is.
//
// Without a keyring (hasKeyring false, a keyring daemon's first run) an add() that may create one opens
// a prompt and waits, on its own thread, until the test answers it (answerPrompt) or the user's Cancel
// comes (dismissPrompt) or the caller cancels. A call on the main thread is counted: there it would
// freeze the window; its prompt is dismissed at once, since nobody could answer it.
class SimKeychain : public Keychain {
public:
    explicit SimKeychain(std::function<bool()> isMainThread = {}) : isMainThread_(std::move(isMainThread)) {}

    KeychainLookup find(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        ++findCount_;
        countMainThreadCall();
        if (locked) return {KeychainLookup::Status::unavailable, {}};
        const auto it = items_.find({std::string(service), std::string(account)});
        if (it == items_.end()) return {KeychainLookup::Status::noKey, {}};
        return {KeychainLookup::Status::found, it->second.copy()};
    }
    KeychainAddResult add(std::string_view service, std::string_view account, const SecretBytes& secret,
                          const KeychainPrompting& prompting = {}) override {
        const bool cancelled = prompting.cancellation.isCancelled();
        std::unique_lock lock(mutex_);
        countMainThreadCall();
        if (!hasKeyring) {
            if (!prompting.mayCreateKeyring || cancelled) return KeychainAddResult::noKeyring;
            if (!prompt(lock, prompting)) return KeychainAddResult::noKeyring;
        }
        if (locked) return KeychainAddResult::unavailable;
        const bool added =
            items_.emplace(Key{std::string(service), std::string(account)}, secret.copy()).second;
        return added ? KeychainAddResult::added : KeychainAddResult::unavailable;
    }
    void remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        countMainThreadCall();
        if (locked) return;
        items_.erase({std::string(service), std::string(account)});
    }

    // Test side.
    std::atomic<bool> locked = false;
    // False: no keyring exists yet (set before the first add).
    std::atomic<bool> hasKeyring = true;
    bool isPromptOpen() const {
        std::lock_guard lock(mutex_);
        return promptOpen_;
    }
    // How many prompts were opened.
    int promptCount() const {
        std::lock_guard lock(mutex_);
        return promptCount_;
    }
    // The user chose a password: the keyring exists from now on and the waiting add() goes on.
    void answerPrompt() { closePrompt(true); }
    // The user's Cancel: the waiting add() answers noKeyring.
    void dismissPrompt() { closePrompt(false); }
    // Calls made on the main thread (each would hold up the window while the keyring answers).
    int mainThreadCalls() const {
        std::lock_guard lock(mutex_);
        return mainThreadCalls_;
    }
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

    void countMainThreadCall() {
        if (isMainThread_ && isMainThread_()) ++mainThreadCalls_;
    }
    // Whether the user made the keyring. The handler takes the flag's lock, then ours: ours is never
    // held while the flag is asked.
    bool prompt(std::unique_lock<std::mutex>& lock, const KeychainPrompting& prompting) {
        if (isMainThread_ && isMainThread_()) return false;
        promptOpen_ = true;
        ++promptCount_;
        lock.unlock();
        if (prompting.willPrompt) prompting.willPrompt();
        prompting.cancellation.setHandler([this] { closePrompt(false); });
        lock.lock();
        answered_.wait(lock, [this] { return !promptOpen_; });
        const bool made = hasKeyring;
        lock.unlock();
        prompting.cancellation.clearHandler();
        lock.lock();
        return made;
    }
    void closePrompt(bool made) {
        std::lock_guard lock(mutex_);
        if (!promptOpen_) return;
        promptOpen_ = false;
        if (made) hasKeyring = true;
        answered_.notify_all();
    }

    std::function<bool()> isMainThread_;
    std::map<Key, SecretBytes> items_;
    int findCount_ = 0;
    int mainThreadCalls_ = 0;
    int promptCount_ = 0;
    bool promptOpen_ = false;
    std::condition_variable answered_;
    mutable std::mutex mutex_;
};

}  // namespace velmo::platform::sim
