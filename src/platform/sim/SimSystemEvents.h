#pragma once

#include <string>

#include "platform/SystemEvents.h"

namespace velmo::platform::sim {

// System events that the test raises; observers run at once (the test is on the main thread).
class SimSystemEvents : public SystemEvents {
public:
    ObserverToken addObserver(SystemEvent event, Handler handler) override {
        return observers_.add(nameOf(event), std::move(handler));
    }
    void removeObserver(ObserverToken token) override { observers_.remove(token); }

    // Test side.
    void simulate(SystemEvent event) {
        const std::string name = nameOf(event);
        observers_.deliver([&](const std::string& observed) { return observed == name; });
    }
    std::size_t observerCount(SystemEvent event) const { return observers_.count(nameOf(event)); }
    std::size_t observerCount() const { return observers_.size(); }

private:
    static std::string nameOf(SystemEvent event) { return std::to_string(static_cast<int>(event)); }
    ObserverList<Handler> observers_;
};

}  // namespace velmo::platform::sim
