/*
 * Maps file manager actions to their text names and back, and sorts them into groups. The name
 * lookup is written out once, and the reverse search runs through it over `allFinderActions`, so
 * the two directions cannot disagree. The folder group is built on the new-file group, so an
 * action added to the latter joins both.
 */
#include "utilities/finder_actions/FinderAction.h"

namespace velmo {

std::string_view rawValue(FinderAction action) {
    switch (action) {
        case FinderAction::copyPath:
            return "copyPath";
        case FinderAction::copyFilename:
            return "copyFilename";
        case FinderAction::copyFileURL:
            return "copyFileURL";
        case FinderAction::copyContents:
            return "copyContents";
        case FinderAction::checksum:
            return "checksum";
        case FinderAction::compareFiles:
            return "compareFiles";
        case FinderAction::copyFolderTree:
            return "copyFolderTree";
        case FinderAction::newTextFile:
            return "newTextFile";
        case FinderAction::newMarkdownFile:
            return "newMarkdownFile";
        case FinderAction::newWordDocument:
            return "newWordDocument";
        case FinderAction::newExcelSpreadsheet:
            return "newExcelSpreadsheet";
        case FinderAction::newPowerPointPresentation:
            return "newPowerPointPresentation";
        case FinderAction::openInTerminal:
            return "openInTerminal";
        case FinderAction::toggleHiddenFiles:
            return "toggleHiddenFiles";
        case FinderAction::toggleLock:
            return "toggleLock";
        case FinderAction::removeImageMetadata:
            return "removeImageMetadata";
    }
    // Only a value outside the enumerators gets here; its name is empty.
    return {};
}

std::optional<FinderAction> finderActionFromRawValue(std::string_view text) {
    // Compares the exact text, case included, with each listed action: "checksum" is found,
    // "Checksum" is not. An action left out of `allFinderActions` would have a name but could not
    // be found by it.
    for (const auto action : allFinderActions)
        if (rawValue(action) == text) return action;
    return std::nullopt;
}

bool isNewFileAction(FinderAction action) {
    switch (action) {
        case FinderAction::newTextFile:
        case FinderAction::newMarkdownFile:
        case FinderAction::newWordDocument:
        case FinderAction::newExcelSpreadsheet:
        case FinderAction::newPowerPointPresentation:
            return true;
        // A new action counts as no new-file action until it is listed above.
        default:
            return false;
    }
}

bool isFolderAction(FinderAction action) {
    return isNewFileAction(action) || action == FinderAction::copyFolderTree ||
           action == FinderAction::openInTerminal;
}

}  // namespace velmo
