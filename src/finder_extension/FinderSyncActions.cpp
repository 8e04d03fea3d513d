// The actions the extension does itself, and the one alert through which every failure is shown.
#include "finder_extension/ContextError.h"
#include "finder_extension/FinderSync.h"
#include "shared/FileStreamingPolicy.h"
#include "shared/FinderSuiteKeys.h"
#include "support/ExceptionText.h"
#include "support/Url.h"
#include "support/Utf8Validation.h"

namespace velmo {

namespace {

// The item's name as the file manager shows it; a folder given with a final "/" keeps its name.
std::string lastPathComponent(const FinderSync::Path& item) {
    std::string text = item.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text == "/") return text;
    return FinderSync::Path(text).filename().string();
}

// The path as text. Copied text is UTF-8, so a path that is not would reach the clipboard with
// replacement characters, naming no file; its file URL keeps every byte and is read back by file
// managers, file dialogs and `gio`.
std::string pathText(const FinderSync::Path& item) {
    if (support::isValidUtf8(item.native())) return item.native();
    return support::fileUrlString(item, FinderSync::isDirectory(item));
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

std::string describe(const std::exception_ptr& error) {
    return support::exceptionText(error, "Unknown error");
}

}  // namespace

void FinderSync::perform(ContextAction action) {
    try {
        run(action);
    } catch (...) {
        facilities_.alerts->runModal(std::string(failureAlertMessage), describe(std::current_exception()));
    }
}

void FinderSync::run(ContextAction action) {
    const auto& selection = contextualSelection_;
    std::vector<std::string> lines;
    switch (action) {
        case ContextAction::cut:
            prepareCut(selection);
            return;
        case ContextAction::paste:
            requestPaste(destinationFolder(selection, contextualTarget_));
            return;
        case ContextAction::copyPath:
            for (const auto& item : selection) lines.push_back(pathText(item));
            writeText(joined(lines, "\n"));
            return;
        case ContextAction::copyFilename:
            for (const auto& item : selection) lines.push_back(lastPathComponent(item));
            writeText(joined(lines, "\n"));
            return;
        case ContextAction::copyFileURL:
            for (const auto& item : selection)
                lines.push_back(support::fileUrlString(item, isDirectory(item)));
            writeText(joined(lines, "\n"));
            return;
        case ContextAction::copyContents:
            requestContainingApplication(action, selection);
            return;
        case ContextAction::checksum:
            // Nothing reaches the pasteboard unless every item was read.
            for (const auto& item : selection) lines.push_back(checksums(item));
            writeText(joined(lines, "\n\n"));
            return;
        case ContextAction::copyFolderTree:
            if (selection.empty()) throw ContextError(ContextError::Case::missingSelection);
            writeText(folderTree(selection.front()));
            return;
        case ContextAction::newTextFile:
        case ContextAction::newMarkdownFile:
        case ContextAction::newWordDocument:
        case ContextAction::newExcelSpreadsheet:
        case ContextAction::newPowerPointPresentation:
        case ContextAction::openInTerminal:
            requestContainingApplication(action, destinationFolder(selection, contextualTarget_));
            return;
        case ContextAction::toggleHiddenFiles:
            requestHiddenFilesToggle();
            return;
        case ContextAction::toggleLock:
            toggleLock(selection);
            return;
        case ContextAction::showMenuSettings:
            requestMenuSettings();
            return;
        case ContextAction::removeImageMetadata: {
            std::vector<Path> copies;
            for (const auto& item : selection) copies.push_back(removeImageMetadata(item));
            facilities_.fileViewer->revealAndSelect(copies);
            return;
        }
    }
}

void FinderSync::writeText(const std::string& text) {
    facilities_.pasteboard->clearContents();
    (void)facilities_.pasteboard->setString(text);
}

void FinderSync::prepareCut(const std::vector<Path>& items) {
    if (items.empty()) throw ContextError(ContextError::Case::missingSelection);
    auto& pasteboard = *facilities_.pasteboard;
    pasteboard.clearContents();
    // Marked as a cut, as the application's own cut is, so that a file manager's paste moves them too.
    if (!pasteboard.writeFileURLs(items, platform::PasteboardFileIntent::cut))
        throw ContextError(ContextError::Case::clipboardWriteFailed);
    if (pasteboard.changeCountIsSessionWide()) {
        // While the pasteboard keeps this count, the application's paste moves the items.
        defaults_->set(FinderSuiteKeys::cutPastePendingChangeCount, pasteboard.changeCount());
    } else {
        // This program's count means nothing to the application, and an older cut's count must not make
        // its paste move what is on the clipboard now: the application copies, file managers move.
        defaults_->remove(FinderSuiteKeys::cutPastePendingChangeCount);
    }
    defaults_->synchronize();
}

void FinderSync::toggleLock(const std::vector<Path>& items) {
    if (items.empty()) throw ContextError(ContextError::Case::missingSelection);
    (void)fileOperations_.toggleLock(items, *facilities_.fileLocks,
                                     FinderFileOperations::LockRule::lockUnlessAllLocked);
}

std::string FinderSync::checksums(const Path& file) const {
    return FileStreamingPolicy::checksums(file, ContextFileErrors::shared(), facilities_.clock);
}

std::string FinderSync::folderTree(const Path& folder) const { return fileOperations_.folderTree(folder); }

FinderSync::Path FinderSync::removeImageMetadata(const Path& image) const {
    return fileOperations_.removeImageMetadata(image, *facilities_.imageCodec);
}

}  // namespace velmo
