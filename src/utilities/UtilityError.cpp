/*
 * Supplies the fixed user texts for the error cases that are created without one.
 */
#include "utilities/UtilityError.h"

namespace velmo {

std::string UtilityError::text(Case errorCase) {
    switch (errorCase) {
        case Case::permissionRequired:
            return "Aktifkan izin Accessibility untuk Velmo: di Linux izin ini cuma ada di sesi X11. Login "
                   "lewat sesi X11, lalu coba lagi.";
        case Case::unsupportedFile:
            return "Jenis file ini belum didukung buat aksi tersebut.";
        case Case::commandFailed:
        case Case::unavailable:
            break;
    }
    // commandFailed and unavailable bring their own text, so asking here gives an empty string.
    return {};
}

}  // namespace velmo
