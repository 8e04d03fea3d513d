// The context menus: built afresh at every request from the switches, the pasteboard and the items.
#include <algorithm>

#include "finder_extension/FinderSync.h"
#include "shared/FinderSuiteKeys.h"
#include "shared/TextFilePolicy.h"

namespace velmo {

namespace {

// A switched-off action leaves no trace in the menu, so a builder may finish with nothing in it;
// unlessEmpty then answers with no menu instead of an empty one.
void addIfEnabled(const FinderSync& extension, ContextAction action, ContextMenu& menu) {
    if (extension.isEnabled(action)) menu.add(ContextMenuItem::entry(std::string(title(action)), action));
}

// True for an empty list, as std::all_of is, so a caller has to rule that out first. itemMenu does
// so at its start.
template <class Test>
bool all(const std::vector<FinderSync::Path>& items, Test test) {
    return std::all_of(items.begin(), items.end(), test);
}

std::optional<ContextMenu> unlessEmpty(ContextMenu menu) {
    if (menu.empty()) return std::nullopt;
    return menu;
}

// The one entry offered while every other is switched off.
ContextMenu menuSettingsMenu() {
    ContextMenu menu;
    menu.add(ContextMenuItem::entry(std::string(title(ContextAction::showMenuSettings)),
                                    ContextAction::showMenuSettings));
    return menu;
}

}  // namespace

// Remembers the selection and target before building, since the chosen entry arrives later than
// this call. While every switch is off, the single settings entry replaces both the item and the
// folder menus.
std::optional<ContextMenu> FinderSync::menu(platform::FinderMenuKind kind) {
    using Kind = platform::FinderMenuKind;
    switch (kind) {
        case Kind::contextualMenuForItems:
            // An absent selection is stored as an empty list, which replaces the one from an
            // earlier menu; itemMenu then yields no menu.
            contextualSelection_ = controller_->selectedItemURLs().value_or(std::vector<Path>{});
            contextualTarget_ = controller_->targetedURL();
            if (offersOnlyMenuSettings()) return menuSettingsMenu();
            return itemMenu(contextualSelection_);
        case Kind::contextualMenuForContainer:
        case Kind::contextualMenuForSidebar: {
            auto target = controller_->targetedURL();
            // Without a target there is no folder to act on, so this returns before either
            // remembered value is touched.
            if (!target) return std::nullopt;
            // destinationFolder prefers a single selected folder to the target, so a selection
            // left over from an item menu could outrank the folder clicked now.
            contextualSelection_.clear();
            contextualTarget_ = std::move(target);
            if (offersOnlyMenuSettings()) return menuSettingsMenu();
            // Only the container menu can offer Paste; the sidebar menu holds the folder actions
            // alone.
            if (kind == Kind::contextualMenuForContainer) return containerMenu(true);
            ContextMenu menu;
            addFolderActions(menu);
            menu.trimTrailingSeparator();
            return unlessEmpty(std::move(menu));
        }
        case Kind::toolbarItemMenu:
            break;  // the extension has no toolbar button
    }
    return std::nullopt;
}

std::optional<ContextMenu> FinderSync::itemMenu(const std::vector<Path>& items) const {
    if (items.empty()) return std::nullopt;
    ContextMenu menu;
    for (const auto action : {ContextAction::cut, ContextAction::copyPath, ContextAction::copyFilename,
                              ContextAction::copyFileURL})
        addIfEnabled(*this, action, menu);

    const auto& types = *facilities_.contentTypes;
    // One unsupported item hides the entry for the whole selection, matching
    // requestContainingApplication, which refuses the complete list when one file fails the same
    // test.
    if (all(items, [&](const Path& item) { return TextFilePolicy::isSupported(item, types); }))
        addIfEnabled(*this, ContextAction::copyContents, menu);
    if (all(items, isRegularFile)) addIfEnabled(*this, ContextAction::checksum, menu);
    if (all(items, [this](const Path& item) { return isSupportedSingleFrameImage(item); })) {
        menu.addSeparatorIfNeeded();
        addIfEnabled(*this, ContextAction::removeImageMetadata, menu);
    }
    // Folder actions need one unambiguous destination: with two folders selected,
    // destinationFolder would not pick either of them.
    if (items.size() == 1 && isDirectory(items.front())) {
        addIfEnabled(*this, ContextAction::copyFolderTree, menu);
        menu.addSeparatorIfNeeded();
        addFolderActions(menu);
    }
    addLockAction(items, menu);
    // A group may start with a separator and then add nothing because its entries are switched
    // off, so the end is trimmed before the emptiness test.
    menu.trimTrailingSeparator();
    return unlessEmpty(std::move(menu));
}

std::optional<ContextMenu> FinderSync::containerMenu(bool allowsPaste) const {
    ContextMenu menu;
    // Cut & Paste being on is not enough: with no files on the pasteboard, requestPaste would
    // refuse the click.
    if (allowsPaste && hasFileClipboardContents()) {
        addIfEnabled(*this, ContextAction::paste, menu);
        menu.addSeparatorIfNeeded();
    }
    addFolderActions(menu);
    menu.trimTrailingSeparator();
    return unlessEmpty(std::move(menu));
}

void FinderSync::addFolderActions(ContextMenu& menu) const {
    for (const auto action : contextFolderActions) addIfEnabled(*this, action, menu);
}

// The entry depends on its switch alone, whatever kind of items are selected. Both titles carry
// the same action, so the title is no more than a reading of the state at the time the menu was
// built.
void FinderSync::addLockAction(const std::vector<Path>& items, ContextMenu& menu) const {
    if (!isEnabled(ContextAction::toggleLock)) return;
    menu.addSeparatorIfNeeded();
    // "Unlock" only when every item reads locked; one that cannot be read counts as unlocked.
    const bool allLocked = all(items, [this](const Path& item) {
        // A failing lock query is caught per item so that it cannot cost the user the entire menu.
        // With two locked items and one that throws, the title stays the ordinary one.
        try {
            return facilities_.fileLocks->isLocked(item).value_or(false);
        } catch (const std::exception&) {
            return false;
        }
    });
    menu.add(ContextMenuItem::entry(std::string(allLocked ? unlockTitle : title(ContextAction::toggleLock)),
                                    ContextAction::toggleLock));
}

// Every menu entry except the settings one passes through here. Cut and Paste share one switch, so
// neither can be offered without the other being enabled; the remaining actions each read the menu
// prefix followed by their raw value.
bool FinderSync::isEnabled(ContextAction action) const {
    // Answering false keeps this action from counting as an enabled one in offersOnlyMenuSettings;
    // menuSettingsMenu adds its entry without asking.
    if (action == ContextAction::showMenuSettings) return false;
    if (action == ContextAction::cut || action == ContextAction::paste)
        return defaults_->boolValue(FinderSuiteKeys::cutPasteActive);
    return defaults_->boolValue(std::string(FinderSuiteKeys::menuSwitchPrefix) +
                                std::string(rawValue(action)));
}

bool FinderSync::offersOnlyMenuSettings() const {
    // Away from the shared suite the application would never hear of the request.
    return defaults_->domainName() == platform::kAppGroupSuiteName &&
           std::none_of(allContextActions.begin(), allContextActions.end(),
                        [this](ContextAction action) { return isEnabled(action); });
}

bool FinderSync::hasFileClipboardContents() const {
    // The pasteboard is not asked while Cut & Paste is off.
    return defaults_->boolValue(FinderSuiteKeys::cutPasteActive) &&
           !facilities_.pasteboard->fileURLs().empty();
}

// The tests run from cheap to costly, and each failure ends the work, so the file's header is read
// only for regular files whose type is already an image.
bool FinderSync::isSupportedSingleFrameImage(const Path& item) const {
    if (!isRegularFile(item)) return false;
    const auto type = facilities_.contentTypes->typeOfFile(item);
    if (!type || !facilities_.contentTypes->conformsToImage(*type)) return false;
    // From the header: a file manager waits for the menu, and decoding a few photos takes seconds.
    const auto header = facilities_.imageCodec->inspect(item);
    // An image with several frames, such as an animation of 12, is refused, and so is one whose
    // header gives no type to write back.
    if (!header || header->imageCount != 1 || !header->type) return false;
    // The type found in the header decides, not the one typeOfFile gave, since the two can differ.
    return facilities_.imageCodec->canWrite(*header->type);
}

}  // namespace velmo
