/*
 * Translates the settings backup between its struct and JSON text. Reading runs from decode
 * through fromJSON to Reader, which looks up one member per call and remembers failure in a single
 * flag, so fromJSON tests the outcome once, after the last member. Writing runs from toJSON to
 * encoded. Only presence and JSON type decide here whether a document is readable; the schema
 * version and the range of the minutes pass through unjudged, and AppSettingsSnapshotError carries
 * the later refusal of a readable document.
 */
#include "core/AppSettingsSnapshot.h"

#include <nlohmann/json.hpp>

#include "support/Json.h"

namespace velmo {

namespace {

using nlohmann::json;

// Reads one member. A member given as null counts as absent, as for a missing one.
class Reader {
public:
    explicit Reader(const json& object) : object_(object) {}
    // Goes from true to false at the first bad member and is never set back, so later good members
    // cannot hide an earlier failure.
    bool ok = true;

    // The pointer leads into the document given to the constructor, so that document must outlive
    // its use.
    const json* find(const char* name) const {
        const auto it = object_.find(name);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    std::optional<std::int64_t> integer(const char* name, bool required) {
        const json* v = find(name);
        if (!v) return missing<std::int64_t>(required);
        // A whole number written with a fraction part still reads as that number.
        const auto number = support::wholeNumber(*v);
        if (!number) return fail<std::int64_t>();
        return number;
    }

    std::optional<bool> boolean(const char* name, bool required) {
        const json* v = find(name);
        if (!v) return missing<bool>(required);
        if (!v->is_boolean()) return fail<bool>();
        return v->get<bool>();
    }

    // Absence is fine here, but a map that cannot be converted fails the whole document instead of
    // being skipped.
    std::optional<NamedShortcuts> shortcuts(const char* name) {
        const json* v = find(name);
        if (!v) return std::nullopt;
        auto result = namedShortcutsFromJSON(*v);
        if (!result) return fail<NamedShortcuts>();
        return result;
    }

    // An empty array gives a present, empty list, which is different from no list at all. One
    // element that is not a string fails the document, and the elements read before it are
    // dropped.
    std::optional<std::vector<std::string>> strings(const char* name) {
        const json* v = find(name);
        if (!v) return std::nullopt;
        if (!v->is_array()) return fail<std::vector<std::string>>();
        std::vector<std::string> result;
        for (const auto& element : *v) {
            if (!element.is_string()) return fail<std::vector<std::string>>();
            result.push_back(element.get<std::string>());
        }
        return result;
    }

private:
    // Only a required member turns absence into a failure; an optional one just stays empty.
    template <class T>
    std::optional<T> missing(bool required) {
        if (required) ok = false;
        return std::nullopt;
    }
    template <class T>
    std::optional<T> fail() {
        ok = false;
        return std::nullopt;
    }
    const json& object_;
};

// Tests for presence, not for the value: an optional holding false is still written as false, and
// only an empty one leaves no member.
template <class T>
void putIfPresent(json& out, const char* name, const std::optional<T>& value) {
    if (value) out[name] = *value;
}

}  // namespace

json AppSettingsSnapshot::toJSON() const {
    json out = json::object();
    out["schemaVersion"] = schemaVersion;
    out["cleaningModeAutoExitMinutes"] = cleaningModeAutoExitMinutes;
    out["launchAtLogin"] = launchAtLogin;
    out["runInBackground"] = runInBackground;
    out["showMenuBarIcon"] = showMenuBarIcon;
    putIfPresent(out, "playSounds", playSounds);
    out["hideDockIconOnWindowClose"] = hideDockIconOnWindowClose;
    out["restoreFinderBackspace"] = restoreFinderBackspace;
    out["restoreFinderCutPaste"] = restoreFinderCutPaste;
    putIfPresent(out, "restoreFinderOpenWithReturn", restoreFinderOpenWithReturn);
    putIfPresent(out, "restoreFineMediaControls", restoreFineMediaControls);
    putIfPresent(out, "restoreSmoothScrolling", restoreSmoothScrolling);
    putIfPresent(out, "restoreReverseScroll", restoreReverseScroll);
    putIfPresent(out, "automaticUpdates", automaticUpdates);
    putIfPresent(out, "clipboardHistoryEnabled", clipboardHistoryEnabled);
    // The namespace must be named, because inside this method a plain toJSON finds the member
    // function, which takes no argument.
    if (shortcutAssignments) out["shortcutAssignments"] = velmo::toJSON(*shortcutAssignments);
    putIfPresent(out, "finderMenuActions", finderMenuActions);
    return out;
}

std::optional<AppSettingsSnapshot> AppSettingsSnapshot::fromJSON(const json& document) {
    if (!document.is_object()) return std::nullopt;
    Reader r(document);
    AppSettingsSnapshot s;
    // Required members go into local optionals first, since their fields in the struct cannot be
    // empty. The optional members are assigned directly.
    const auto version = r.integer("schemaVersion", true);
    const auto minutes = r.integer("cleaningModeAutoExitMinutes", true);
    const auto launch = r.boolean("launchAtLogin", true);
    const auto background = r.boolean("runInBackground", true);
    const auto menuBar = r.boolean("showMenuBarIcon", true);
    // The value has no further use on reading, but its type still counts: a text here makes the
    // document unreadable.
    s.playSounds = r.boolean("playSounds", false);
    const auto hideDock = r.boolean("hideDockIconOnWindowClose", true);
    const auto backspace = r.boolean("restoreFinderBackspace", true);
    const auto cutPaste = r.boolean("restoreFinderCutPaste", true);
    s.restoreFinderOpenWithReturn = r.boolean("restoreFinderOpenWithReturn", false);
    s.restoreFineMediaControls = r.boolean("restoreFineMediaControls", false);
    s.restoreSmoothScrolling = r.boolean("restoreSmoothScrolling", false);
    s.restoreReverseScroll = r.boolean("restoreReverseScroll", false);
    s.automaticUpdates = r.boolean("automaticUpdates", false);
    s.clipboardHistoryEnabled = r.boolean("clipboardHistoryEnabled", false);
    s.shortcutAssignments = r.shortcuts("shortcutAssignments");
    s.finderMenuActions = r.strings("finderMenuActions");
    // Must stay ahead of the dereferences below. Each required read either returned a value or
    // cleared the flag, so passing this test proves that none of those optionals is empty.
    if (!r.ok) return std::nullopt;
    s.schemaVersion = *version;
    s.cleaningModeAutoExitMinutes = *minutes;
    s.launchAtLogin = *launch;
    s.runInBackground = *background;
    s.showMenuBarIcon = *menuBar;
    s.hideDockIconOnWindowClose = *hideDock;
    s.restoreFinderBackspace = *backspace;
    s.restoreFinderCutPaste = *cutPaste;
    return s;
}

// Two spaces of indent. The library throws when a string is not valid UTF-8, so a caller has to
// expect an exception here.
std::string AppSettingsSnapshot::encoded() const { return toJSON().dump(2); }

std::optional<AppSettingsSnapshot> AppSettingsSnapshot::decode(std::string_view bytes) {
    // With exceptions off, malformed or empty input yields a discarded value instead of a throw,
    // and the next line turns it into an empty result.
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return fromJSON(document);
}

// Static because the constructor calls it to build the base class message, before the error object
// has any members.
std::string AppSettingsSnapshotError::text(Case errorCase) {
    switch (errorCase) {
        case Case::unsupportedVersion:
            return "File backup ini dari versi Velmo yang belum didukung.";
        case Case::invalidAutoExit:
            return "Durasi Cleaning Mode di file backup nggak valid.";
        case Case::invalidShortcut:
            return "Ada shortcut di file backup yang nggak valid atau saling bentrok.";
    }
    return {};
}

}  // namespace velmo
