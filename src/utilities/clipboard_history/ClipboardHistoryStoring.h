#pragma once

#include <vector>

#include "platform/Keychain.h"
#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

namespace velmo {

// What a store gave back. `keyUnavailable`: a history is stored but its key could not be read (the
// keyring is locked or unreachable), so the empty list is not the whole story: load again later.
struct ClipboardHistoryLoad {
    std::vector<ClipboardHistoryEntry> entries;
    bool keyUnavailable = false;
};

// What a save found of the keyring that keeps the history's key.
enum class ClipboardHistoryKeyring {
    ready,        // the key was there or was made, and the list went to the store
    unavailable,  // locked or unreachable: nothing was written and no key made
    noKeyring,    // no keyring exists for a new key (its prompt was dismissed, or not to be asked): nothing
                  // written
};

// Where the clipboard history is kept. No operation fails visibly.
class ClipboardHistoryStoring {
public:
    virtual ~ClipboardHistoryStoring() = default;
    // The stored list, newest first; any problem gives an empty list.
    virtual ClipboardHistoryLoad load() = 0;
    // Replaces what is stored by the whole list. `prompting`: whether the keyring may ask the user to
    // make a keyring for a new key.
    virtual ClipboardHistoryKeyring save(const std::vector<ClipboardHistoryEntry>& entries,
                                         const platform::KeychainPrompting& prompting = {}) = 0;
    // Removes everything the store keeps.
    virtual void deleteAll() = 0;
    // Its calls wait for the keyring (and its prompts) or read a long history: they are made on a
    // worker, one at a time, in order, and may then be made on any thread.
    virtual bool mayBlock() const { return false; }
};

// Keeps nothing: used under an automated test host, so tests never touch the user's history or keyring.
class VolatileClipboardHistoryStore : public ClipboardHistoryStoring {
public:
    ClipboardHistoryLoad load() override { return {}; }
    ClipboardHistoryKeyring save(const std::vector<ClipboardHistoryEntry>&,
                                 const platform::KeychainPrompting& = {}) override {
        return ClipboardHistoryKeyring::ready;
    }
    void deleteAll() override {}
};

}  // namespace velmo
