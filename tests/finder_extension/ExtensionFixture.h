/*
 * Shared base for the extension's tests: it builds a FinderSync on simulated services and keeps
 * handles to them, so a test can set up state and read results. Tests change the members first and
 * then call make, which hands the current ones over through facilities. Selections go in through
 * the controller, switches through the defaults suite, and failures come back as alerts.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "finder_extension/FinderSync.h"
#include "platform/sim/SimAlertPresenter.h"
#include "platform/sim/SimContainingApplication.h"
#include "platform/sim/SimFinderSyncController.h"
#include "platform/sim/SimHost.h"
#include "shared/FinderSuiteKeys.h"
#include "testkit/TempDir.h"

namespace velmo::test {

namespace fs = std::filesystem;

// The extension on the simulated platform, in a temporary home whose path has no symbolic link.
struct ExtensionFixture : ::testing::Test {
    // Takes the members as they are at the time of the call. Replacing the clock or defaultsStore
    // afterwards does not reach an extension already made.
    FinderSyncFacilities facilities() {
        FinderSyncFacilities f;
        f.controller = controller;
        f.defaults = defaultsStore;
        f.locations = sim.locations;
        // Unlike the other entries, this reads the member at each call, so a later change is seen;
        // the fixture has to outlive whoever holds the function.
        f.accountHome = [this] { return accountHome; };
        f.distributedNotifications = sim.distributedNotifications;
        f.pasteboard = sim.pasteboard;
        f.contentTypes = sim.contentTypes;
        f.imageCodec = sim.imageCodec;
        f.fileLocks = sim.fileLocks;
        f.fileViewer = sim.fileViewer;
        f.alerts = alerts;
        f.containingApplication = application;
        f.clock = clock;
        return f;
    }
    std::shared_ptr<FinderSync> make() { return FinderSync::make(facilities()); }

    // Goes to the simulated store directly, not through defaultsStore. A test that puts another
    // store there does not get these switches.
    std::shared_ptr<platform::sim::SimDefaults> suite() {
        return sim.defaults->domain(std::string(platform::kAppGroupSuiteName));
    }
    // Every menu switch on and Cut & Paste running.
    void switchEverythingOn() {
        // Cut & Paste has a running flag of its own besides the per-action switches, so both are
        // set.
        suite()->set(FinderSuiteKeys::cutPasteActive, true);
        for (const auto action : allContextActions)
            suite()->set(std::string(FinderSuiteKeys::menuSwitchPrefix) + std::string(rawValue(action)),
                         true);
    }
    void setSwitch(ContextAction action, bool on) {
        suite()->set(std::string(FinderSuiteKeys::menuSwitchPrefix) + std::string(rawValue(action)), on);
    }
    // Selected items in a folder window.
    void select(std::vector<fs::path> items, std::optional<fs::path> target = std::nullopt) {
        // Both values are replaced, so leaving out the target clears one set earlier.
        controller->selection = std::move(items);
        controller->target = std::move(target);
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& alert : alerts->alerts) {
            // The title is the same for every failure and is checked here, so tests need only
            // compare the informative texts.
            EXPECT_EQ(alert.messageText, "Tindakan Velmo gagal");
            texts.push_back(alert.informativeText);
        }
        return texts;
    }

    // Order matters for these three: home is derived from the temporary folder and sim from home.
    // Destruction runs the other way, so the folder outlives the simulated host.
    testkit::TempDir temporary;
    fs::path home = fs::canonical(temporary.path());
    platform::sim::SimHost sim{home};
    std::shared_ptr<platform::DefaultsStore> defaultsStore = sim.defaults;
    std::optional<fs::path> accountHome;  // the user database has no entry unless a test sets one
    DeadlineClock clock = steadyDeadlineClock();
    std::shared_ptr<platform::sim::SimFinderSyncController> controller =
        std::make_shared<platform::sim::SimFinderSyncController>();
    std::shared_ptr<platform::sim::SimAlertPresenter> alerts =
        std::make_shared<platform::sim::SimAlertPresenter>();
    std::shared_ptr<platform::sim::SimContainingApplication> application =
        std::make_shared<platform::sim::SimContainingApplication>();
};

// The menu's titles, "-" for a separator; empty for no menu.
inline std::vector<std::string> titles(const std::optional<ContextMenu>& menu) {
    std::vector<std::string> result;
    // No menu and a menu without items both give an empty list; a test that must tell them apart
    // has to look at the optional itself.
    if (!menu) return result;
    for (const auto& item : menu->items()) result.push_back(item.isSeparator() ? "-" : item.title);
    return result;
}

}  // namespace velmo::test
