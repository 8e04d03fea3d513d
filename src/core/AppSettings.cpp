/*
 * Holds the preferences as published values and mirrors them into a defaults store. Construction
 * loads the minutes, the flags and the shortcut map, putting a default in place of whatever is
 * absent or not acceptable, and writes the result straight back. After that the setters publish a
 * change and then store the keys concerned, while apply and reset replace the whole set and store
 * it as one batch. One table of flags drives loading, resetting and storing, but snapshot and
 * apply name each flag by hand, so a new flag has to be added there too.
 */
#include "core/AppSettings.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

namespace velmo {

namespace {

// Identifies a combination, to find two entries that use the same one.
struct KeyboardShortcutKey {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    // Gives std::set its order: key code first, then modifiers. Two combinations are equal only
    // when both numbers match.
    auto operator<=>(const KeyboardShortcutKey&) const = default;
};

KeyboardShortcutKey keyOf(const KeyboardShortcut& shortcut) {
    return {shortcut.keyCode, shortcut.modifiers.rawValue};
}

// A stored flag: where it is published, the key it is written under and its default.
struct StoredFlag {
    // A pointer to member, so one constant table serves whichever object is at hand; setFlag also
    // compares it to find a flag's row.
    support::Published<bool> AppSettings::*flag;
    std::string_view key;
    bool fallback;
};

using Keys = AppSettings::Keys;

// Every stored flag, in the order they are loaded, reset and written.
constexpr std::array<StoredFlag, 12> kStoredFlags = {{
    {&AppSettings::launchAtLogin, Keys::launchAtLogin, false},
    {&AppSettings::runInBackground, Keys::runInBackground, true},
    {&AppSettings::showMenuBarIcon, Keys::showMenuBarIcon, true},
    {&AppSettings::hideDockIconOnWindowClose, Keys::hideDockIconOnWindowClose, true},
    {&AppSettings::restoreFinderBackspace, Keys::restoreFinderBackspace, false},
    {&AppSettings::restoreFinderCutPaste, Keys::restoreFinderCutPaste, false},
    {&AppSettings::restoreFinderOpenWithReturn, Keys::restoreFinderOpenWithReturn, false},
    {&AppSettings::restoreFineMediaControls, Keys::restoreFineMediaControls, false},
    {&AppSettings::restoreSmoothScrolling, Keys::restoreSmoothScrolling, false},
    {&AppSettings::restoreReverseScroll, Keys::restoreReverseScroll, false},
    {&AppSettings::automaticUpdates, Keys::automaticUpdates, true},
    {&AppSettings::clipboardHistoryEnabled, Keys::clipboardHistoryEnabled, false},
}};

// The flags sit between the minutes and the shortcut map in storedKeys, in the same order.
constexpr bool storedKeysListTheFlags() {
    // The two extra keys are the minutes at index 0 and the shortcut map at the end: 12 flags need
    // 14 keys, and flag i is compared with key i + 1.
    if (AppSettings::storedKeys.size() != kStoredFlags.size() + 2) return false;
    for (std::size_t i = 0; i < kStoredFlags.size(); ++i)
        if (AppSettings::storedKeys[i + 1] != kStoredFlags[i].key) return false;
    return true;
}
// A flag added to one list only, or in another position, stops the build here.
static_assert(storedKeysListTheFlags());

// The map under the actions' raw values, as the stored map and the backup document keep it.
NamedShortcuts named(const ShortcutAssignments& assignments) {
    NamedShortcuts result;
    for (const auto& [action, shortcut] : assignments) result.emplace(rawValue(action), shortcut);
    return result;
}

}  // namespace

AppSettings::AppSettings(std::shared_ptr<platform::Defaults> defaults) : defaults_(std::move(defaults)) {
    const auto& d = *defaults_;
    cleaningModeAutoExitMinutes.set(loadAutoExitMinutes(d));
    // hideDockIconOnWindowClose is taken as stored; the setters and apply keep its rule from here on.
    for (const auto& stored : kStoredFlags) (this->*stored.flag).set(boolValue(d, stored.key, stored.fallback));
    // The last value to load: persistAll writes what the members hold, so one not yet loaded would
    // overwrite its stored value. As defaults are written too, changing a fallback in the table
    // later does not reach a store that already went through here, until a reset.
    shortcutAssignments.set(loadShortcuts(d));
    // Corrected values replace what was stored, and the earlier version's setting goes.
    persistAll();
}

bool AppSettings::isAllowedAutoExit(std::int64_t minutes) {
    return std::find(allowedAutoExitMinutes.begin(), allowedAutoExitMinutes.end(), minutes) !=
           allowedAutoExitMinutes.end();
}

int AppSettings::loadAutoExitMinutes(const platform::Defaults& defaults) {
    const auto stored = defaults.integer(Keys::cleaningModeAutoExitMinutes);
    // The check runs on the 64-bit number, before the cast. A stored 4294967297 is therefore
    // turned down as it is, instead of being cut to 1 first.
    if (stored && isAllowedAutoExit(*stored)) return static_cast<int>(*stored);
    return defaultAutoExitMinutes;
}

bool AppSettings::boolValue(const platform::Defaults& defaults, std::string_view key, bool fallback) {
    // Anything stored is read the way the defaults read a Boolean ("YES", 1, …).
    const auto stored = defaults.object(key);
    // The fallback counts only for an absent key. A stored value that reads as false stays false,
    // even for a flag whose default is true.
    return stored ? platform::lenientBool(*stored) : fallback;
}

ShortcutAssignments AppSettings::loadShortcuts(const platform::Defaults& defaults) {
    const auto data = defaults.data(Keys::shortcutAssignments);
    if (!data) return {};
    // The final false turns exceptions off: malformed text comes back as a discarded value, tested
    // next.
    const auto document = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (document.is_discarded()) return {};
    const auto map = namedShortcutsFromJSON(document);
    if (!map) return {};
    try {
        return validatedShortcuts(*map);
    } catch (const AppSettingsSnapshotError&) {
        // One bad entry empties the whole map.
        return {};
    }
}

ShortcutAssignments AppSettings::validatedShortcuts(const NamedShortcuts& map) {
    ShortcutAssignments result;
    std::set<KeyboardShortcutKey> seen;
    for (const auto& [name, shortcut] : map) {
        const auto action = shortcutActionFromRawValue(name);
        // The insertion comes last, so only a known action with a valid shortcut enters the set.
        // If two actions both carry key code 8 with the same modifiers, the first insertion
        // succeeds, the second reports false and the whole map is rejected.
        if (!action || !shortcut.isValid() || !seen.insert(keyOf(shortcut)).second)
            throw AppSettingsSnapshotError(AppSettingsSnapshotError::Case::invalidShortcut);
        result.emplace(*action, shortcut);
    }
    return result;
}

void AppSettings::setFlag(support::Published<bool> AppSettings::*flag, bool value) {
    const auto stored = std::find_if(kStoredFlags.begin(), kStoredFlags.end(),
                                     [flag](const StoredFlag& row) { return row.flag == flag; });
    // Thrown before anything is published or stored.
    if (stored == kStoredFlags.end()) throw std::invalid_argument("AppSettings::setFlag: not a stored flag");
    (this->*flag) = value;
    defaults_->set(stored->key, value);
}

void AppSettings::setRunInBackground(bool value) { setDockIconCondition(&AppSettings::runInBackground, value); }

void AppSettings::setShowMenuBarIcon(bool value) { setDockIconCondition(&AppSettings::showMenuBarIcon, value); }

void AppSettings::setDockIconCondition(support::Published<bool> AppSettings::*flag, bool value) {
    setFlag(flag, value);
    // Hiding the Dock icon requires both conditions, so switching either off clears it as well.
    // Switching the condition on again does not bring it back; it must be set anew.
    if (!value) setFlag(&AppSettings::hideDockIconOnWindowClose, false);
}

void AppSettings::setHideDockIconOnWindowClose(bool value) {
    // Asking for true while either condition is off stores false, without an error.
    setFlag(&AppSettings::hideDockIconOnWindowClose, value && runInBackground() && showMenuBarIcon());
}

void AppSettings::setCleaningModeAutoExitMinutes(int minutes) {
    // A number outside the allowed list is dropped silently and the current one stays; apply
    // throws for the same input.
    if (!isAllowedAutoExit(minutes)) return;
    cleaningModeAutoExitMinutes = minutes;
    defaults_->set(Keys::cleaningModeAutoExitMinutes, std::int64_t{minutes});
}

void AppSettings::assignShortcut(const std::optional<KeyboardShortcut>& shortcut, ShortcutAction action) {
    // Edits a copy, so a throw below leaves both the published and the stored map as they were.
    ShortcutAssignments map = shortcutAssignments();
    if (!shortcut) {
        map.erase(action);
    } else {
        if (!shortcut->isValid()) throw GlobalShortcutError(GlobalShortcutError::Case::invalid);
        // The action's own entry is passed over, so giving it the combination it already has
        // succeeds.
        for (const auto& [other, assigned] : map)
            if (other != action && assigned == *shortcut)
                throw GlobalShortcutError(GlobalShortcutError::Case::alreadyAssigned);
        map[action] = *shortcut;
    }
    shortcutAssignments = std::move(map);
    persistShortcuts();
}

AppSettingsSnapshot AppSettings::snapshot() const {
    AppSettingsSnapshot s;
    // The only version apply accepts; the two numbers have to change together.
    s.schemaVersion = 1;
    s.cleaningModeAutoExitMinutes = cleaningModeAutoExitMinutes();
    s.launchAtLogin = launchAtLogin();
    s.runInBackground = runInBackground();
    s.showMenuBarIcon = showMenuBarIcon();
    s.hideDockIconOnWindowClose = hideDockIconOnWindowClose();
    s.restoreFinderBackspace = restoreFinderBackspace();
    s.restoreFinderCutPaste = restoreFinderCutPaste();
    s.restoreFinderOpenWithReturn = restoreFinderOpenWithReturn();
    s.restoreFineMediaControls = restoreFineMediaControls();
    s.restoreSmoothScrolling = restoreSmoothScrolling();
    s.restoreReverseScroll = restoreReverseScroll();
    s.automaticUpdates = automaticUpdates();
    s.clipboardHistoryEnabled = clipboardHistoryEnabled();
    s.shortcutAssignments = named(shortcutAssignments());
    return s;
}

void AppSettings::apply(const AppSettingsSnapshot& s) {
    using Error = AppSettingsSnapshotError;
    if (s.schemaVersion != 1) throw Error(Error::Case::unsupportedVersion);
    if (!isAllowedAutoExit(s.cleaningModeAutoExitMinutes)) throw Error(Error::Case::invalidAutoExit);
    // Validated into a local, since this can still throw. A snapshot without a map counts as an
    // empty one and clears every shortcut.
    ShortcutAssignments shortcuts =
        validatedShortcuts(s.shortcutAssignments.value_or(NamedShortcuts{}));

    // Every check passed: only now does anything change.
    cleaningModeAutoExitMinutes = static_cast<int>(s.cleaningModeAutoExitMinutes);
    launchAtLogin = s.launchAtLogin;
    runInBackground = s.runInBackground;
    showMenuBarIcon = s.showMenuBarIcon;
    // Judged by the snapshot's own conditions, not the current ones: hide true with the menu bar
    // icon false becomes false.
    hideDockIconOnWindowClose = s.hideDockIconOnWindowClose && s.runInBackground && s.showMenuBarIcon;
    restoreFinderBackspace = s.restoreFinderBackspace;
    restoreFinderCutPaste = s.restoreFinderCutPaste;
    // A field missing from the snapshot takes its default instead of keeping the current value.
    // These defaults repeat the fallbacks in kStoredFlags and must be kept equal to them by hand.
    restoreFinderOpenWithReturn = s.restoreFinderOpenWithReturn.value_or(false);
    restoreFineMediaControls = s.restoreFineMediaControls.value_or(false);
    restoreSmoothScrolling = s.restoreSmoothScrolling.value_or(false);
    restoreReverseScroll = s.restoreReverseScroll.value_or(false);
    automaticUpdates = s.automaticUpdates.value_or(true);
    clipboardHistoryEnabled = s.clipboardHistoryEnabled.value_or(false);
    shortcutAssignments = std::move(shortcuts);
    persistAll();
}

void AppSettings::reset() {
    cleaningModeAutoExitMinutes = defaultAutoExitMinutes;
    // The fallbacks satisfy the Dock icon rule themselves, with hiding and both its conditions
    // true, so no correction is needed here.
    for (const auto& stored : kStoredFlags) (this->*stored.flag) = stored.fallback;
    shortcutAssignments = ShortcutAssignments{};
    persistAll();
}

platform::Data AppSettings::storedShortcuts() const {
    // Goes through the raw action names, the form loadShortcuts looks up again when it reads these
    // bytes.
    const std::string text = toJSON(named(shortcutAssignments())).dump();
    return platform::Data(text.begin(), text.end());
}

void AppSettings::persistShortcuts() { defaults_->set(Keys::shortcutAssignments, storedShortcuts()); }

void AppSettings::persistAll() {
    // One batch: the domain is replaced once, not once a key.
    platform::DefaultsChanges changes;
    // The empty optional asks for the key's removal, where the other entries carry a value to
    // store.
    changes.emplace_back(Keys::legacyPlaySounds, std::nullopt);
    changes.emplace_back(Keys::cleaningModeAutoExitMinutes, std::int64_t{cleaningModeAutoExitMinutes()});
    for (const auto& stored : kStoredFlags) changes.emplace_back(stored.key, (this->*stored.flag).get());
    changes.emplace_back(Keys::shortcutAssignments, storedShortcuts());
    defaults_->setMany(changes);
}

}  // namespace velmo
