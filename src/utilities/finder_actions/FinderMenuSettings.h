#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"
#include "shared/FinderSuiteKeys.h"
#include "support/Observable.h"
#include "utilities/finder_actions/FinderAction.h"

namespace velmo {

// Which file manager actions the extension shows in the file manager's context menus: one switch per
// configurable action, kept in the suite both deliverables read. Every change is written at once and
// announced to the extension, which re-reads the switches. Main thread only.
class FinderMenuSettings : public support::ObservableObject {
public:
    static constexpr std::string_view keyPrefix = FinderSuiteKeys::menuSwitchPrefix;
    // Set once the switches have been turned off by default in this domain.
    static constexpr std::string_view defaultOffMarkerKey = "finder.menu.defaultOff.v0.4.47";

    // The switches live in the given defaults. Without them: the standard defaults under a test host,
    // otherwise the shared suite, or the standard defaults when the suite cannot be opened (the
    // extension then sees none of the switches).
    static std::shared_ptr<FinderMenuSettings> make(const platform::Host& host,
                                                    std::shared_ptr<platform::Defaults> defaults = nullptr);

    // "finder.menu." + the action's raw value.
    static std::string key(FinderAction action);

    // Always a subset of the configurable actions.
    support::Published<std::set<FinderAction>> enabledActions{this};

    // Switches one action's menu item; ignored for an action without a switch.
    void setEnabled(bool enabled, FinderAction action);
    // Makes exactly the named configurable actions enabled; other texts are dropped.
    void applyPortableSelection(const std::vector<std::string>& rawValues);

    const std::shared_ptr<platform::Defaults>& defaults() const { return defaults_; }

private:
    FinderMenuSettings(std::shared_ptr<platform::Defaults> defaults,
                       std::shared_ptr<platform::DistributedNotificationCenter> notifications);
    // Turns every switch off once per domain, unless the user had already turned one off.
    void migrateToDefaultOff();
    void announceChange();

    std::shared_ptr<platform::Defaults> defaults_;
    std::shared_ptr<platform::DistributedNotificationCenter> notifications_;
};

}  // namespace velmo
