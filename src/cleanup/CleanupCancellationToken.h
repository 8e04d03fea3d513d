#pragma once

#include <mutex>

namespace velmo::cleanup {

// The cancel flag that the optimizer view model shares with a scan and the clean run that follows
// it. Held by std::shared_ptr; the flag is read and written only under the token's lock. A token
// starts uncancelled and is never reset.
class CleanupCancellationToken {
public:
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard guard(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

}  // namespace velmo::cleanup
