#pragma once

#include <memory>

#include "platform/LoginItems.h"

namespace velmo {

// Registers the application to start at login, or not.
class LoginItemManaging {
public:
    virtual ~LoginItemManaging() = default;
    // Throws the system's refusal (platform::LoginItemError) unchanged.
    virtual void setEnabled(bool enabled) = 0;
};

// Over the system's login items: a registration that is there already (or waits for the user's
// approval) is not made again, and one that is not there is not removed.
class LoginItemManager : public LoginItemManaging {
public:
    explicit LoginItemManager(std::shared_ptr<platform::LoginItems> loginItems)
        : loginItems_(std::move(loginItems)) {}

    void setEnabled(bool enabled) override;

private:
    std::shared_ptr<platform::LoginItems> loginItems_;
};

}  // namespace velmo
