#pragma once

// A Finder key tweak's service running on the simulated session, with the places a key press can land.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/Feature.h"
#include "core/FeatureState.h"
#include "core/PermissionManager.h"
#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimHost.h"

namespace velmo::tweaks_tests {

// Where the user is when a key goes down.
enum class Place {
    finderFileList,
    finderColumnGroup,
    renamingInFinder,
    finderSearchField,
    finderButton,
    noAccessibilityAnswer,
    anotherApplication
};

inline std::string describe(Place place) {
    switch (place) {
        case Place::finderFileList:
            return "Finder file list";
        case Place::finderColumnGroup:
            return "Finder group";
        case Place::renamingInFinder:
            return "renaming in Finder";
        case Place::finderSearchField:
            return "Finder search field";
        case Place::finderButton:
            return "Finder button";
        case Place::noAccessibilityAnswer:
            return "no Accessibility answer";
        case Place::anotherApplication:
            return "another application";
    }
    return {};
}

// The simulated session with both permissions granted, where key presses without flags of their own
// carry defaultFlags.
template <platform::EventFlags defaultFlags = 0>
struct FinderKeySession : ::testing::Test {
    platform::sim::SimHost sim;

    std::shared_ptr<FinderContextProviding> finderContext() const {
        return std::make_shared<SystemFinderContextProvider>(sim.workspace, sim.accessibility);
    }
    // Grants both permissions, starts the service and puts the user in a Finder file list.
    template <class Service>
    void start(Service& service) {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        service.activate();
        at(Place::finderFileList);
    }
    void at(Place place) {
        sim.workspace->bringToFront("com.apple.finder");
        sim.accessibility->focus("AXOutline");
        switch (place) {
            case Place::finderFileList:
                break;
            case Place::finderColumnGroup:
                sim.accessibility->focus("AXGroup", "AXUnknown");
                break;
            case Place::renamingInFinder:
                sim.accessibility->focus("AXTextField");
                break;
            case Place::finderSearchField:
                sim.accessibility->focus("AXTextField", "AXSearchField");
                break;
            case Place::finderButton:
                sim.accessibility->focus("AXButton");
                break;
            case Place::noAccessibilityAnswer:
                sim.accessibility->failFocusedElement(platform::AccessibilityError::apiDisabled);
                break;
            case Place::anotherApplication:
                sim.workspace->bringToFront("com.example.Editor");
                break;
        }
    }
    std::optional<platform::InputEvent> down(std::int64_t key, platform::EventFlags flags = defaultFlags,
                                             bool repeat = false) {
        return sim.eventTaps->input(
            platform::InputEvent::keyboard(platform::EventType::keyDown, key, flags, repeat));
    }
    std::optional<platform::InputEvent> up(std::int64_t key, platform::EventFlags flags = defaultFlags) {
        return sim.eventTaps->input(platform::InputEvent::keyboard(platform::EventType::keyUp, key, flags));
    }
};

// A Finder key tweak whose service needs nothing but the Finder context.
template <class Service>
struct FinderKeyTweak : FinderKeySession<> {
    std::shared_ptr<Service> service = Service::make(sim.host(), finderContext());

    void SetUp() override { start(*service); }
};

// One key press of a table: where, which key with which flags, and whether the tweak converts it.
struct PressCase {
    Place place;
    std::int64_t key;
    platform::EventFlags flags;
    bool converted;
};

inline void expectKey(const std::optional<platform::InputEvent>& event, std::int64_t key,
                      platform::EventFlags flags) {
    ASSERT_TRUE(event) << "dropped";
    EXPECT_EQ(event->keyCode, key);
    EXPECT_EQ(event->flags, flags);
}

// A Finder key tweak's feature: its identity and both input permissions, the tweak restored at launch
// with its tap, and a cleanup that removes the tap and leaves the tweak off.
template <class Feature, class ViewModel, class Service>
void expectFinderKeyFeature(const std::string& id, const std::string& title, FeatureCategory category) {
    platform::sim::SimHost sim;
    sim.permissions->setGranted(platform::Permission::accessibility, true);
    sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    auto service = Service::make(
        sim.host(), std::make_shared<SystemFinderContextProvider>(sim.workspace, sim.accessibility));
    Feature feature(
        ViewModel::make(std::make_shared<PermissionManager>(sim.permissions), service, sim.mainLoop));
    EXPECT_EQ(feature.id(), id);
    EXPECT_EQ(feature.title(), title);
    EXPECT_EQ(feature.category(), category);
    EXPECT_EQ(
        feature.requiredPermissions(),
        (std::set<FeaturePermission>{FeaturePermission::accessibility, FeaturePermission::inputMonitoring}));
    ASSERT_TRUE(feature.viewModel()->restoreAtLaunch());
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_EQ(sim.eventTaps->taps()[0].mask, Service::eventMask);
    feature.cleanup();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    EXPECT_EQ(feature.viewModel()->state.get(), FeatureState::inactive);
}

}  // namespace velmo::tweaks_tests
