#pragma once

#include <vector>

#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

namespace velmo {

// What a store gave back. `keyUnavailable`: a history is stored but its key could not be read (the
// keyring is locked or unreachable), so the empty list is not the whole story: load again later.
struct ClipboardHistoryLoad {
    std::vector<ClipboardHistoryEntry> entries;
    bool keyUnavailable = false;
};

// Where the clipboard history is kept. No operation fails visibly.
class ClipboardHistoryStoring {
public:
    virtual ~ClipboardHistoryStoring() = default;
    // The stored list, newest first; any problem gives an empty list.
    virtual ClipboardHistoryLoad load() = 0;
    // Replaces what is stored by the whole list.
    virtual void save(const std::vector<ClipboardHistoryEntry>& entries) = 0;
    // Removes everything the store keeps.
    virtual void deleteAll() = 0;
    // Loading takes long enough to be done on a worker; load() may then be called on any thread.
    virtual bool isSlowToLoad() const { return false; }
};

// Keeps nothing: used under an automated test host, so tests never touch the user's history or keyring.
class VolatileClipboardHistoryStore : public ClipboardHistoryStoring {
public:
    ClipboardHistoryLoad load() override { return {}; }
    void save(const std::vector<ClipboardHistoryEntry>&) override {}
    void deleteAll() override {}
};

}  // namespace velmo
