#pragma once

#include <memory>

#include "core/Feature.h"
#include "optimizer/CleanUninstallViewModel.h"

namespace velmo::optimizer {

// Clean Uninstall in the feature registry.
class CleanUninstallFeature : public Feature {
public:
    explicit CleanUninstallFeature(std::shared_ptr<CleanUninstallViewModel> viewModel)
        : viewModel_(std::move(viewModel)) {}

    std::string id() const override { return "optimizer-clean-uninstall"; }
    std::string title() const override { return "Clean Uninstall"; }
    FeatureCategory category() const override { return FeatureCategory::system; }
    std::set<FeaturePermission> requiredPermissions() const override { return {}; }
    // Hides the window; a removal under way refuses it and runs on.
    void cleanup() override { viewModel_->close(); }

    const std::shared_ptr<CleanUninstallViewModel>& viewModel() const { return viewModel_; }

private:
    std::shared_ptr<CleanUninstallViewModel> viewModel_;
};

}  // namespace velmo::optimizer
