#pragma once

#include <algorithm>

#include "platform/ServicesMenu.h"

namespace velmo::platform::sim {

// Offered entries in memory; the test calls them as another program would.
class SimServicesMenu : public ServicesMenu {
public:
    bool install(std::vector<std::string> entries, Handler handler) override {
        ++installCount_;
        entries_ = std::move(entries);
        handler_ = std::move(handler);
        return true;
    }
    void uninstall() override {
        entries_.clear();
        handler_ = nullptr;
    }

    // Test side.
    struct Answer {
        bool handled = false;                // an offered entry took the call
        std::optional<std::string> failure;  // its failure text
    };
    Answer call(const std::string& entry, const std::vector<std::string>& items = {},
                const std::string& userData = {}) {
        if (!handler_ || std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) return {};
        auto handler = handler_;  // the entry may replace the offer
        return {true, handler(entry, items, userData)};
    }
    const std::vector<std::string>& entries() const { return entries_; }
    int installCount() const { return installCount_; }

private:
    std::vector<std::string> entries_;
    Handler handler_;
    int installCount_ = 0;
};

}  // namespace velmo::platform::sim
