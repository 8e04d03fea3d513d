#include "utilities/menu_bar_access/MenuBarAccessError.h"

namespace velmo {

std::string description(MenuBarAccessError error) {
    switch (error) {
        case MenuBarAccessError::permissionRequired:
            return "Aktifkan Accessibility buat membuka ikon menu bar.";
        case MenuBarAccessError::itemUnavailable:
            return "Ikon ini sudah berubah atau aplikasinya sudah ditutup. Refresh lalu coba lagi.";
        case MenuBarAccessError::actionUnsupported:
            return "Ikon ini belum bisa dibuka lewat akses resmi macOS.";
        case MenuBarAccessError::appUnresponsive:
            return "Aplikasi pemilik ikon belum merespons. Coba lagi sebentar.";
        case MenuBarAccessError::scanFailed:
            return "Ikon menu bar belum bisa dibaca. Coba Refresh.";
    }
    return {};
}

}  // namespace velmo
