#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/AppSettingsSnapshot.h"
#include "core/GlobalShortcutError.h"
#include "core/KeyboardShortcut.h"
#include "core/ShortcutAction.h"
#include "platform/Defaults.h"
#include "support/Observable.h"

namespace velmo {

using ShortcutAssignments = std::map<ShortcutAction, KeyboardShortcut>;

// The one observable store of the user's settings, kept in the standard defaults under fixed keys.
// Values out of range are corrected when they are loaded and when they are stored; every change is
// written through at once. Main thread only.
//
// The published values that have no setter of their own are plain settable; whoever sets one of them
// writes its key right after, with the same value (see the Keys below; setFlag does both for a flag).
class AppSettings : public support::ObservableObject {
public:
    struct Keys {
        static constexpr std::string_view cleaningModeAutoExitMinutes = "cleaningMode.autoExitMinutes";
        static constexpr std::string_view launchAtLogin = "app.launchAtLogin";
        static constexpr std::string_view runInBackground = "app.runInBackground";
        static constexpr std::string_view showMenuBarIcon = "app.showMenuBarIcon";
        static constexpr std::string_view hideDockIconOnWindowClose = "app.hideDockIconOnWindowClose";
        static constexpr std::string_view restoreFinderBackspace = "tweaks.restoreFinderBackspace";
        static constexpr std::string_view restoreFinderCutPaste = "tweaks.restoreFinderCutPaste";
        static constexpr std::string_view restoreFinderOpenWithReturn = "tweaks.restoreFinderOpenWithReturn";
        static constexpr std::string_view restoreFineMediaControls = "tweaks.restoreFineMediaControls";
        static constexpr std::string_view restoreSmoothScrolling = "tweaks.restoreSmoothScrolling";
        static constexpr std::string_view restoreReverseScroll = "tweaks.restoreReverseScroll";
        static constexpr std::string_view automaticUpdates = "updates.automatic";
        static constexpr std::string_view clipboardHistoryEnabled = "clipboard.history.enabled";
        static constexpr std::string_view shortcutAssignments = "shortcuts.assignments";
        // A setting of an earlier version, removed at every load and every full write.
        static constexpr std::string_view legacyPlaySounds = "app.playSounds";
    };
    // Every key the store keeps, in the order it writes them.
    static constexpr std::array<std::string_view, 14> storedKeys = {
        Keys::cleaningModeAutoExitMinutes,
        Keys::launchAtLogin,
        Keys::runInBackground,
        Keys::showMenuBarIcon,
        Keys::hideDockIconOnWindowClose,
        Keys::restoreFinderBackspace,
        Keys::restoreFinderCutPaste,
        Keys::restoreFinderOpenWithReturn,
        Keys::restoreFineMediaControls,
        Keys::restoreSmoothScrolling,
        Keys::restoreReverseScroll,
        Keys::automaticUpdates,
        Keys::clipboardHistoryEnabled,
        Keys::shortcutAssignments,
    };

    // The permitted auto-exit times of Cleaning Mode and Cat Mode, in minutes; 3 replaces any other.
    static constexpr std::array<int, 6> allowedAutoExitMinutes = {1, 2, 3, 5, 10, 15};
    static constexpr int defaultAutoExitMinutes = 3;
    // Whether the minutes are one of allowedAutoExitMinutes.
    static bool isAllowedAutoExit(std::int64_t minutes);

    // Loads every value, correcting what is out of range, and writes all of them back at once.
    explicit AppSettings(std::shared_ptr<platform::Defaults> defaults);

    support::Published<int> cleaningModeAutoExitMinutes{this, defaultAutoExitMinutes};
    // The stored flags. Their keys and defaults are in one table in AppSettings.cpp, which the
    // constructor loads, reset() restores and every full write writes.
    support::Published<bool> launchAtLogin{this};
    support::Published<bool> runInBackground{this};
    support::Published<bool> showMenuBarIcon{this};
    // Only true while runInBackground and showMenuBarIcon are both true (kept by the setters).
    support::Published<bool> hideDockIconOnWindowClose{this};
    support::Published<bool> restoreFinderBackspace{this};
    support::Published<bool> restoreFinderCutPaste{this};
    support::Published<bool> restoreFinderOpenWithReturn{this};
    support::Published<bool> restoreFineMediaControls{this};
    support::Published<bool> restoreSmoothScrolling{this};
    support::Published<bool> restoreReverseScroll{this};
    support::Published<bool> automaticUpdates{this};
    support::Published<bool> clipboardHistoryEnabled{this};
    // Not stored: an update check or installation is in progress.
    support::Published<bool> isUpdating{this, false};
    support::Published<ShortcutAssignments> shortcutAssignments{this};
    // Not stored: the outcome of the last user action. Set the message first, then the flag.
    support::Published<std::optional<std::string>> operationMessage{this};
    support::Published<bool> operationFailed{this, false};

    const std::shared_ptr<platform::Defaults>& defaults() const { return defaults_; }

    // Publishes one of the stored flags above and writes it under its key. The setters below keep
    // the rule of hideDockIconOnWindowClose; this does not.
    void setFlag(support::Published<bool> AppSettings::*flag, bool value);

    // A false value also switches hiding the Dock icon off (and writes it).
    void setRunInBackground(bool value);
    void setShowMenuBarIcon(bool value);
    // Takes the value only while running in the background and the status-bar item are both on;
    // otherwise stores false.
    void setHideDockIconOnWindowClose(bool value);
    // A value outside allowedAutoExitMinutes is ignored.
    void setCleaningModeAutoExitMinutes(int minutes);

    // Gives the action the shortcut (or none, which removes its entry) and writes the map. A shortcut
    // that is not valid, or that another action already has, is refused and nothing changes: a stored
    // duplicate would empty the whole map at the next load.
    void assignShortcut(const std::optional<KeyboardShortcut>& shortcut, ShortcutAction action);

    // The settings as a backup document (without the Finder menu actions, which the caller adds).
    AppSettingsSnapshot snapshot() const;
    // Validates the document and then takes its values over and writes them. Throws
    // AppSettingsSnapshotError; a refused document changes nothing.
    void apply(const AppSettingsSnapshot& snapshot);
    // Every stored value back to its default, written at once. The result line and isUpdating stay.
    void reset();
    // Writes the shortcut map under its key, as compact JSON data keyed by action raw values.
    void persistShortcuts();

private:
    // The validated map, or AppSettingsSnapshotError::invalidShortcut for the first entry that names
    // no action, has an invalid modifier set or an unnamed key, or repeats another entry's combination.
    static ShortcutAssignments validatedShortcuts(const NamedShortcuts& map);
    void persistAll();
    platform::Data storedShortcuts() const;
    // Sets runInBackground or showMenuBarIcon; false also switches hiding the Dock icon off.
    void setDockIconCondition(support::Published<bool> AppSettings::*flag, bool value);
    static int loadAutoExitMinutes(const platform::Defaults& defaults);
    static ShortcutAssignments loadShortcuts(const platform::Defaults& defaults);
    static bool boolValue(const platform::Defaults& defaults, std::string_view key, bool fallback);

    std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace velmo
