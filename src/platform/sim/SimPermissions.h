#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/Permissions.h"

namespace velmo::platform::sim {

// Permissions whose state and whose answers to a request the test scripts. A request that finds the
// permission missing shows a prompt (recorded in prompts()) and is answered as scripted: granted at
// once, granted after a delay on the main loop's virtual clock, or never (the default: the user
// has not answered).
class SimPermissions : public Permissions {
public:
    struct Answer {
        enum class Kind { grantNow, grantAfter, never };
        Kind kind = Kind::never;
        MainLoop::Duration delay{0};

        static Answer grantNow() { return {Kind::grantNow, {}}; }
        static Answer grantAfter(MainLoop::Duration delay) { return {Kind::grantAfter, delay}; }
        static Answer never() { return {Kind::never, {}}; }
    };

    explicit SimPermissions(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

    bool isGranted(Permission permission) const override;
    bool request(Permission permission) override;
    bool isAvailableInSession(Permission permission) const override {
        return !unavailable_.contains(permission);
    }

    // Test side.
    void setGranted(Permission permission, bool granted);
    // How the next requests of the permission are answered, until scripted again.
    void scriptRequest(Permission permission, Answer answer) { answers_[permission] = answer; }
    const std::vector<Permission>& prompts() const { return prompts_; }
    // This session cannot grant the permission at all.
    void setUnavailableInSession(Permission permission) { unavailable_.insert(permission); }

private:
    std::shared_ptr<MainLoop> mainLoop_;
    // Shared with scheduled grants, which hold it weakly.
    std::shared_ptr<std::map<Permission, bool>> granted_ = std::make_shared<std::map<Permission, bool>>();
    std::map<Permission, Answer> answers_;
    std::vector<Permission> prompts_;
    std::set<Permission> unavailable_;
};

}  // namespace velmo::platform::sim
