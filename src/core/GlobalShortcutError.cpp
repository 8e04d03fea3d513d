/*
 * Supplies the Indonesian user message for each reason a shortcut is refused; the error's
 * constructor passes it to the base class, so what() returns the same text.
 */
#include "core/GlobalShortcutError.h"

namespace velmo {

std::string GlobalShortcutError::text(Case errorCase) {
    switch (errorCase) {
        case Case::invalid:
            return "Shortcut harus pake minimal satu tombol: Super, Alt, Ctrl, atau Shift.";
        case Case::unavailable:
            return "Shortcut ini udah dipake desktop atau aplikasi lain. Coba kombinasi lain.";
        case Case::alreadyAssigned:
            return "Shortcut ini udah dipake buat aksi lain di Velmo. Coba kombinasi lain.";
    }
    return {};
}

}  // namespace velmo
