/*
 * Adapts a view model to the Feature interface: identity and category are fixed at construction,
 * and the cleanup call is passed on to the view model.
 */
#pragma once

#include <memory>
#include <string>

#include "core/Feature.h"

namespace velmo {

// A registered input tweak: fixed identity, both input permissions, and a view model that its cleanup
// stops.
template <class ViewModel>
class TweakFeature : public Feature {
public:
    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    FeatureCategory category() const override { return category_; }
    std::set<FeaturePermission> requiredPermissions() const override {
        return {FeaturePermission::accessibility, FeaturePermission::inputMonitoring};
    }
    // The pointer is used unchecked, so a feature must be built with a view model that is not
    // null.
    void cleanup() override { viewModel_->cleanup(); }

    const std::shared_ptr<ViewModel>& viewModel() const { return viewModel_; }

protected:
    // Protected, so a tweak derives from this template and supplies its own identity.
    TweakFeature(std::string id, std::string title, FeatureCategory category,
                 std::shared_ptr<ViewModel> viewModel)
        : id_(std::move(id)),
          title_(std::move(title)),
          category_(category),
          viewModel_(std::move(viewModel)) {}

private:
    std::string id_;
    std::string title_;
    FeatureCategory category_;
    std::shared_ptr<ViewModel> viewModel_;
};

}  // namespace velmo
