/*
 * Adapts the coordinator, which serves both scroll tweaks, to an interface made for one tweak by
 * adding the stored kind to the calls. Switching one service off therefore leaves the other's kind
 * enabled. Session availability takes no kind and is the same for both.
 */
#pragma once

#include <memory>

#include "tweaks/common/PermissionedEventTapServicing.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementCoordinator.h"

namespace velmo {

// The service of one scroll tweak: every operation is the shared coordinator's, for this tweak's kind.
class ScrollEnhancementService : public PermissionedEventTapServicing {
public:
    // The coordinator must not be null: the calls below dereference it unchecked.
    ScrollEnhancementService(ScrollEnhancementKind kind,
                             std::shared_ptr<ScrollEnhancementCoordinator> coordinator)
        : kind_(kind), coordinator_(std::move(coordinator)) {}

    bool isAvailableInSession() const override { return coordinator_->isAvailableInSession(); }
    bool isActive() const override { return coordinator_->isActive(kind_); }
    void setOnEmergencyDeactivation(std::function<void()> callback) override {
        coordinator_->setEmergencyHandler(kind_, std::move(callback));
    }
    // An EventTapServiceError from enable passes through to the caller.
    void activate() override { coordinator_->enable(kind_); }
    void deactivate() override { coordinator_->disable(kind_); }
    void cleanup() override { coordinator_->disable(kind_); }
    bool recoverIfNeeded() override { return coordinator_->recoverIfNeeded(kind_); }

    ScrollEnhancementKind kind() const { return kind_; }
    const std::shared_ptr<ScrollEnhancementCoordinator>& coordinator() const { return coordinator_; }

private:
    ScrollEnhancementKind kind_;
    std::shared_ptr<ScrollEnhancementCoordinator> coordinator_;
};

}  // namespace velmo
