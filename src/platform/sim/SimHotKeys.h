#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/HotKeys.h"
#include "platform/MainLoop.h"

namespace velmo::platform::sim {

// Hot keys in memory. The test marks combinations as held by the system or another application,
// makes the facility unavailable, and presses combinations; a press of a registered one reaches its
// handler in a task on the main loop. Answers come before registerHotKey returns, unless the test holds
// them back to answer them itself, as a desktop that asks the user does.
class SimHotKeys : public HotKeys {
public:
    explicit SimHotKeys(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

    std::optional<HandlerRef> installHandler(PressHandler handler) override;
    void removeHandler(HandlerRef handler) override;
    void registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                        const std::string& description, RegistrationCompletion completion) override;
    void unregisterHotKey(HotKeyRef hotKey) override;

    // Test side.
    struct Registration {
        HandlerRef handler;
        HotKeyCombination combination;
        std::uint32_t identifier;
        std::string description;
    };
    void setAvailable(bool available) { available_ = available; }
    // What the session answers about global hot keys (nothing: not yet); a change is announced.
    std::optional<bool> isAvailableInSession() const override { return sessionAnswer_; }
    void answerSessionAvailability(std::optional<bool> answer) {
        sessionAnswer_ = answer;
        availabilityChanged();
    }
    // The system or another application holds the combination: registering it is refused.
    void takeBySystem(HotKeyCombination combination) { taken_.insert(key(combination)); }
    // The user presses the combination. Returns whether a registration takes it.
    bool press(HotKeyCombination combination);
    std::vector<Registration> registrations() const;
    // Held back, the registrations wait for answerHeld; let go, the ones still held keep waiting.
    void holdAnswers(bool hold) { holding_ = hold; }
    std::size_t heldCount() const { return held_.size(); }
    // Answers the oldest registration held back: granted as the combination allows, or refused.
    void answerHeld(bool grant);
    std::size_t handlerCount() const { return handlers_->size(); }
    int registerAttempts() const { return attempts_; }

private:
    static std::uint64_t key(HotKeyCombination c) { return (std::uint64_t{c.keyCode} << 32) | c.modifiers; }

    std::shared_ptr<MainLoop> mainLoop_;
    bool available_ = true;
    std::optional<bool> sessionAnswer_ = true;
    // Shared with the delivery tasks, which find a removed handler gone.
    std::shared_ptr<std::map<HandlerRef, PressHandler>> handlers_ =
        std::make_shared<std::map<HandlerRef, PressHandler>>();
    std::map<HotKeyRef, Registration> registrations_;
    std::set<std::uint64_t> taken_;
    struct Held {
        Registration registration;
        RegistrationCompletion completion;
    };
    std::vector<Held> held_;
    bool holding_ = false;
    std::optional<HotKeyRef> grant(const Registration& registration);
    std::uint64_t next_ = 1;
    int attempts_ = 0;
};

}  // namespace velmo::platform::sim
