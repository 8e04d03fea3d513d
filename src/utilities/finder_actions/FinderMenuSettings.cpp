/*
 * Keeps the set of enabled actions in memory in step with the stored switches. Construction runs
 * the migration first and loads the set second, so the load already sees the values the migration
 * wrote. Later changes write the store, then publish the set, and post the notification last, so a
 * listener that re-reads the switches on hearing it finds the new values.
 */
#include "utilities/finder_actions/FinderMenuSettings.h"

#include "shared/FinderNotificationNames.h"
#include "utilities/finder_actions/FinderMenuConfiguration.h"

namespace velmo {

std::shared_ptr<FinderMenuSettings> FinderMenuSettings::make(const platform::Host& host,
                                                             std::shared_ptr<platform::Defaults> defaults) {
    if (!defaults) {
        // Tests never touch the suite that the installed extension reads.
        if (!FinderMenuConfiguration::isRunningAutomatedTests(*host.appInfo))
            defaults = host.defaults->suite(platform::kAppGroupSuiteName);
        if (!defaults) defaults = host.defaults->standard();
    }
    return std::shared_ptr<FinderMenuSettings>(
        new FinderMenuSettings(std::move(defaults), host.distributedNotifications));
}

FinderMenuSettings::FinderMenuSettings(std::shared_ptr<platform::Defaults> defaults,
                                       std::shared_ptr<platform::DistributedNotificationCenter> notifications)
    : defaults_(std::move(defaults)), notifications_(std::move(notifications)) {
    migrateToDefaultOff();
    std::set<FinderAction> enabled;
    for (const FinderAction action : FinderMenuConfiguration::configurableActions())
        if (defaults_->boolValue(key(action))) enabled.insert(action);
    enabledActions = std::move(enabled);
}

std::string FinderMenuSettings::key(FinderAction action) {
    return std::string(keyPrefix) + std::string(rawValue(action));
}

void FinderMenuSettings::migrateToDefaultOff() {
    // With the marker present nothing is rewritten, so switches turned on after the first run stay
    // on.
    if (defaults_->contains(defaultOffMarkerKey)) return;
    bool userChoseAlready = false;
    for (const FinderAction action : FinderMenuConfiguration::configurableActions()) {
        const auto stored = defaults_->object(key(action));
        // Only a stored value that reads as false counts as a choice. A store holding a single
        // true is still switched off entirely, while one false among several trues leaves all
        // values as they are and adds just the marker.
        if (stored && !platform::lenientBool(*stored)) userChoseAlready = true;
    }
    // One batch: the suite is replaced once, and the marker lands with the values it vouches for.
    platform::DefaultsChanges changes;
    if (!userChoseAlready)
        for (const FinderAction action : FinderMenuConfiguration::configurableActions())
            changes.emplace_back(key(action), false);
    changes.emplace_back(std::string(defaultOffMarkerKey), true);
    defaults_->setMany(changes);
}

void FinderMenuSettings::setEnabled(bool enabled, FinderAction action) {
    if (!FinderMenuConfiguration::isConfigurable(action)) return;
    defaults_->set(key(action), enabled);
    auto actions = enabledActions.get();
    if (enabled)
        actions.insert(action);
    else
        actions.erase(action);
    enabledActions = std::move(actions);
    announceChange();
}

void FinderMenuSettings::applyPortableSelection(const std::vector<std::string>& rawValues) {
    std::set<FinderAction> selection;
    for (const auto& text : rawValues) {
        const auto action = finderActionFromRawValue(text);
        if (action && FinderMenuConfiguration::isConfigurable(*action)) selection.insert(*action);
    }
    // Unselected actions are written as false too, so no switch of an earlier selection survives;
    // an empty list turns everything off.
    for (const FinderAction action : FinderMenuConfiguration::configurableActions())
        defaults_->set(key(action), selection.contains(action));
    enabledActions = std::move(selection);
    announceChange();
}

void FinderMenuSettings::announceChange() {
    // Without a notification centre the change is still stored and published, just not announced.
    if (notifications_)
        notifications_->post(std::string(FinderNotificationNames::velmoFinderMenuSettingsChanged));
}

}  // namespace velmo
