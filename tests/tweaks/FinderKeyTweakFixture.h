#pragma once

// A Finder key tweak's service running on the simulated session, with the places a key press can land.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

template <class Service>
struct FinderKeyTweak : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<Service> service = Service::make(
        sim.host(), std::make_shared<SystemFinderContextProvider>(sim.workspace, sim.accessibility));

    void SetUp() override {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        service->activate();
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
    std::optional<platform::InputEvent> down(std::int64_t key, platform::EventFlags flags = 0,
                                             bool repeat = false) {
        return sim.eventTaps->input(
            platform::InputEvent::keyboard(platform::EventType::keyDown, key, flags, repeat));
    }
    std::optional<platform::InputEvent> up(std::int64_t key, platform::EventFlags flags = 0) {
        return sim.eventTaps->input(platform::InputEvent::keyboard(platform::EventType::keyUp, key, flags));
    }
};

inline void expectKey(const std::optional<platform::InputEvent>& event, std::int64_t key,
                      platform::EventFlags flags) {
    ASSERT_TRUE(event) << "dropped";
    EXPECT_EQ(event->keyCode, key);
    EXPECT_EQ(event->flags, flags);
}

}  // namespace velmo::tweaks_tests
