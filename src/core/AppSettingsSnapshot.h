#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyboardShortcut.h"

namespace velmo {

// The settings-backup document: one JSON object whose member names are the field names below. The
// optional fields may be absent when reading; a missing required member, or a member of the wrong
// JSON type, makes the document unreadable. Members it does not know are ignored.
struct AppSettingsSnapshot {
    std::int64_t schemaVersion = 1;
    std::int64_t cleaningModeAutoExitMinutes = 3;
    bool launchAtLogin = false;
    bool runInBackground = true;
    bool showMenuBarIcon = true;
    // A setting of an earlier version: read and ignored, never written by an export.
    std::optional<bool> playSounds;
    bool hideDockIconOnWindowClose = true;
    bool restoreFinderBackspace = false;
    bool restoreFinderCutPaste = false;
    std::optional<bool> restoreFinderOpenWithReturn;
    std::optional<bool> restoreFineMediaControls;
    std::optional<bool> restoreSmoothScrolling;
    std::optional<bool> restoreReverseScroll;
    std::optional<bool> automaticUpdates;
    std::optional<bool> clipboardHistoryEnabled;
    // Action raw value to shortcut; the names are checked when the document is applied.
    std::optional<NamedShortcuts> shortcutAssignments;
    // Raw values of the Finder actions whose Finder menu entry is on, sorted ascending.
    std::optional<std::vector<std::string>> finderMenuActions;

    bool operator==(const AppSettingsSnapshot&) const = default;

    // Absent fields are left out.
    nlohmann::json toJSON() const;
    // Nothing when the value is not a readable document.
    static std::optional<AppSettingsSnapshot> fromJSON(const nlohmann::json& json);
    // The backup file's form: pretty-printed, members sorted, slashes not escaped.
    std::string encoded() const;
    // Nothing when the bytes are not JSON or not a readable document.
    static std::optional<AppSettingsSnapshot> decode(std::string_view bytes);
};

// Why a readable document is refused. The text is the user message.
class AppSettingsSnapshotError : public std::runtime_error {
public:
    enum class Case { unsupportedVersion, invalidAutoExit, invalidShortcut };

    explicit AppSettingsSnapshotError(Case errorCase)
        : std::runtime_error(text(errorCase)), case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string localizedDescription() const { return what(); }
    static std::string text(Case errorCase);

private:
    Case case_;
};

}  // namespace velmo
