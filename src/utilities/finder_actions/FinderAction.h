#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmo {

// The actions on files and folders chosen in the file manager. The raw values are the names of the
// cases; the extension's requests and the menu switches carry them.
enum class FinderAction {
    copyPath,
    copyFilename,
    copyFileURL,
    copyContents,
    checksum,
    compareFiles,
    copyFolderTree,
    newTextFile,
    newMarkdownFile,
    newWordDocument,
    newExcelSpreadsheet,
    newPowerPointPresentation,
    openInTerminal,
    toggleHiddenFiles,
    toggleLock,
    removeImageMetadata,
};

inline constexpr std::array<FinderAction, 16> allFinderActions = {
    FinderAction::copyPath,
    FinderAction::copyFilename,
    FinderAction::copyFileURL,
    FinderAction::copyContents,
    FinderAction::checksum,
    FinderAction::compareFiles,
    FinderAction::copyFolderTree,
    FinderAction::newTextFile,
    FinderAction::newMarkdownFile,
    FinderAction::newWordDocument,
    FinderAction::newExcelSpreadsheet,
    FinderAction::newPowerPointPresentation,
    FinderAction::openInTerminal,
    FinderAction::toggleHiddenFiles,
    FinderAction::toggleLock,
    FinderAction::removeImageMetadata,
};

std::string_view rawValue(FinderAction action);
// The identity of an action is its raw value.
inline std::string_view id(FinderAction action) { return rawValue(action); }
// The action with this raw value; nothing for any other text.
std::optional<FinderAction> finderActionFromRawValue(std::string_view text);

// The actions that work on one folder, the first of the items given.
bool isFolderAction(FinderAction action);
// The actions that make a new file in a folder.
bool isNewFileAction(FinderAction action);

}  // namespace velmo
