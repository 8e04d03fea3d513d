/*
 * Turns the storage state of the clipboard history into user-facing text: a full sentence with the
 * item count, and a short status that is absent when the history is stored. Both functions are
 * pure switches over the same enum, so a new state needs a case in each.
 */
#include "utilities/clipboard_history/ClipboardHistoryStorage.h"

namespace velmo {

std::string clipboardHistoryStorageDetail(ClipboardHistoryStorage storage, int count) {
    // The trailing space lets each case append its sentence directly: a count of 3 gives "3 item "
    // and then the rest.
    const std::string items = std::to_string(count) + " item ";
    switch (storage) {
        case ClipboardHistoryStorage::stored:
            return items + "tersimpan aman sampai 7 hari.";
        case ClipboardHistoryStorage::keyringPrompt:
            return items +
                   "belum disimpan: keyring baru lagi disiapin, isi dulu password-nya di jendela keyring.";
        case ClipboardHistoryStorage::keyringDismissed:
            return items +
                   "belum disimpan karena keyring-nya batal dibikin, jadi bakal hilang pas Velmo ditutup. "
                   "Buka Clipboard History buat coba lagi.";
        case ClipboardHistoryStorage::keyringLocked:
            return items +
                   "belum disimpan soalnya keyring masih kekunci atau nggak bisa dihubungi; nanti disimpan "
                   "begitu keyring kebuka.";
    }
    // Reached only by a value outside the enumerators; the text is then just the count.
    return items;
}

std::optional<std::string> clipboardHistoryStorageStatus(ClipboardHistoryStorage storage) {
    switch (storage) {
        case ClipboardHistoryStorage::stored:
            return std::nullopt;
        case ClipboardHistoryStorage::keyringPrompt:
            return "belum tersimpan, keyring lagi disiapin";
        case ClipboardHistoryStorage::keyringDismissed:
            return "belum tersimpan, keyring batal dibikin";
        case ClipboardHistoryStorage::keyringLocked:
            return "belum tersimpan, keyring masih kekunci";
    }
    // Such a value is treated like `stored`: no status is shown.
    return std::nullopt;
}

}  // namespace velmo
