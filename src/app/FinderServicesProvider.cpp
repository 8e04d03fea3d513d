/*
 * Offers the file manager actions to other programs as named menu entries and runs the one they
 * pick. Installing registers the entry names with a callback into perform, which checks the name,
 * turns the handed-over items into local paths and gives them to the runtime's actions or to the
 * cut. The hidden-files entry branches off before any item is read. Failures travel as exceptions
 * up to perform, which turns them into the answer text. A cut leaves its change count in the
 * shared suite, where a later paste looks for it.
 */
#include "app/FinderServicesProvider.h"

#include <algorithm>

#include "app/AppRuntime.h"
#include "support/PathChecks.h"
#include "support/Url.h"
#include "tweaks/finder_cut_paste/FinderClipboardState.h"
#include "utilities/UtilityError.h"

namespace velmo {

namespace {

constexpr std::string_view kEntryPrefix = "service_";
constexpr std::string_view kCutEntry = "service_cut";
constexpr std::string_view kToggleHiddenFilesEntry = "service_toggleHiddenFiles";

// The size test must come first: this form of std::equal reads as many characters from b as a has.
// The casts matter because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

FinderServicesProvider::FinderServicesProvider(std::shared_ptr<AppRuntime> runtime)
    : runtime_(std::move(runtime)) {}

const std::vector<std::string>& FinderServicesProvider::entryNames() {
    // Built on the first call and shared afterwards. perform accepts names from this list alone,
    // so leaving an action out here also keeps it from being run by name.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list{std::string(kCutEntry)};
        for (auto action : allFinderActions)
            if (action != FinderAction::compareFiles)
                list.push_back(std::string(kEntryPrefix) + std::string(rawValue(action)));
        return list;
    }();
    return names;
}

std::vector<std::filesystem::path> FinderServicesProvider::fileItems(const std::vector<std::string>& items) {
    std::vector<std::filesystem::path> files;
    for (const auto& item : items) {
        const auto url = support::Url::parse(item);
        if (!url || !url->scheme() || !equalsIgnoringCase(*url->scheme(), "file")) continue;
        // A file on another machine is not a local file.
        if (url->host() && !url->host()->empty() && !equalsIgnoringCase(*url->host(), "localhost")) continue;
        if (url->query() || url->fragment()) continue;
        const std::string path = url->decodedPath();
        // Tested after decoding, so that a "%00" is caught too; a NUL would cut the name short in
        // system calls.
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) continue;
        files.push_back(support::standardizedPath(path));
    }
    return files;
}

bool FinderServicesProvider::install(platform::ServicesMenu& menu) {
    // The callback holds a plain this, so the provider must outlive the installed entries.
    return menu.install(entryNames(), [this](const std::string& entry, const std::vector<std::string>& items,
                                             const std::string&) { return perform(entry, items); });
}

std::optional<std::string> FinderServicesProvider::perform(const std::string& entry,
                                                           const std::vector<std::string>& items) {
    try {
        if (entry == kToggleHiddenFilesEntry) {
            // Needs no items.
            runtime_->finderActions()->hiddenFilesToggler().toggle();
            return std::nullopt;
        }
        const auto& names = entryNames();
        // Only offered entries are ever called.
        if (std::find(names.begin(), names.end(), entry) == names.end()) return std::nullopt;
        const auto urls = fileItems(items);
        if (urls.empty())
            throw UtilityError::unavailable("Pilih file atau folder di file manager terlebih dahulu.");
        if (entry == kCutEntry) {
            cut(urls);
            return std::nullopt;
        }
        // The list check above guarantees the eight-character prefix, so substr stays in range.
        const auto action = finderActionFromRawValue(std::string_view(entry).substr(kEntryPrefix.size()));
        // The result line is the main window's; a service caller hears only of failures.
        if (action) runtime_->finderActions()->perform(*action, urls);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

void FinderServicesProvider::cut(const std::vector<std::filesystem::path>& urls) {
    const auto& host = runtime_->host();
    auto& pasteboard = *host.pasteboard;
    // If the write below fails, the earlier contents are already gone, but the stored count is
    // still the old one.
    pasteboard.clearContents();
    // Marked as a cut for the file managers too, so that a paste there moves the files.
    if (!pasteboard.writeFileURLs(urls, platform::PasteboardFileIntent::cut))
        throw UtilityError::unavailable("File belum bisa disiapin buat Cut.");
    // The count after the write marks this cut: a later copy moves it on and the paste copies instead.
    auto defaults = host.defaults->suite(platform::kAppGroupSuiteName);
    // The queued paste in FinderRequestIntake falls back to the same store; both must choose alike
    // or the cut is not found.
    if (!defaults) defaults = host.defaults->standard();
    defaults->set(FinderClipboardState::pendingChangeCountKey, pasteboard.changeCount());
    defaults->synchronize();
}

}  // namespace velmo
