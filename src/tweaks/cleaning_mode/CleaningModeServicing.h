#pragma once

#include <functional>

namespace velmo {

// What the Cleaning Mode view model drives: one mode that blocks input until it is ended. Main thread
// only.
class CleaningModeServicing {
public:
    virtual ~CleaningModeServicing() = default;

    // Heard after the mode ended by itself (exit gesture, automatic exit, watchdog, tap failure).
    virtual void setOnEmergencyDeactivation(std::function<void()> callback) = 0;
    virtual bool isActive() const = 0;
    // Whether this session can block input at all (an X11 display), whatever the permissions.
    virtual bool isAvailableInSession() const { return true; }
    // Starts the mode; nothing when it runs. Throws a std::exception whose what() is the message for
    // the user; nothing is left shown or blocked then.
    virtual void activate() = 0;
    // Ends the mode; harmless when it does not run.
    virtual void deactivate() = 0;
};

}  // namespace velmo
