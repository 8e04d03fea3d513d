#pragma once

#include <optional>
#include <utility>

#include "platform/ColorSampler.h"

namespace velmo::platform::sim {

// A sampler that stays open until the test picks a colour or cancels.
class SimColorSampler : public ColorSampler {
public:
    void showSampler(SelectionHandler handler) override {
        ++showCount_;
        if (!available_) {
            handler(Failure::unavailable);
            return;
        }
        pending_ = std::move(handler);
    }

    // Test side.
    bool isShowing() const { return static_cast<bool>(pending_); }
    int showCount() const { return showCount_; }
    // The user picks the colour, or cancels with nothing; the sampler closes.
    void choose(std::optional<SampledColor> color) {
        auto handler = std::exchange(pending_, nullptr);
        if (!handler) return;
        if (color)
            handler(*color);
        else
            handler(Failure::cancelled);
    }
    // Without a sampler every show answers at once that there is none.
    void setAvailable(bool available) { available_ = available; }

private:
    SelectionHandler pending_;
    bool available_ = true;
    int showCount_ = 0;
};

}  // namespace velmo::platform::sim
