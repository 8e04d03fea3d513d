#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::tweaks_tests {

// A service that is started and stopped, whose answers the test scripts: the part that the tweak and
// mode service contracts (Base) share.
template <class Base>
struct FakeServiceCore : Base {
    bool active = false;
    // activate() throws this message while set.
    std::optional<std::string> activationError;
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
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

// A tweak service whose answers the test scripts, for any of the tweak service contracts (Base).
template <class Base>
struct FakeTweakService : FakeServiceCore<Base> {
    // The answers of the next recoverIfNeeded calls; once used up, recoverDefault.
    std::deque<bool> recoverAnswers;
    bool recoverDefault = true;

    void cleanup() override {
        this->calls.push_back("cleanup");
        this->active = false;
    }
    bool recoverIfNeeded() override {
        this->calls.push_back("recover");
        bool recovered = recoverDefault;
        if (!recoverAnswers.empty()) {
            recovered = recoverAnswers.front();
            recoverAnswers.pop_front();
        }
        this->active = recovered;
        return recovered;
    }
};

}  // namespace velmo::tweaks_tests
