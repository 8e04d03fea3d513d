/*
 * Turns the current state of the view models into a tree of plain menu entries. The builder at the
 * end calls one function per submenu, and small helpers shape the entries those functions return.
 * An entry carries its action as a name, plus a represented object or a tag where several entries
 * share one action, so choosing an entry is handled elsewhere. Entries that the session cannot run
 * pass through a lock collector, which disables them and adds the reasons as notes. Besides the
 * returned menu, the one thing written is the caller's map of menu-bar items, refilled on each
 * build.
 */
#include "app/StatusBarMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/AppRuntime.h"
#include "support/LocalizedCompare.h"
#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"

namespace velmo {

namespace {

using platform::StatusMenu;
using platform::StatusMenuEntry;

// Base of the other helpers. The action is matched by its text, so a changed name must change in
// its handler too. A trailing colon marks the actions whose entries also carry a represented
// object or a tag; an empty action leaves an entry that only shows text or opens a submenu.
StatusMenuEntry entry(std::string title, std::string symbol, std::string action = {}) {
    StatusMenuEntry e;
    e.title = std::move(title);
    e.symbol = std::move(symbol);
    e.action = std::move(action);
    return e;
}

// Takes and returns the entry by value, so it can wrap a call to entry directly; the other fields
// stay as they were.
StatusMenuEntry checked(StatusMenuEntry e, bool on) {
    e.checked = on;
    return e;
}

// Used for status lines and notes, which have no action and must not look selectable.
StatusMenuEntry disabled(std::string title, std::string symbol = {}) {
    StatusMenuEntry e = entry(std::move(title), std::move(symbol));
    e.enabled = false;
    return e;
}

// The parent gets no action of its own; only the entries inside the submenu can trigger something.
StatusMenuEntry submenuItem(std::string title, std::string symbol, StatusMenu submenu) {
    StatusMenuEntry e = entry(std::move(title), std::move(symbol));
    e.submenu = std::move(submenu);
    return e;
}

// The file-manager actions share one action name, and the raw value in the represented object
// tells them apart. It is copied into an owned string, so the entry does not depend on the view it
// came from.
StatusMenuEntry finderActionItem(std::string title, std::string symbol, FinderAction action) {
    StatusMenuEntry e = entry(std::move(title), std::move(symbol), "performFinderAction:");
    e.representedObject = std::string(rawValue(action));
    return e;
}

// A read-only line: "Keep Awake" with true becomes "Keep Awake: ON" with the filled check symbol,
// with false "Keep Awake: OFF" with the empty circle.
StatusMenuEntry featureStatusItem(const std::string& title, bool isOn) {
    return disabled(title + ": " + (isOn ? "ON" : "OFF"), isOn ? "checkmark.circle.fill" : "circle");
}

// A template because the features have view models of different types; a type fits if it has an
// observable state with a kind. Only the active kind counts, so a feature in another state reads
// as OFF.
template <class ViewModel>
bool isActive(const ViewModel& viewModel) {
    return viewModel.state.get().kind() == FeatureState::Kind::active;
}

// Entries this session cannot run stay in place, disabled, and the menu ends with why: one note line
// per reason, after a separator.
class SessionLocks {
public:
    // Without a reason the entry is left untouched, so a lock can only disable and never enables
    // an entry that was disabled before.
    void lock(StatusMenuEntry& e, const std::optional<std::string>& reason) {
        if (!reason) return;
        e.enabled = false;
        // Keeps the first occurrence of each text: six start entries locked for the same reason
        // produce one note, not six.
        if (std::find(reasons_.begin(), reasons_.end(), *reason) == reasons_.end())
            reasons_.push_back(*reason);
    }
    StatusMenu appendedTo(StatusMenu menu) const {
        // Returning early keeps an unlocked menu from ending in a stray separator.
        if (reasons_.empty()) return menu;
        menu.push_back(StatusMenuEntry::separator());
        for (const auto& reason : reasons_) menu.push_back(disabled(reason));
        return menu;
    }

private:
    // Distinct reasons in the order they were first met, which is also the order of the notes.
    std::vector<std::string> reasons_;
};

// Has two shapes: a status line with a stop entry while the mode is active, else one start entry
// per minute count. The active case returns before any lock is applied, so stopping stays possible
// even when a reason against starting exists.
StatusMenu cleaningModeMenu(const AppRuntime& runtime) {
    const auto& viewModel = *runtime.cleaningModeFeature()->viewModel();
    if (isActive(viewModel))
        return {disabled(StatusBarMenu::cleaningModeStatusText(viewModel.automaticExitDate.get(),
                                                               runtime.host().mainLoop->now())),
                entry("Hentikan Cleaning Mode", "stop.circle", "stopCleaningMode")};
    StatusMenu menu;
    SessionLocks locks;
    // Read once, since the same reason applies to each duration.
    const auto reason = viewModel.unavailableText();
    for (const int minutes : StatusBarMenu::kCleaningModeMinutes) {
        StatusMenuEntry start = entry("Mulai " + std::to_string(minutes) + " Menit", "timer", "startCleaningMode:");
        // One action serves all durations, so the minutes travel in the entry as a 64-bit integer;
        // the title is only for display.
        start.representedObject = std::int64_t{minutes};
        locks.lock(start, reason);
        menu.push_back(std::move(start));
    }
    return locks.appendedTo(std::move(menu));
}

StatusMenu finderMenu(const UtilityViewModel& utilities) {
    // Kept in a variable because it alone depends on the window service. It has to be locked
    // before the list below is built: the list copies the entry, and a later lock would not reach
    // that copy.
    StatusMenuEntry closeWindows =
        entry("Close All File Manager Windows", "xmark.rectangle", "closeAllFinderWindows");
    SessionLocks locks;
    locks.lock(closeWindows, utilities.windowService().sessionUnavailableText());
    return locks.appendedTo(
        {finderActionItem("Show / Hide Hidden Files", "eye", FinderAction::toggleHiddenFiles),
         StatusMenuEntry::separator(),
         finderActionItem("New Text File", "doc.text", FinderAction::newTextFile),
         finderActionItem("New Markdown File", "doc.plaintext", FinderAction::newMarkdownFile),
         finderActionItem("New Word Document", "doc.richtext", FinderAction::newWordDocument),
         finderActionItem("New Excel Spreadsheet", "tablecells", FinderAction::newExcelSpreadsheet),
         finderActionItem("New PowerPoint Presentation", "rectangle.on.rectangle",
                          FinderAction::newPowerPointPresentation),
         finderActionItem("Open in Terminal", "terminal", FinderAction::openInTerminal),
         StatusMenuEntry::separator(), closeWindows, StatusMenuEntry::separator(),
         disabled("Pemilih folder mendukung OneDrive dan folder jaringan yang di-mount", "cloud")});
}

StatusMenu clipboardMenu(const UtilityViewModel& utilities) {
    // Count and switch are read once, so the titles, symbols and check mark built from them agree
    // with each other.
    const int count = utilities.clipboardHistoryCount.get();
    const bool enabled = utilities.clipboardHistoryEnabled.get();
    StatusMenu menu;
    // A count of 0 gives "Clipboard History…", a count of 3 gives "Clipboard History (3)…".
    menu.push_back(entry(count == 0 ? "Clipboard History…" : "Clipboard History (" + std::to_string(count) + ")…",
                         "clock.arrow.circlepath", "showClipboardHistory"));
    // The title says what choosing the entry will do, while the check mark shows the present
    // state: a running history reads as a checked "Pause" entry.
    menu.push_back(checked(entry(enabled ? "Pause Clipboard History" : "Aktifkan Clipboard History",
                                 enabled ? "pause.circle" : "play.circle", "toggleClipboardHistory"),
                           enabled));
    // Left out, not disabled, when there is nothing to clear.
    if (count > 0) menu.push_back(entry("Clear History", "trash", "clearClipboardHistory"));
    menu.push_back(StatusMenuEntry::separator());
    menu.push_back(checked(entry("Auto Clear Clipboard", "clock.badge.xmark", "toggleAutoClearClipboard"),
                           utilities.autoClearClipboard.get()));
    menu.push_back(entry("Clear Clipboard", "clipboard", "clearClipboard"));
    return menu;
}

// The tag picks the kind of capture under the shared action: 0 for an area, 1 for a window, 2 for
// the full screen. The values must stay in step with the handler.
StatusMenuEntry captureItem(std::string title, std::string symbol, int tag) {
    StatusMenuEntry e = entry(std::move(title), std::move(symbol), "captureScreen:");
    e.tag = tag;
    return e;
}

StatusMenu screenMenu(const UtilityViewModel& utilities) {
    StatusMenu menu = {captureItem("Capture Area", "viewfinder", 0),
                       captureItem("Capture Window", "macwindow", 1),
                       captureItem("Capture Full Screen", "rectangle.inset.filled", 2),
                       StatusMenuEntry::separator(),
                       entry("Show Desktop", "macbook.and.iphone", "showDesktop"),
                       entry("Start Screen Saver", "sparkles.tv", "startScreenSaver"),
                       entry("Sleep Displays", "display.trianglebadge.exclamationmark", "sleepDisplays")};
    SessionLocks locks;
    // Locks are matched by action name, so an action renamed in the list above must be renamed
    // here too, or its entry stays enabled when it cannot run. The three captures share one reason
    // and therefore one note; the screen saver entry has no lock.
    for (auto& e : menu) {
        if (e.action == "captureScreen:") locks.lock(e, utilities.capturesUnavailableText.get());
        if (e.action == "showDesktop") locks.lock(e, utilities.showDesktopUnavailableText());
        if (e.action == "sleepDisplays") locks.lock(e, utilities.displaySleepUnavailableText());
    }
    return locks.appendedTo(std::move(menu));
}

StatusMenu windowsMenu(const UtilityViewModel& utilities) {
    StatusMenu menu = {
        entry("Center All Windows", "rectangle.center.inset.filled", "centerAllWindows"),
        entry("Minimize All", "rectangle.stack.badge.minus", "minimizeAllWindows"),
        entry("Minimize All Except Active", "macwindow.on.rectangle", "minimizeAllExceptActive"),
        entry("Isolate Active Window", "macwindow.badge.plus", "isolateWindow"),
        StatusMenuEntry::separator(),
        entry("Undo Window Changes", "arrow.uturn.backward", "undoWindowChanges")};
    SessionLocks locks;
    const auto reason = utilities.windowService().sessionUnavailableText();
    // The one reason covers each real entry, undo included; separators are skipped because they
    // have nothing to disable.
    for (auto& e : menu)
        if (!e.isSeparator) locks.lock(e, reason);
    return locks.appendedTo(std::move(menu));
}

// The check marks show what is muted now; cycling the output has no state to show.
StatusMenu audioMenu(const UtilityViewModel& utilities) {
    return {checked(entry("Mute Sound", "speaker.slash", "toggleSoundMute"), utilities.soundMuted.get()),
            checked(entry("Mute Microphone", "mic.slash", "toggleMicrophoneMute"), utilities.microphoneMuted.get()),
            entry("Cycle Audio Output", "airplayaudio", "cycleAudioOutput")};
}

StatusMenu optimizerMenu(const optimizer::OptimizerViewModel& optimizer) {
    StatusMenuEntry scan = entry("Scan Now", "magnifyingglass", "scanCleanup");
    // A second scan cannot be started from the menu while the optimizer is at work.
    scan.enabled = !optimizer.isBusy();
    StatusMenu menu = {scan, entry("Buka Optimizer…", "gauge.with.dots.needle.33percent", "openOptimizer")};
    // Tests whether a result text exists, not whether it is empty; the separator is added together
    // with the line, so without a result neither appears.
    if (const auto& result = optimizer.resultText.get()) {
        menu.push_back(StatusMenuEntry::separator());
        menu.push_back(disabled("Hasil terakhir: " + *result));
    }
    return menu;
}

// The first six lines come from feature states, Keep Awake from a plain switch. Launch at Login is
// the only entry here that can be chosen; the others merely report.
StatusMenu featureStatusMenu(const AppRuntime& runtime) {
    return {
        featureStatusItem("Delete Key to Trash", isActive(*runtime.finderBackspaceFeature()->viewModel())),
        featureStatusItem("File Manager Cut & Paste",
                          isActive(*runtime.finderCutPasteFeature()->viewModel())),
        featureStatusItem("Open Files with Return",
                          isActive(*runtime.finderOpenWithReturnFeature()->viewModel())),
        featureStatusItem("Fine Volume & Brightness",
                          isActive(*runtime.fineMediaControlsFeature()->viewModel())),
        featureStatusItem("Smooth Scrolling", isActive(*runtime.smoothScrollingFeature()->viewModel())),
        featureStatusItem("Reverse Scroll", isActive(*runtime.reverseScrollFeature()->viewModel())),
        featureStatusItem("Keep Awake", runtime.utilities()->keepAwake.get()),
        checked(entry("Launch at Login", "arrow.clockwise", "toggleLaunchAtLogin"),
                runtime.settings()->launchAtLogin.get())};
}

// The picture last read for the item's status icon, for a 16 × 16 entry image.
std::optional<platform::MenuExtraIcon> itemImage(const AppRuntime& runtime, const MenuBarAccessItem& item) {
    const auto& host = runtime.host().menuExtrasHost;
    // The picture is looked up by process and accessibility identifier, so without a host or an
    // identifier the entry simply has none.
    if (!host || !item.accessibilityIdentifier) return std::nullopt;
    return host->icon(item.processIdentifier, *item.accessibilityIdentifier);
}

// The title is passed separately because a lone item appears under its application's name, while
// an item in a group appears under its own title.
StatusMenuEntry menuBarAccessActionItem(const AppRuntime& runtime, const std::string& title,
                                        const MenuBarAccessItem& item) {
    StatusMenuEntry e = entry(title, {}, "openMenuBarAccessItem:");
    // Only the identifier travels with the entry; the item itself is found again through the map
    // filled by menuBarAccessMenuItem.
    e.representedObject = item.id;
    e.image = itemImage(runtime, item);
    return e;
}

// Works in order: refill the map, group the items by application, sort the groups, then turn each
// group into one entry or a submenu. The map is filled from the same list as the entries, so each
// identifier in this menu can be resolved.
StatusMenuEntry menuBarAccessMenuItem(const AppRuntime& runtime, std::map<std::string, MenuBarAccessItem>& itemsByID) {
    const auto& viewModel = *runtime.menuBarAccessFeature()->viewModel();
    const auto& items = viewModel.items.get();
    // Cleared first so that items from an earlier build cannot be resolved any more. If two items
    // share an identifier, emplace keeps the first.
    itemsByID.clear();
    for (const auto& item : items) itemsByID.emplace(item.id, item);

    // Groups in order of the application name as the user's locale orders it, case ignored.
    std::vector<std::pair<std::string, std::vector<MenuBarAccessItem>>> groups;
    for (const auto& item : items) {
        // Groups form on the exact application name, in order of first appearance; a linear search
        // is enough for a list of menu-bar items.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& group) { return group.first == item.applicationName; });
        if (it == groups.end()) groups.push_back({item.applicationName, {item}});
        else it->second.push_back(item);
    }
    // Stable, so names that compare as equal, such as two that differ only in case, remain
    // separate groups in the order they were found.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return support::compareLocalized(a.first, b.first) < 0;
    });

