#include "utilities/UtilityError.h"

namespace velmo {

std::string UtilityError::text(Case errorCase) {
    switch (errorCase) {
        case Case::permissionRequired:
            return "Aktifkan izin Accessibility untuk Velmo di System Settings, lalu coba lagi.";
        case Case::unsupportedFile:
            return "Jenis file ini belum didukung buat aksi tersebut.";
        case Case::commandFailed:
        case Case::unavailable:
            break;
    }
    return {};
}

}  // namespace velmo
