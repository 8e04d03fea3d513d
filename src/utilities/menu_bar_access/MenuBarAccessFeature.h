/*
 * Presents the view model to the feature registry under a fixed id, title and category, with
 * accessibility as its one required permission. It shares ownership of the view model, and cleanup
 * uses it without a null check, so the constructor needs a valid pointer.
 */
#pragma once

#include <memory>

#include "core/Feature.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

namespace velmo {

// Menu Bar Access in the feature registry.
class MenuBarAccessFeature : public Feature {
public:
    explicit MenuBarAccessFeature(std::shared_ptr<MenuBarAccessViewModel> viewModel)
        : viewModel_(std::move(viewModel)) {}

    std::string id() const override { return "menu-bar-access"; }
    std::string title() const override { return "Panel Access"; }
    FeatureCategory category() const override { return FeatureCategory::system; }
    std::set<FeaturePermission> requiredPermissions() const override {
        return {FeaturePermission::accessibility};
    }
    // Clears the query and the items, then dismisses the panel.
    void cleanup() override {
        viewModel_->query = std::string();
        viewModel_->items = std::vector<MenuBarAccessItem>();
        viewModel_->dismiss();
    }

    // The reference lives as long as the feature; copy the pointer to keep it longer.
    const std::shared_ptr<MenuBarAccessViewModel>& viewModel() const { return viewModel_; }

private:
    std::shared_ptr<MenuBarAccessViewModel> viewModel_;
};

}  // namespace velmo
