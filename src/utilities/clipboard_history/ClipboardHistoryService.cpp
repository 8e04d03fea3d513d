#include "utilities/clipboard_history/ClipboardHistoryService.h"

#include <algorithm>
#include <system_error>

#include "support/PathChecks.h"
#include "utilities/clipboard_history/ClipboardHistoryPolicy.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

namespace velmo {

namespace fs = std::filesystem;

std::shared_ptr<ClipboardHistoryStoring> ClipboardHistoryService::defaultStore(const platform::Host& host) {
    if (host.appInfo && host.appInfo->isRunningAutomatedTests())
        return std::make_shared<VolatileClipboardHistoryStore>();
    std::weak_ptr<platform::MainLoop> mainLoop = host.mainLoop;
    return std::make_shared<SecureClipboardHistoryStore>(
        host.keychain, *host.locations,
        [mainLoop] {
            const auto loop = mainLoop.lock();
            return support::ReferenceDate::from(loop ? loop->now() : std::chrono::system_clock::now());
        },
        platform::Logger(host.log, "ClipboardHistory"));
}

std::shared_ptr<ClipboardHistoryService> ClipboardHistoryService::make(const platform::Host& host,
                                                                       std::shared_ptr<ClipboardHistoryStoring> store) {
    if (!store) store = defaultStore(host);
    auto service = std::shared_ptr<ClipboardHistoryService>(
        new ClipboardHistoryService(host.mainLoop, host.pasteboard, std::move(store)));
    // A slow store is read once the launch's window is drawn: its key lookup and decoding would
    // compete with the window for the loader and the disk.
    if (host.application)
        host.application->afterFirstFrame([weak = std::weak_ptr<ClipboardHistoryService>(service)] {
            if (const auto self = weak.lock()) self->startLoading();
        });
    else
        service->startLoading();
    return service;
}

ClipboardHistoryService::ClipboardHistoryService(std::shared_ptr<platform::MainLoop> mainLoop,
                                                 std::shared_ptr<platform::Pasteboard> pasteboard,
                                                 std::shared_ptr<ClipboardHistoryStoring> store)
    : mainLoop_(std::move(mainLoop)), pasteboard_(std::move(pasteboard)), store_(std::move(store)) {
    observedChangeCount = pasteboard_->changeCount();
    if (store_->isSlowToLoad()) {
        loading_ = true;
        return;
    }
    auto loaded = store_->load();
    storedHistoryUnread_ = loaded.keyUnavailable;
    entries = ClipboardHistoryPolicy::pruned(std::move(loaded.entries), now());
}

ClipboardHistoryService::~ClipboardHistoryService() {
    timer_.cancel();
    if (isEnabled()) pasteboard_->setChangeHandler(nullptr);
    if (loader_.joinable()) loader_.join();
}

void ClipboardHistoryService::startLoading() {
    if (!loading_) return;
    loader_ = std::thread([store = store_, mainLoop = mainLoop_, weak = weak_from_this()] {
        auto loaded = store->load();
        mainLoop->post([weak, loaded = std::move(loaded)]() mutable {
            if (const auto self = weak.lock()) self->finishLoading(std::move(loaded));
        });
    });
}

void ClipboardHistoryService::finishLoading(ClipboardHistoryLoad loaded) {
    if (loader_.joinable()) loader_.join();  // it has posted this and ends
    if (!loading_) return;  // dropped by deleteAll
    loading_ = false;
    storedHistoryUnread_ = loaded.keyUnavailable;
    mergeStored(std::move(loaded.entries));
    if (saveAfterLoad_) {
        saveAfterLoad_ = false;
        saveEntries();
    }
}

void ClipboardHistoryService::mergeStored(std::vector<ClipboardHistoryEntry> stored) {
    auto list = entries();
    for (auto& older : stored) {
        const bool known = std::any_of(list.begin(), list.end(),
                                       [&](const ClipboardHistoryEntry& e) { return e.isSameItem(older); });
        if (!known) list.push_back(std::move(older));
    }
    entries = ClipboardHistoryPolicy::pruned(std::move(list), now());
}

void ClipboardHistoryService::deleteAll() {
    loading_ = false;
    saveAfterLoad_ = false;
    entries = {};
    store_->deleteAll();
}

support::ReferenceDate ClipboardHistoryService::now() const { return support::ReferenceDate::from(mainLoop_->now()); }

void ClipboardHistoryService::setEnabled(bool on) {
    stopMonitoring();
    isEnabled = on;
    if (!on) return;
    observedChangeCount = pasteboard_->changeCount();
    pruneExpiredEntries();
    // Where the session announces each copy, its news is the only look at the count; the timer runs
    // only where the count moves unannounced. (Where the session does not tell at all, looking
    // finds nothing more.)
    if (pasteboard_->watch() == platform::PasteboardWatch::polled)
        timer_ = mainLoop_->every(kPollInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->poll();
        });
    pasteboard_->setChangeHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll();
    });
}

