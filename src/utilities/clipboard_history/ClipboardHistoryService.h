#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "support/Cancellation.h"
#include "support/Observable.h"
#include "utilities/clipboard_history/ClipboardHistoryEntry.h"
#include "utilities/clipboard_history/ClipboardHistoryStorage.h"
#include "utilities/clipboard_history/ClipboardHistoryStoring.h"

namespace velmo {

// Remembers what is copied (texts, web links and sets of files) for up to seven days, at most 100
// items, newest first, and puts an earlier item back on the pasteboard. While enabled it looks at the
// pasteboard's change count when the session announces a copy (else every kPollInterval) and reads
// the contents only when the count moved: without holding up the main thread, and never more of them
// than the policy's size limits let it record (a larger copy is skipped). Every change of the list is
// saved at once; a store that waits for the keyring is called on a worker, so that neither the keyring
// nor its prompt holds up the main thread, and the list waits in memory until the store takes it (at
// most one save runs; the latest list follows it). Where no keyring exists, its prompt for a new one
// is asked once; after the user cancels it, only when they act again (retryStoring) or at the next
// launch. Main thread only; its timer and handler hold it weakly.
class ClipboardHistoryService : public support::ObservableObject,
                                public std::enable_shared_from_this<ClipboardHistoryService> {
public:
    static constexpr std::chrono::milliseconds kPollInterval{800};

    // Without a store: a volatile one under an automated test host, else the encrypted one in the
    // user's support folder with its key in the keychain. The stored list is loaded at once (the
    // panel shows it while recording is off); from a store that is slow to load, on a worker once the
    // launch's first window is drawn, so that nothing waits for it: copies recorded meanwhile come
    // first, and saving waits for the load.
    static std::shared_ptr<ClipboardHistoryService> make(const platform::Host& host,
                                                         std::shared_ptr<ClipboardHistoryStoring> store = nullptr);
    static std::shared_ptr<ClipboardHistoryStoring> defaultStore(const platform::Host& host);
    ~ClipboardHistoryService() override;

    support::Published<std::vector<ClipboardHistoryEntry>> entries{this};
    support::Published<bool> isEnabled{this, false};
    support::Published<ClipboardHistoryStorage> storage{this, ClipboardHistoryStorage::stored};
    std::int64_t observedChangeCount = 0;

    const std::shared_ptr<ClipboardHistoryStoring>& store() const { return store_; }
    // The stored list is still being read.
    bool isLoading() const { return loading_; }
    // The store has calls under way (on its worker): loading, saving, deleting.
    bool isStoring() const { return storeCalls_ > 0 || loading_; }
    // Empties the list and the store (a load under way is dropped).
    void deleteAll();
    // The user acted (opened the panel, switched recording on): the keyring may ask again, and a list
    // that waits in memory is saved now.
    void retryStoring();

    // Stops, then for on: what is on the pasteboard now is not recorded, expired entries go, and the
    // watch starts.
    void setEnabled(bool on);
    void stopMonitoring();
    // Saves only when something was removed.
    void pruneExpiredEntries();
    // Puts the entry back on the pasteboard (files: those that still exist) and moves it to the top.
    // False when nothing could be put there.
    bool restore(const ClipboardHistoryEntry& entry);

    // One look at the count, as the session's news or the timer runs it.
    void poll();
    // Whether other programs' copies reach the history; false where the session does not tell of them.
    bool canWatchCopies() const { return pasteboard_->watch() != platform::PasteboardWatch::unavailable; }
    // A copy's contents are being read (the poll's work is not done yet).
    bool isCapturing() const { return capturing_; }

private:
    ClipboardHistoryService(std::shared_ptr<platform::MainLoop> mainLoop, std::shared_ptr<platform::Pasteboard> pasteboard,
                            std::shared_ptr<ClipboardHistoryStoring> store);

    class StoreQueue;
    // What a save brought back: the stored list when it had to be read first, else the keyring's answer.
    struct SaveOutcome {
        std::optional<ClipboardHistoryLoad> reloaded;
        ClipboardHistoryKeyring keyring = ClipboardHistoryKeyring::ready;
    };

    // Runs the store's call where it belongs (on the worker for a store that may block) and hands
    // its result to `done` on the main thread.
    template <class Result>
    void withStore(std::function<Result(ClipboardHistoryStoring&)> call,
                   std::function<void(ClipboardHistoryService&, Result)> done);
    void startLoading();
    void finishLoading(ClipboardHistoryLoad loaded);
    void finishSaving(SaveOutcome outcome, bool mayPrompt, std::uint64_t generation);
    // Adds the stored entries that the list does not hold yet, after its own.
    void mergeStored(std::vector<ClipboardHistoryEntry> stored);
    void captureCurrentContents();
    void record(platform::PasteboardContents contents);
    // Drops the result of a read under way.
    void abandonCapture();
    void add(ClipboardHistoryKind kind, std::string value, std::vector<std::string> filePaths);
    void saveEntries();
    support::ReferenceDate now() const;

    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::shared_ptr<ClipboardHistoryStoring> store_;
    platform::Cancellable timer_;
    std::unique_ptr<StoreQueue> queue_;
    // Cancelled when the service goes: a keyring prompt still open is dismissed, none is asked anew.
    support::CancellationFlag ending_;
    bool loading_ = false;
    // Something changed while loading: saved once the stored list is in.
    bool saveAfterLoad_ = false;
    bool capturing_ = false;
    // A newer copy came in while the read ran: what the read gives may be older, so read again.
    bool captureAgain_ = false;
    std::uint64_t captureGeneration_ = 0;
    // The stored history could not be read (keyring locked): read it again before the next save, so
    // that the save does not replace it.
    bool storedHistoryUnread_ = false;
    int storeCalls_ = 0;
    bool saving_ = false;
    // The list changed while a save ran: saved again once it is back.
    bool saveAgain_ = false;
    // False once the user cancelled the keyring's prompt, until they act.
    bool mayPrompt_ = true;
    // Counts the clearings: what a save or load of an earlier list brings back no longer counts.
    std::uint64_t storeGeneration_ = 0;
};

}  // namespace velmo
