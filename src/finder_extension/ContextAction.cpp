/*
 * Keeps each menu action's raw value and title in one constant table and looks them up in both
 * directions. From an action, the enumerator's number picks the row; from a text, the rows are
 * searched and the action written in the matching row is returned. The two directions agree only
 * while the rows stand in the enumeration's order.
 */
#include "finder_extension/ContextAction.h"

namespace velmo {

namespace {

struct Entry {
    ContextAction action;
    std::string_view rawValue;
    std::string_view title;
};

// checksum is enumerator 6, so it must stay the seventh row. Swapped rows would still compile and
// give wrong titles, although the search by text would go on finding the right action.
constexpr std::array<Entry, 18> kEntries = {{
    {ContextAction::cut, "cut", "Cut"},
    {ContextAction::paste, "paste", "Paste"},
    {ContextAction::copyPath, "copyPath", "Copy Path"},
    {ContextAction::copyFilename, "copyFilename", "Copy Filename"},
    {ContextAction::copyFileURL, "copyFileURL", "Copy File URL"},
    {ContextAction::copyContents, "copyContents", "Copy File Contents"},
    {ContextAction::checksum, "checksum", "Copy File Checksum"},
    {ContextAction::copyFolderTree, "copyFolderTree", "Copy Folder Tree"},
    {ContextAction::newTextFile, "newTextFile", "New Text File"},
    {ContextAction::newMarkdownFile, "newMarkdownFile", "New Markdown File"},
    {ContextAction::newWordDocument, "newWordDocument", "New Word Document"},
    {ContextAction::newExcelSpreadsheet, "newExcelSpreadsheet", "New Excel Spreadsheet"},
    {ContextAction::newPowerPointPresentation, "newPowerPointPresentation", "New PowerPoint Presentation"},
    {ContextAction::openInTerminal, "openInTerminal", "Open in Terminal"},
    {ContextAction::toggleHiddenFiles, "toggleHiddenFiles", "Show / Hide Hidden Files"},
    {ContextAction::toggleLock, "toggleLock", "Lock Files"},
    {ContextAction::removeImageMetadata, "removeImageMetadata", "Duplicate Image without Metadata"},
    {ContextAction::showMenuSettings, "showMenuSettings", "Belum ada aksi Velmo yang nyala: atur di Tweaks…"},
}};

// The index is not range-checked, so the action must be one of the declared enumerators.
const Entry& entry(ContextAction action) { return kEntries[static_cast<std::size_t>(action)]; }

}  // namespace

std::string_view rawValue(ContextAction action) { return entry(action).rawValue; }

std::string_view title(ContextAction action) { return entry(action).title; }

// The match is exact, letter case included: "cut" is found, while the title "Cut" is not.
std::optional<ContextAction> contextActionFromRawValue(std::string_view text) {
    for (const auto& candidate : kEntries)
        if (candidate.rawValue == text) return candidate.action;
    return std::nullopt;
}

}  // namespace velmo
