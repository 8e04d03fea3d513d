#pragma once

#include <optional>
#include <string>

namespace velmo {

// Whether the listed history is in the store, or waits in memory (lost at quit) and why.
enum class ClipboardHistoryStorage {
    stored,            // stored, or being stored without asking anyone
    keyringPrompt,     // the keyring asks the user for a new keyring's password
    keyringDismissed,  // the user cancelled that prompt: asked again only when they act, or at the next
                       // launch
    keyringLocked,     // the keyring is locked or cannot be reached: the stored history is not read either
};

// The Clipboard History row's sentence on the listed items: kept, or not yet and why.
std::string clipboardHistoryStorageDetail(ClipboardHistoryStorage storage, int count);
// The panel's status after "Aktif • " or "Dijeda • " while the history is not stored; none while it is.
std::optional<std::string> clipboardHistoryStorageStatus(ClipboardHistoryStorage storage);

}  // namespace velmo
