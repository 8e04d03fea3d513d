#pragma once

#include <atomic>
#include <memory>

namespace velmo::platform {

// Handle of scheduled work. Copies share one flag; cancelling any copy cancels the work. Dropping a
// handle does not cancel: owners cancel explicitly before they replace or forget their work.
class Cancellable {
public:
    Cancellable() = default;
    static Cancellable make() { return Cancellable(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return !flag_ || flag_->load(); }
    bool isValid() const { return flag_ != nullptr; }

private:
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace velmo::platform
