#include "platform/sim/SimPermissions.h"

namespace velmo::platform::sim {

bool SimPermissions::isGranted(Permission permission) const {
    const auto it = granted_->find(permission);
    return it != granted_->end() && it->second;
}

void SimPermissions::setGranted(Permission permission, bool granted) { (*granted_)[permission] = granted; }

bool SimPermissions::request(Permission permission) {
    // A permission that is already there shows no prompt.
    if (isGranted(permission)) return true;
    prompts_.push_back(permission);
    const Answer answer = answers_.count(permission) ? answers_.at(permission) : Answer::never();
    switch (answer.kind) {
        case Answer::Kind::grantNow:
            setGranted(permission, true);
            return true;
        case Answer::Kind::grantAfter:
            // The handle is not kept: a grant in System Settings cannot be taken back by the program.
            mainLoop_->after(answer.delay, [weak = std::weak_ptr(granted_), permission] {
                if (auto granted = weak.lock()) (*granted)[permission] = true;
            });
            return false;
        case Answer::Kind::never:
            return false;
    }
    return false;
}

}  // namespace velmo::platform::sim
