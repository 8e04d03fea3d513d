#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmo {

// The extension's menu actions. The raw values are the names of the cases; apart from cut, paste and
// showMenuSettings they are the application's Finder action names too, which is how a queued request
// names its action. showMenuSettings is the one entry while every other is switched off: it opens the
// application where the switches are.
enum class ContextAction {
    cut,
    paste,
    copyPath,
    copyFilename,
    copyFileURL,
    copyContents,
    checksum,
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
    showMenuSettings,
};

inline constexpr std::array<ContextAction, 18> allContextActions = {
    ContextAction::cut,
    ContextAction::paste,
    ContextAction::copyPath,
    ContextAction::copyFilename,
    ContextAction::copyFileURL,
    ContextAction::copyContents,
    ContextAction::checksum,
    ContextAction::copyFolderTree,
    ContextAction::newTextFile,
    ContextAction::newMarkdownFile,
    ContextAction::newWordDocument,
    ContextAction::newExcelSpreadsheet,
    ContextAction::newPowerPointPresentation,
    ContextAction::openInTerminal,
    ContextAction::toggleHiddenFiles,
    ContextAction::toggleLock,
    ContextAction::removeImageMetadata,
    ContextAction::showMenuSettings,
};

// The folder actions, in the order a menu lists them: they work in one folder.
inline constexpr std::array<ContextAction, 7> contextFolderActions = {
    ContextAction::newTextFile,
    ContextAction::newMarkdownFile,
    ContextAction::newWordDocument,
    ContextAction::newExcelSpreadsheet,
    ContextAction::newPowerPointPresentation,
    ContextAction::openInTerminal,
    ContextAction::toggleHiddenFiles,
};

std::string_view rawValue(ContextAction action);
// The action with this raw value; nothing for any other text.
std::optional<ContextAction> contextActionFromRawValue(std::string_view text);
// The menu entry's title; the lock entry's title when not every item is locked.
std::string_view title(ContextAction action);

}  // namespace velmo
