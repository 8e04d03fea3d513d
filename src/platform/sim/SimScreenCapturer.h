#pragma once

#include <utility>
#include <vector>

#include "platform/ScreenCapturer.h"

namespace velmo::platform::sim {

// A desktop that records each request and answers when the test says: a file or a failure.
class SimScreenCapturer : public ScreenCapturer {
public:
    void capture(bool interactive, Completion completion) override {
        requests_.push_back(interactive);
        pending_.push_back(std::move(completion));
    }

    std::optional<bool> isAvailableInSession() const override { return available_; }

    // Test side: the desktop's answer whether it takes screenshots, told to the program.
    void answerAvailability(std::optional<bool> available) {
        available_ = available;
        availabilityChanged();
    }
    // Whether each request so far was interactive.
    const std::vector<bool>& requests() const { return requests_; }
    std::size_t pendingCount() const { return pending_.size(); }
    // Answers the oldest request still open.
    void answer(Outcome outcome) {
        if (pending_.empty()) return;
        auto completion = std::move(pending_.front());
        pending_.erase(pending_.begin());
        if (completion) completion(std::move(outcome));
    }

private:
    std::vector<bool> requests_;
    std::vector<Completion> pending_;
    std::optional<bool> available_ = true;
};

}  // namespace velmo::platform::sim