    StatusMenu menu;
    for (auto& [applicationName, members] : groups) {
        // A submenu with a single line would only cost a click, so the item stands directly in the
        // menu.
        if (members.size() == 1) {
            menu.push_back(menuBarAccessActionItem(runtime, applicationName, members.front()));
            continue;
        }
        // The members are moved out and the sorted list assigned back, which is why the loop binds
        // the groups by non-const reference.
        members = MenuBarAccessCandidatePolicy::sorted(std::move(members));
        StatusMenu submenu;
        for (const auto& item : members) submenu.push_back(menuBarAccessActionItem(runtime, item.title, item));
        StatusMenuEntry group = submenuItem(applicationName, {}, std::move(submenu));
        // Has to follow the sort: the group borrows the picture of its first member, the one at
        // the top of the submenu.
        group.image = itemImage(runtime, members.front());
        menu.push_back(std::move(group));
    }
    // An empty list is explained by the first cause that holds: missing accessibility permission
    // goes before loading, and only when neither applies does the menu say that there are no
    // applications.
    if (items.empty()) {
        if (!runtime.host().accessibility->isProcessTrusted()) menu.push_back(disabled("Accessibility belum aktif"));
        else if (viewModel.isLoading.get()) menu.push_back(disabled("Memuat ikon aplikasi…"));
        else menu.push_back(disabled("Belum ada aplikasi pihak ketiga"));
    }
    // Search and refresh follow in every case, so an empty list can still be refreshed from here.
    menu.push_back(StatusMenuEntry::separator());
    menu.push_back(entry("Cari Semua…", "magnifyingglass", "showMenuBarAccess"));
    menu.push_back(entry("Segarkan Daftar", "arrow.clockwise", "refreshMenuBarAccess"));
    return submenuItem("Panel Access", "menubar.rectangle", std::move(menu));
}

}  // namespace

