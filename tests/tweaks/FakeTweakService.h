#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::tweaks_tests {

// A tweak service whose answers the test scripts, for any of the service contracts (Base).
template <class Base>
struct FakeTweakService : Base {
    bool active = false;
    // activate() throws this message while set.
    std::optional<std::string> activationError;
    // The answers of the next recoverIfNeeded calls; once used up, recoverDefault.
    std::deque<bool> recoverAnswers;
    bool recoverDefault = true;
    std::function<void()> emergency;
    std::vector<std::string> calls;

    bool isActive() const override { return active; }
    void setOnEmergencyDeactivation(std::function<void()> callback) override {
        emergency = std::move(callback);
    }
    void activate() override {
        calls.push_back("activate");
        if (activationError) throw std::runtime_error(*activationError);
        active = true;
    }
    void deactivate() override {
        calls.push_back("deactivate");
        active = false;
    }
    void cleanup() override {
        calls.push_back("cleanup");
        active = false;
    }
    bool recoverIfNeeded() override {
        calls.push_back("recover");
        bool recovered = recoverDefault;
        if (!recoverAnswers.empty()) {
            recovered = recoverAnswers.front();
            recoverAnswers.pop_front();
        }
        active = recovered;
        return recovered;
    }
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

}  // namespace velmo::tweaks_tests