void ClipboardHistoryService::stopMonitoring() {
    if (isEnabled()) pasteboard_->setChangeHandler(nullptr);
    timer_.cancel();
    timer_ = {};
    abandonCapture();
    isEnabled = false;
}

void ClipboardHistoryService::abandonCapture() {
    ++captureGeneration_;
    capturing_ = false;
    captureAgain_ = false;
}

void ClipboardHistoryService::pruneExpiredEntries() {
    auto kept = ClipboardHistoryPolicy::pruned(entries(), now());
    if (kept == entries()) return;
    entries = std::move(kept);
    saveEntries();
}

void ClipboardHistoryService::poll() {
    const std::int64_t count = pasteboard_->changeCount();
    if (count == observedChangeCount) return;
    observedChangeCount = count;
    captureCurrentContents();
}

void ClipboardHistoryService::captureCurrentContents() {
    if (!isEnabled()) return;
    if (capturing_) {
        captureAgain_ = true;
        return;
    }
    capturing_ = true;
    const std::uint64_t generation = ++captureGeneration_;
    // Private contents are left unread. The largest form worth reading is a text at the limit.
    pasteboard_->readContents(
        std::max(ClipboardHistoryPolicy::kMaximumTextBytes, ClipboardHistoryPolicy::kMaximumJoinedPathBytes),
        [](const std::vector<std::string>& types) { return !ClipboardHistoryPolicy::isPrivate(types); },
        [weak = weak_from_this(), generation](platform::PasteboardContents contents) {
            const auto self = weak.lock();
            if (!self || self->captureGeneration_ != generation) return;
            self->capturing_ = false;
            if (self->captureAgain_) {
                self->captureAgain_ = false;
                self->captureCurrentContents();
                return;
            }
            self->record(std::move(contents));
        });
}

void ClipboardHistoryService::record(platform::PasteboardContents contents) {
    if (!isEnabled()) return;
    if (ClipboardHistoryPolicy::isPrivate(contents.types)) return;
    // Larger than any entry may be: skipped like any other refused copy.
    if (contents.oversized) return;

    std::vector<std::string> paths;
    for (const auto& file : contents.files) paths.push_back(support::standardizedPath(file).string());
    if (!paths.empty()) {
        // A refused file list is not recorded in its text form either.
        if (!ClipboardHistoryPolicy::acceptsFilePaths(paths)) return;
        std::string names;
        for (const auto& path : paths) {
            if (!names.empty()) names += ", ";
            names += fs::path(path).filename().string();
        }
        add(ClipboardHistoryKind::files, std::move(names), std::move(paths));
        return;
    }

    auto& text = contents.string;
    if (!text || !ClipboardHistoryPolicy::acceptsText(*text)) return;
    // Not trimmed: a web address with spaces around it is text.
    const auto kind = ClipboardHistoryPolicy::isLink(*text) ? ClipboardHistoryKind::link : ClipboardHistoryKind::text;
    add(kind, std::move(*text), {});
}

void ClipboardHistoryService::add(ClipboardHistoryKind kind, std::string value, std::vector<std::string> filePaths) {
    ClipboardHistoryEntry entry{support::Uuid::random(), now(), kind, std::move(value), std::move(filePaths)};
    auto list = entries();
    std::erase_if(list, [&](const ClipboardHistoryEntry& e) { return e.isSameItem(entry); });
    list.insert(list.begin(), std::move(entry));
    entries = ClipboardHistoryPolicy::pruned(std::move(list), now());
    saveEntries();
}

void ClipboardHistoryService::saveEntries() {
    if (loading_) {
        // A save now would replace the stored list before it is read.
        saveAfterLoad_ = true;
        return;
    }
    if (storedHistoryUnread_) {
        auto loaded = store_->load();
        // Still locked: a save now would find no key either; keep the stored history as it is.
        if (loaded.keyUnavailable) return;
        storedHistoryUnread_ = false;
        mergeStored(std::move(loaded.entries));
    }
    store_->save(entries());
}

bool ClipboardHistoryService::restore(const ClipboardHistoryEntry& entry) {
    // A read under way would find the restored item, or what it replaces.
    abandonCapture();
    pasteboard_->clearContents();
    bool result = false;
    if (entry.kind == ClipboardHistoryKind::files) {
        std::vector<fs::path> existing;
        for (const auto& path : entry.filePaths) {
            const fs::path file = support::standardizedPath(path);
            std::error_code error;
            if (file.is_absolute() && fs::exists(file, error)) existing.push_back(file);
        }
        if (!existing.empty()) result = pasteboard_->writeFileURLs(existing);
    } else {
        result = pasteboard_->setString(entry.value);
    }
    // The poll must not record the restored item a second time.
    observedChangeCount = pasteboard_->changeCount();
    if (result) add(entry.kind, entry.value, entry.filePaths);
    return result;
}

}  // namespace velmo
