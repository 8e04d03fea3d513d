#pragma once

#include <memory>

#include "core/Feature.h"
#include "optimizer/OptimizerViewModel.h"

namespace velmo::optimizer {

// Clean Up or Optimize System in the feature registry; both share the one view model.
class OptimizerFeature : public Feature {
public:
    OptimizerFeature(OptimizerOperationKind kind, std::shared_ptr<OptimizerViewModel> viewModel)
        : kind_(kind), viewModel_(std::move(viewModel)) {}

    std::string id() const override {
        return kind_ == OptimizerOperationKind::cleanUp ? "optimizer-clean-up" : "optimizer-system";
    }
    std::string title() const override {
        return kind_ == OptimizerOperationKind::cleanUp ? "Clean Up" : "Optimize System";
    }
    FeatureCategory category() const override { return FeatureCategory::system; }
    std::set<FeaturePermission> requiredPermissions() const override { return {}; }
    // Hides the window unless something runs; a run under way is neither waited for nor stopped.
    void cleanup() override {
        if (!viewModel_->isBusy()) viewModel_->close();
    }

    OptimizerOperationKind kind() const { return kind_; }
    const std::shared_ptr<OptimizerViewModel>& viewModel() const { return viewModel_; }

private:
    OptimizerOperationKind kind_;
    std::shared_ptr<OptimizerViewModel> viewModel_;
};

}  // namespace velmo::optimizer