// The current time is a parameter, so the text depends on its arguments alone and is a snapshot
// that does not count down by itself.
std::string StatusBarMenu::cleaningModeStatusText(const std::optional<platform::MainLoop::WallTime>& exitDate,
                                                  platform::MainLoop::WallTime now) {
    if (!exitDate) return "Aktif";
    const double left = std::chrono::duration<double>(*exitDate - now).count();
    // With 61.2 seconds left, rounding up gives 62, shown as 1:02. A date already passed gives 0,
    // never a negative time.
    const long long seconds = left < 1 ? 0 : static_cast<long long>(std::ceil(left));
    char text[64];
    // Minutes are not carried into hours, so 3600 seconds read 60:00; the seconds are padded to
    // two digits.
    std::snprintf(text, sizeof text, "Aktif • tersisa %lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// The order of the pushes is the order on screen. The runtime must already hold its utilities,
// optimizer, settings and features, since their pointers are dereferenced while building.
platform::StatusMenu StatusBarMenu::build(const AppRuntime& runtime,
                                          std::map<std::string, MenuBarAccessItem>& itemsByID) {
    const auto& utilities = *runtime.utilities();
    StatusMenu menu;
    menu.push_back(entry("Buka Velmo", "slider.horizontal.3", "openApplication"));
    // The only step that writes to itemsByID; the caller needs that map for as long as it handles
    // choices from this menu.
    menu.push_back(menuBarAccessMenuItem(runtime, itemsByID));
    menu.push_back(StatusMenuEntry::separator());
    menu.push_back(submenuItem("Cleaning Mode", "sparkles", cleaningModeMenu(runtime)));
    menu.push_back(submenuItem("File Manager", "folder", finderMenu(utilities)));
    menu.push_back(submenuItem("Clipboard", "doc.on.clipboard", clipboardMenu(utilities)));
    menu.push_back(submenuItem("Screen", "display", screenMenu(utilities)));
    menu.push_back(entry("Color Picker", "eyedropper", "pickColor"));
    menu.push_back(submenuItem("Windows", "macwindow.on.rectangle", windowsMenu(utilities)));
    menu.push_back(submenuItem("Audio", "speaker.wave.2", audioMenu(utilities)));
    // The switch itself; the feature status submenu below repeats the same value as a read-only
    // line.
    menu.push_back(checked(entry("Keep Awake", "cup.and.saucer", "toggleKeepAwake"), utilities.keepAwake.get()));
    menu.push_back(submenuItem("Optimizer", "gauge.with.dots.needle.33percent", optimizerMenu(*runtime.optimizer())));
    menu.push_back(submenuItem("Status Fitur", "checkmark.circle", featureStatusMenu(runtime)));
    menu.push_back(StatusMenuEntry::separator());
    menu.push_back(entry("Check for Updates…", "arrow.triangle.2.circlepath", "checkForUpdates"));
    StatusMenuEntry settings = entry("Settings…", "gearshape", "openSettings");
    settings.keyEquivalent = ",";
    menu.push_back(std::move(settings));
    menu.push_back(entry("About Velmo", "info.circle", "showAbout"));
    menu.push_back(StatusMenuEntry::separator());
    StatusMenuEntry quit = entry("Keluar dari Velmo", "power", "quitApplication");
    quit.keyEquivalent = "q";
    menu.push_back(std::move(quit));
    return menu;
}

}  // namespace velmo
