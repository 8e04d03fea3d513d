#include "utilities/clipboard_history/ClipboardHistoryService.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/PathChecks.h"
#include "utilities/clipboard_history/ClipboardHistoryPolicy.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

namespace velmo {

namespace fs = std::filesystem;

// The store's calls, one at a time and in the order given, on a thread of their own, started with the
// first. Calls still waiting when it goes are made before it is gone.
class ClipboardHistoryService::StoreQueue {
public:
    ~StoreQueue() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        more_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    void run(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
        more_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                more_.wait(lock, [this] { return ending_ || !calls_.empty(); });
                if (calls_.empty()) return;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<std::function<void()>> calls_;
    bool ending_ = false;
    std::thread thread_;  // last: it ends before what it uses
};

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
    if (store_->mayBlock()) {
        queue_ = std::make_unique<StoreQueue>();
        loading_ = true;
        return;
    }
    auto loaded = store_->load();
    storedHistoryUnread_ = loaded.keyUnavailable;
    if (loaded.keyUnavailable) storage = ClipboardHistoryStorage::keyringLocked;
    entries = ClipboardHistoryPolicy::pruned(std::move(loaded.entries), now());
}

ClipboardHistoryService::~ClipboardHistoryService() {
    timer_.cancel();
    if (isEnabled()) pasteboard_->setChangeHandler(nullptr);
    // The calls still waiting are made (the latest list is stored), but no prompt holds up the end.
    ending_.cancel();
    queue_.reset();
}

template <class Result>
void ClipboardHistoryService::withStore(std::function<Result(ClipboardHistoryStoring&)> call,
                                        std::function<void(ClipboardHistoryService&, Result)> done) {
    if (!queue_) {
        done(*this, call(*store_));
        return;
    }
    ++storeCalls_;
    queue_->run([store = store_, mainLoop = mainLoop_, weak = weak_from_this(), call = std::move(call),
                 done = std::move(done)]() mutable {
        auto result = call(*store);
        mainLoop->post([weak, done = std::move(done), result = std::move(result)]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            --self->storeCalls_;
            done(*self, std::move(result));
        });
    });
}

void ClipboardHistoryService::startLoading() {
    if (!loading_) return;
    withStore<ClipboardHistoryLoad>([](ClipboardHistoryStoring& store) { return store.load(); },
                                    [](ClipboardHistoryService& self, ClipboardHistoryLoad loaded) {
                                        self.finishLoading(std::move(loaded));
                                    });
}

void ClipboardHistoryService::finishLoading(ClipboardHistoryLoad loaded) {
    if (!loading_) return;  // dropped by deleteAll
    loading_ = false;
    storedHistoryUnread_ = loaded.keyUnavailable;
    if (loaded.keyUnavailable) storage = ClipboardHistoryStorage::keyringLocked;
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
    saveAgain_ = false;
    storedHistoryUnread_ = false;
    ++storeGeneration_;
    entries = {};
    storage = ClipboardHistoryStorage::stored;
    // After a save under way, which may still be waiting for the keyring.
    withStore<bool>(
        [](ClipboardHistoryStoring& store) {
            store.deleteAll();
            return true;
        },
        [](ClipboardHistoryService&, bool) {});
}

void ClipboardHistoryService::retryStoring() {
    mayPrompt_ = true;
    if (storage() != ClipboardHistoryStorage::stored) saveEntries();
}

support::ReferenceDate ClipboardHistoryService::now() const { return support::ReferenceDate::from(mainLoop_->now()); }

void ClipboardHistoryService::setEnabled(bool on) {
    stopMonitoring();
    isEnabled = on;
    if (!on) return;
    observedChangeCount = pasteboard_->changeCount();
    retryStoring();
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
    if (saving_) {
        // One save at a time: a second prompt must not come up beside the first.
        saveAgain_ = true;
        return;
    }
    saving_ = true;
    const bool reload = storedHistoryUnread_;
    const bool mayPrompt = mayPrompt_;
    platform::KeychainPrompting prompting;
    prompting.mayCreateKeyring = mayPrompt;
    prompting.cancellation = ending_;
    const std::uint64_t generation = storeGeneration_;
    // Told on the worker, before the save's answer comes back the same way.
    prompting.willPrompt = [weak = weak_from_this(), mainLoop = mainLoop_, generation] {
        mainLoop->post([weak, generation] {
            const auto self = weak.lock();
            if (self && self->saving_ && self->storeGeneration_ == generation)
                self->storage = ClipboardHistoryStorage::keyringPrompt;
        });
    };
    withStore<SaveOutcome>(
        [list = entries(), reload, prompting = std::move(prompting)](ClipboardHistoryStoring& store) {
            // Still locked: a save now would find no key either; the stored history stays as it is.
            if (reload) return SaveOutcome{store.load(), ClipboardHistoryKeyring::ready};
            return SaveOutcome{std::nullopt, store.save(list, prompting)};
        },
        [mayPrompt, generation](ClipboardHistoryService& self, SaveOutcome outcome) {
            self.finishSaving(std::move(outcome), mayPrompt, generation);
        });
}

void ClipboardHistoryService::finishSaving(SaveOutcome outcome, bool mayPrompt, std::uint64_t generation) {
    saving_ = false;
    if (generation == storeGeneration_) {
        if (outcome.reloaded) {
            if (outcome.reloaded->keyUnavailable) {
                storage = ClipboardHistoryStorage::keyringLocked;
            } else {
                // Open again: the stored list joins, then the whole is saved.
                storedHistoryUnread_ = false;
                mergeStored(std::move(outcome.reloaded->entries));
                saveAgain_ = true;
            }
        } else {
            switch (outcome.keyring) {
                case ClipboardHistoryKeyring::ready:
                    storage = ClipboardHistoryStorage::stored;
                    break;
                case ClipboardHistoryKeyring::unavailable:
                    storage = ClipboardHistoryStorage::keyringLocked;
                    break;
                case ClipboardHistoryKeyring::noKeyring:
                    // The user said no to this prompt: the next copies do not ask again.
                    if (mayPrompt) mayPrompt_ = false;
                    storage = ClipboardHistoryStorage::keyringDismissed;
                    break;
            }
        }
    }
    if (saveAgain_) {
        saveAgain_ = false;
        saveEntries();
    }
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
