#include "core/AppSettings.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace velmo {

namespace {

// Identifies a combination, to find two entries that use the same one.
struct KeyboardShortcutKey {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    auto operator<=>(const KeyboardShortcutKey&) const = default;
};

KeyboardShortcutKey keyOf(const KeyboardShortcut& shortcut) {
    return {shortcut.keyCode, shortcut.modifiers.rawValue};
}

}  // namespace

AppSettings::AppSettings(std::shared_ptr<platform::Defaults> defaults) : defaults_(std::move(defaults)) {
    const auto& d = *defaults_;
    cleaningModeAutoExitMinutes.set(loadAutoExitMinutes(d));
    launchAtLogin.set(boolValue(d, Keys::launchAtLogin, false));
    runInBackground.set(boolValue(d, Keys::runInBackground, true));
    showMenuBarIcon.set(boolValue(d, Keys::showMenuBarIcon, true));
    defaults_->remove(Keys::legacyPlaySounds);
    // Taken as stored; the setters and apply keep the invariant from here on.
    hideDockIconOnWindowClose.set(boolValue(d, Keys::hideDockIconOnWindowClose, true));
    restoreFinderBackspace.set(boolValue(d, Keys::restoreFinderBackspace, false));
    restoreFinderCutPaste.set(boolValue(d, Keys::restoreFinderCutPaste, false));
    restoreFinderOpenWithReturn.set(boolValue(d, Keys::restoreFinderOpenWithReturn, false));
    restoreFineMediaControls.set(boolValue(d, Keys::restoreFineMediaControls, false));
    restoreSmoothScrolling.set(boolValue(d, Keys::restoreSmoothScrolling, false));
    restoreReverseScroll.set(boolValue(d, Keys::restoreReverseScroll, false));
    automaticUpdates.set(boolValue(d, Keys::automaticUpdates, true));
    clipboardHistoryEnabled.set(boolValue(d, Keys::clipboardHistoryEnabled, false));
    shortcutAssignments.set(loadShortcuts(d));
    // Corrected values replace what was stored.
    persistAll();
}

bool AppSettings::isAllowedAutoExit(std::int64_t minutes) {
    return std::find(allowedAutoExitMinutes.begin(), allowedAutoExitMinutes.end(), minutes) !=
           allowedAutoExitMinutes.end();
}

int AppSettings::loadAutoExitMinutes(const platform::Defaults& defaults) {
    const auto stored = defaults.integer(Keys::cleaningModeAutoExitMinutes);
    if (stored && isAllowedAutoExit(*stored)) return static_cast<int>(*stored);
    return defaultAutoExitMinutes;
}

bool AppSettings::boolValue(const platform::Defaults& defaults, std::string_view key, bool fallback) {
    // Anything stored is read the way the defaults read a Boolean ("YES", 1, …).
    if (!defaults.contains(key)) return fallback;
    return defaults.boolValue(key);
}

ShortcutAssignments AppSettings::loadShortcuts(const platform::Defaults& defaults) {
    const auto data = defaults.data(Keys::shortcutAssignments);
    if (!data) return {};
    const auto document = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    std::map<std::string, KeyboardShortcut> map;
    for (const auto& [name, value] : document.items()) {
        auto shortcut = KeyboardShortcut::fromJSON(value);
        if (!shortcut) return {};
        map.emplace(name, *shortcut);
    }
    try {
        return validatedShortcuts(map);
    } catch (const AppSettingsSnapshotError&) {
        // One bad entry empties the whole map.
        return {};
    }
}

ShortcutAssignments AppSettings::validatedShortcuts(const std::map<std::string, KeyboardShortcut>& map) {
    ShortcutAssignments result;
    std::set<KeyboardShortcutKey> seen;
    for (const auto& [name, shortcut] : map) {
        const auto action = shortcutActionFromRawValue(name);
        if (!action || !shortcut.isValid() || !seen.insert(keyOf(shortcut)).second)
            throw AppSettingsSnapshotError(AppSettingsSnapshotError::Case::invalidShortcut);
        result.emplace(*action, shortcut);
    }
    return result;
}

void AppSettings::setRunInBackground(bool value) {
    runInBackground = value;
    defaults_->set(Keys::runInBackground, value);
    if (!value) {
        hideDockIconOnWindowClose = false;
        defaults_->set(Keys::hideDockIconOnWindowClose, false);
    }
}

