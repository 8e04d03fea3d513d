#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/LoginItems.h"

namespace velmo::platform::sim {

// A login item whose status the test sets. Registering makes it enabled and unregistering not
// registered, unless the test scripted a refusal, which is thrown with its text (once per script).
// Every call is logged by name.
class SimLoginItems : public LoginItems {
public:
    LoginItemStatus status() const override {
        calls_.emplace_back("status");
        return currentStatus;
    }
    void registerApp() override {
        calls_.emplace_back("register");
        throwScriptedFailure();
        currentStatus = LoginItemStatus::enabled;
    }
    void unregisterApp() override {
        calls_.emplace_back("unregister");
        throwScriptedFailure();
        currentStatus = LoginItemStatus::notRegistered;
    }

    // Test side.
    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // The next register or unregister throws this text.
    void failNext(std::string text) { failure_ = std::move(text); }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    void throwScriptedFailure() {
        if (!failure_) return;
        const std::string text = std::move(*failure_);
        failure_.reset();
        throw LoginItemError(text);
    }

    std::optional<std::string> failure_;
    mutable std::vector<std::string> calls_;
};

}  // namespace velmo::platform::sim
