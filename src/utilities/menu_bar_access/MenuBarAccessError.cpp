/*
 * Gives each error one fixed sentence for the user. The switch has no default, so a compiler that
 * warns about unhandled enumerators points to the missing text when a value is added.
 */
#include "utilities/menu_bar_access/MenuBarAccessError.h"

namespace velmo {

std::string description(MenuBarAccessError error) {
    switch (error) {
        case MenuBarAccessError::permissionRequired:
            return "Aktifkan Accessibility buat membuka ikon panel.";
        case MenuBarAccessError::itemUnavailable:
            return "Ikon ini sudah berubah atau aplikasinya sudah ditutup. Refresh lalu coba lagi.";
        case MenuBarAccessError::actionUnsupported:
            return "Ikon ini belum bisa dibuka lewat akses resmi desktop.";
        case MenuBarAccessError::appUnresponsive:
            return "Aplikasi pemilik ikon belum merespons. Coba lagi sebentar.";
        case MenuBarAccessError::scanFailed:
            return "Ikon panel belum bisa dibaca. Coba Refresh.";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

}  // namespace velmo