void AppSettings::setShowMenuBarIcon(bool value) {
    showMenuBarIcon = value;
    defaults_->set(Keys::showMenuBarIcon, value);
    if (!value) {
        hideDockIconOnWindowClose = false;
        defaults_->set(Keys::hideDockIconOnWindowClose, false);
    }
}

void AppSettings::setHideDockIconOnWindowClose(bool value) {
    const bool stored = value && runInBackground() && showMenuBarIcon();
    hideDockIconOnWindowClose = stored;
    defaults_->set(Keys::hideDockIconOnWindowClose, stored);
}

void AppSettings::setCleaningModeAutoExitMinutes(int minutes) {
    if (!isAllowedAutoExit(minutes)) return;
    cleaningModeAutoExitMinutes = minutes;
    defaults_->set(Keys::cleaningModeAutoExitMinutes, std::int64_t{minutes});
}

void AppSettings::assignShortcut(const std::optional<KeyboardShortcut>& shortcut, ShortcutAction action) {
    ShortcutAssignments map = shortcutAssignments();
    if (!shortcut) {
        map.erase(action);
    } else {
        if (!shortcut->isValid()) throw GlobalShortcutError(GlobalShortcutError::Case::invalid);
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
    std::map<std::string, KeyboardShortcut> shortcuts;
    for (const auto& [action, shortcut] : shortcutAssignments())
        shortcuts.emplace(rawValue(action), shortcut);
    s.shortcutAssignments = std::move(shortcuts);
    return s;
}

void AppSettings::apply(const AppSettingsSnapshot& s) {
    using Error = AppSettingsSnapshotError;
    if (s.schemaVersion != 1) throw Error(Error::Case::unsupportedVersion);
    if (!isAllowedAutoExit(s.cleaningModeAutoExitMinutes)) throw Error(Error::Case::invalidAutoExit);
    ShortcutAssignments shortcuts =
        validatedShortcuts(s.shortcutAssignments.value_or(std::map<std::string, KeyboardShortcut>{}));

    // Every check passed: only now does anything change.
    cleaningModeAutoExitMinutes = static_cast<int>(s.cleaningModeAutoExitMinutes);
    launchAtLogin = s.launchAtLogin;
    runInBackground = s.runInBackground;
    showMenuBarIcon = s.showMenuBarIcon;
    hideDockIconOnWindowClose = s.hideDockIconOnWindowClose && s.runInBackground && s.showMenuBarIcon;
    restoreFinderBackspace = s.restoreFinderBackspace;
    restoreFinderCutPaste = s.restoreFinderCutPaste;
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
    launchAtLogin = false;
    runInBackground = true;
    showMenuBarIcon = true;
    hideDockIconOnWindowClose = true;
    restoreFinderBackspace = false;
    restoreFinderCutPaste = false;
    restoreFinderOpenWithReturn = false;
    restoreFineMediaControls = false;
    restoreSmoothScrolling = false;
    restoreReverseScroll = false;
    automaticUpdates = true;
    clipboardHistoryEnabled = false;
    shortcutAssignments = ShortcutAssignments{};
    persistAll();
}

void AppSettings::persistShortcuts() {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [action, shortcut] : shortcutAssignments())
        map[std::string(rawValue(action))] = shortcut.toJSON();
    const std::string text = map.dump();
    defaults_->set(Keys::shortcutAssignments, platform::Data(text.begin(), text.end()));
}

void AppSettings::persistAll() {
    auto& d = *defaults_;
    d.set(Keys::cleaningModeAutoExitMinutes, std::int64_t{cleaningModeAutoExitMinutes()});
    d.set(Keys::launchAtLogin, launchAtLogin());
    d.set(Keys::runInBackground, runInBackground());
    d.set(Keys::showMenuBarIcon, showMenuBarIcon());
    d.remove(Keys::legacyPlaySounds);
    d.set(Keys::hideDockIconOnWindowClose, hideDockIconOnWindowClose());
    d.set(Keys::restoreFinderBackspace, restoreFinderBackspace());
    d.set(Keys::restoreFinderCutPaste, restoreFinderCutPaste());
    d.set(Keys::restoreFinderOpenWithReturn, restoreFinderOpenWithReturn());
    d.set(Keys::restoreFineMediaControls, restoreFineMediaControls());
    d.set(Keys::restoreSmoothScrolling, restoreSmoothScrolling());
    d.set(Keys::restoreReverseScroll, restoreReverseScroll());
    d.set(Keys::automaticUpdates, automaticUpdates());
    d.set(Keys::clipboardHistoryEnabled, clipboardHistoryEnabled());
    persistShortcuts();
}

}  // namespace velmo
