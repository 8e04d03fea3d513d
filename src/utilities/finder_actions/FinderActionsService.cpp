/*
 * Carries out file manager actions on chosen items and returns a line for the user, or throws an
 * error with one. Items come either from the caller through perform() or from an open panel
 * through pickAndPerform(), and both lead to performOnItems(), where one switch does the work. The
 * hidden-files toggle needs no items and so bypasses the panel. Pasting is separate: it sends a
 * key press to the file manager, which does the copying or moving itself.
 */
#include "utilities/finder_actions/FinderActionsService.h"

#include <algorithm>

#include "core/FinderContext.h"
#include "platform/ProcessEnvironment.h"
#include "shared/FileStreamingPolicy.h"
#include "shared/FinderFileOperations.h"
#include "shared/TextFilePolicy.h"
#include "support/Url.h"
#include "utilities/UtilityError.h"
#include "utilities/finder_actions/NativeFinderHiddenFilesToggler.h"
#include "utilities/finder_actions/UtilityFileErrors.h"
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

namespace velmo {

namespace {

namespace fs = std::filesystem;

// The result of the hidden-files toggle, as far as the file manager's windows show it.
std::string hiddenFilesLine(HiddenFilesReach reach) {
    if (reach == HiddenFilesReach::newWindows)
        return "Tampilan hidden files udah diubah buat jendela file manager yang baru dibuka; jendela yang "
               "udah kebuka tetep kayak tadi.";
    return "Tampilan hidden files di file manager udah diubah.";
}

constexpr std::uint16_t vKeyCode = 9;

// Puts the separator only between parts: "a" and "b" with a newline give "a\nb", with nothing at
// the end. One part comes back unchanged, and no parts give an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// The last path component, also of a folder given with a trailing slash.
std::string lastComponent(const fs::path& path) {
    // For "/home/docs/" filename() is empty, so the parent "/home/docs" supplies "docs". The root
    // folder has no name either way and gives an empty text.
    const auto name = path.filename();
    if (!name.empty()) return name.string();
    return path.parent_path().filename().string();
}

std::string fileUrl(const fs::path& path) {
    std::error_code error;
    // A relative path is resolved against the current directory, because a file URL needs an
    // absolute path.
    const auto absolute = fs::absolute(path, error);
    return support::fileUrlString(error ? path : absolute, fs::is_directory(path, error));
}

// Sets up the panel so that the user can pick only what the action can use. The hidden-files
// toggle never gets this far, as pickAndPerform() handles it first.
platform::OpenPanelOptions panelOptions(FinderAction action) {
    platform::OpenPanelOptions options;
    switch (action) {
        case FinderAction::compareFiles:
            options.title = "Pilih minimal dua file";
            break;
        case FinderAction::copyFolderTree:
        case FinderAction::openInTerminal:
            options.title = "Pilih folder";
            break;
        case FinderAction::removeImageMetadata:
            options.title = "Pilih gambar";
            break;
        default:
            options.title = isNewFileAction(action) ? "Pilih folder tujuan" : "Pilih file";
            break;
    }
    // Several items are allowed only for actions that go through the whole list. Folder actions
    // use just the first item, so a larger selection would be dropped silently.
    options.allowsMultipleSelection =
        action == FinderAction::compareFiles || action == FinderAction::checksum ||
        action == FinderAction::toggleLock || action == FinderAction::removeImageMetadata;
    // The two flags are exact opposites: a panel offers folders or files, not both.
    options.canChooseDirectories = isFolderAction(action);
    options.canChooseFiles = !isFolderAction(action);
    if (action == FinderAction::copyContents) options.allowedContent = platform::PanelContent::text;
    if (action == FinderAction::removeImageMetadata) options.allowedContent = platform::PanelContent::image;
    return options;
}

}  // namespace

// A null opener or toggler is replaced by the native one. The defaults read `host_` and not
// `host`, which has already been moved from, so `host_` must be declared before the other two
// members.
FinderActionsService::FinderActionsService(platform::Host host,
                                           std::shared_ptr<TerminalOpening> terminalOpener,
                                           std::shared_ptr<FinderHiddenFilesToggling> hiddenFilesToggler)
    : host_(std::move(host)),
      terminalOpener_(terminalOpener ? std::move(terminalOpener)
                                     : std::make_shared<WorkspaceTerminalOpener>(
                                           host_.processes, platform::currentProcessEnvironment())),
      hiddenFilesToggler_(hiddenFilesToggler
                              ? std::move(hiddenFilesToggler)
                              : std::make_shared<NativeFinderHiddenFilesToggler>(host_.fileManagerSettings)) {
}

std::string FinderActionsService::perform(FinderAction action, const std::vector<fs::path>& urls) {
    // This check is what lets performOnItems() call urls.front() without looking: only the toggle,
    // which reads no item, may pass with an empty list.
    if (urls.empty() && action != FinderAction::toggleHiddenFiles)
        throw UtilityError::unavailable("Pilih file atau folder terlebih dahulu.");
    return performOnItems(action, urls);
}

std::string FinderActionsService::performOnItems(FinderAction action, const std::vector<fs::path>& urls) {
    const auto& errors = UtilityFileErrors::shared();
    // Without app info there is no resource folder, and the file operations are told so by an
    // empty optional.
    const auto resources = host_.appInfo ? host_.appInfo->resourceFolder() : std::nullopt;
    const FinderFileOperations operations(errors, resources);
    // The pasteboard is written only once the whole text exists, so a failure leaves it alone.
    const auto copy = [this](const std::string& text) { host_.pasteboard->setString(text); };
    // Builds one text per item in the order of selection. If one item throws, the whole result is
    // lost, so the pasteboard never gets a partial list.
    const auto eachItem = [&urls](auto&& transform) {
        std::vector<std::string> parts;
        parts.reserve(urls.size());
        for (const auto& url : urls) parts.push_back(transform(url));
        return parts;
    };
    // Showing the result is optional: without a file viewer the action still succeeds.
    const auto reveal = [this](std::vector<fs::path> items) {
        if (host_.fileViewer) host_.fileViewer->revealAndSelect(items);
    };
    // Called with the path of a file that already exists. The line takes its name from that path,
    // as in "File notes.md udah dibuat.", so it shows the name really used.
    const auto newFile = [&](const fs::path& created, std::string_view kind) {
        reveal({created});
        return std::string(kind) + " " + created.filename().string() + " udah dibuat.";
    };

    switch (action) {
        case FinderAction::copyPath:
            copy(joined(eachItem([](const fs::path& url) { return url.string(); }), "\n"));
            return "Path udah dicopy.";
        case FinderAction::copyFilename:
            copy(joined(eachItem(lastComponent), "\n"));
            return "Nama file udah dicopy.";
        case FinderAction::copyFileURL:
            copy(joined(eachItem(fileUrl), "\n"));
            return "File URL udah dicopy.";
        case FinderAction::copyContents:
            copy(joined(eachItem([this](const fs::path& url) {
                            return TextFilePolicy::read(url, *host_.contentTypes);
                        }),
                        "\n"));
            return "Isi file udah dicopy.";
        case FinderAction::checksum:
            // Each file's checksums form a block, and the double newline puts an empty line
            // between blocks.
            copy(joined(eachItem([&errors](const fs::path& url) {
                            return FileStreamingPolicy::checksums(url, errors);
                        }),
                        "\n\n"));
            return "Checksum SHA-256, SHA-512, dan MD5 udah dicopy.";
        case FinderAction::compareFiles: {
            // perform() guarantees only one item, so the second is checked here; a single file
            // would otherwise count as identical to nothing and pass.
            if (urls.size() < 2)
                throw UtilityError::unavailable("Pilih minimal dua file untuk dibandingkan.");
            // Comparing every file with the first is enough, since equality carries over: for A, B
            // and C, A = B and A = C imply B = C. The search stops at the first difference, so
            // later files are not read.
            const bool identical = std::all_of(urls.begin() + 1, urls.end(), [&](const fs::path& other) {
                return FileStreamingPolicy::areIdentical(urls.front(), other, errors);
            });
            std::string line = identical ? "Semua file sama persis (byte-per-byte)." : "File-nya nggak sama.";
            copy(line);
            return line;
        }
        case FinderAction::copyFolderTree:
            // Only the first item is used here and in the folder actions below, even if more were
            // given.
            copy(operations.folderTree(urls.front()));
            return "Susunan folder udah dicopy.";
        case FinderAction::newTextFile:
            return newFile(operations.createTextFile(urls.front(), "txt"), "File");
        case FinderAction::newMarkdownFile:
            return newFile(operations.createTextFile(urls.front(), "md"), "File");
        case FinderAction::newWordDocument:
            return newFile(operations.createOfficeDocument(urls.front(), "Blank", "docx"), "Dokumen");
        case FinderAction::newExcelSpreadsheet:
            return newFile(operations.createOfficeDocument(urls.front(), "Blank", "xlsx"), "Spreadsheet");
        case FinderAction::newPowerPointPresentation:
            return newFile(operations.createOfficeDocument(urls.front(), "Blank", "pptx"), "Presentasi");
        case FinderAction::openInTerminal:
            terminalOpener_->open(urls.front());
            return "Folder dibuka di Terminal.";
        case FinderAction::toggleHiddenFiles:
            return hiddenFilesLine(hiddenFilesToggler_->toggle());
        case FinderAction::toggleLock:
            // The whole selection is handed over in one call, and its single result picks the
            // line: true means locked, false unlocked.
            return operations.toggleLock(urls, *host_.fileLocks) ? "File dikunci." : "File dibuka kuncinya.";
        case FinderAction::removeImageMetadata: {
            // The copies made before a failure stay, as they are complete.
            std::vector<fs::path> copies;
            // Revealed only after the last copy succeeds. If the third of three images fails, the
            // first two copies remain on disk but are not shown, and the error goes to the caller.
            for (const auto& url : urls)
                copies.push_back(operations.removeImageMetadata(url, *host_.imageCodec));
            reveal(std::move(copies));
            return "Salinan gambar tanpa metadata udah dibuat.";
        }
    }
    // Every case returns, so only a value outside the enumerators reaches this.
    throw UtilityError::unavailable("Pilih file atau folder terlebih dahulu.");
}

// Reports through `completion` at most once, with either the line or the exception, so errors from
// the action do not escape to the caller.
void FinderActionsService::pickAndPerform(FinderAction action,
                                          const std::function<void(Outcome)>& completion) {
    // Comes before the panel check, so the toggle also works on a host without file panels.
    if (action == FinderAction::toggleHiddenFiles) {
        std::string line;
        try {
            line = hiddenFilesLine(hiddenFilesToggler_->toggle());
        } catch (...) {
            completion(std::current_exception());
            return;
        }
        // Called outside the try block on purpose of order: an exception thrown by `completion`
        // itself must not be caught above and lead to a second call.
        completion(std::move(line));
        return;
    }
    if (!host_.filePanels) return;
    const auto chosen = host_.filePanels->runOpenPanel(panelOptions(action));
    // A cancelled panel is not an error: `completion` is not called, so a caller must not wait for
    // it.
    if (!chosen) return;
    std::string line;
    try {
        line = perform(action, *chosen);
    } catch (...) {
        completion(std::current_exception());
        return;
    }
    completion(std::move(line));
}

// Checks everything before a key is sent, and throws with a line for the user at the first
// obstacle: no files on the pasteboard, no permission to post events, or the file manager not in
// front.
void FinderActionsService::pasteFinderClipboard(bool move) {
    if (host_.pasteboard->fileURLs().empty())
        throw UtilityError::unavailable("Belum ada file hasil Copy atau Cut yang bisa ditempel.");
    if (!host_.eventTaps->canPostEvents()) throw UtilityError::unavailable(std::string(accessibilityLine));

    const auto running = host_.workspace->runningApplications();
    // The running list supplies the process to send the key to.
    const auto finder =
        std::find_if(running.begin(), running.end(), [](const platform::RunningApplication& app) {
            return app.bundleIdentifier == FinderContext::finderBundleIdentifier;
        });
    const auto front = host_.workspace->frontmostApplication();
    // Being open is not enough: the paste lands in the front window, so the file manager must be
    // the active application at this moment.
    if (finder == running.end() || !front || front->bundleIdentifier != FinderContext::finderBundleIdentifier)
        throw UtilityError::unavailable("File manager harus tetep aktif sampai Paste beres.");

    // Command alone asks for a copy; with `move` the option key is added, which makes the same key
    // press move the files.
    const auto flags =
        platform::EventFlags{platform::EventFlag::command | (move ? platform::EventFlag::option : 0)};
    // Success means only that the key press was posted. The file manager pastes afterwards on its
    // own, so this function returns without knowing the outcome.
    if (!host_.eventTaps->postKeyToProcess(finder->processIdentifier, vKeyCode, flags))
        throw UtilityError::unavailable("Perintah Paste file manager belum bisa dibuat.");
}

}  // namespace velmo
