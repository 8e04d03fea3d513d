/*
 * Gives applications their path-based identity and removal errors their Indonesian text for the
 * user.
 */
#include "optimizer/CleanUninstallModels.h"

#include "support/PathChecks.h"

namespace velmo::optimizer {

std::string InstalledApplication::id() const { return support::standardizedPath(url).string(); }

std::string description(CleanUninstallError error) {
    switch (error) {
        case CleanUninstallError::applicationStillRunning:
            return "Aplikasinya masih jalan. Tutup dulu, lalu coba lagi.";
        case CleanUninstallError::applicationChanged:
            return "Aplikasinya berubah sejak dipilih. Proses dibatalin biar aman.";
        case CleanUninstallError::removalFailed:
            return "Aplikasinya belum bisa dihapus. Pastikan udah ditutup dan akunmu punya izin.";
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // about an error without a text.
    return {};
}

}  // namespace velmo::optimizer
