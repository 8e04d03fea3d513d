/*
 * Turns each failure code of the shared file routines into a thrown UtilityError with the
 * application's own text. Unsupported images and files that are not regular share one error.
 */
#include "utilities/finder_actions/UtilityFileErrors.h"

#include "utilities/UtilityError.h"

namespace velmo {

void UtilityFileErrors::throwError(FileFailure failure) const {
    switch (failure) {
        case FileFailure::unreadableFolder:
            throw UtilityError::unavailable("Foldernya belum bisa dibaca.");
        case FileFailure::templateMissing:
            throw UtilityError::unavailable("Template dokumen Velmo nggak tersedia.");
        case FileFailure::unsupportedImage:
        case FileFailure::notRegularFile:
            throw UtilityError::unsupportedFile();
        case FileFailure::imageNotCreated:
            throw UtilityError::unavailable("Gambar bersihnya belum bisa dibuat.");
        case FileFailure::imageNotSaved:
            throw UtilityError::unavailable("Gambar bersihnya belum bisa disimpan.");
        case FileFailure::imageNotVerified:
            throw UtilityError::unavailable("Salinan privasi gagal diverifikasi.");
        case FileFailure::checksumTimedOut:
            throw UtilityError::unavailable("Pemeriksaan file dihentikan setelah 2 menit.");
        case FileFailure::comparisonTimedOut:
            throw UtilityError::unavailable("Perbandingan file dihentikan setelah 2 menit.");
    }
    // A value outside the cases throws as well, so a call never returns normally.
    throw UtilityError::unsupportedFile();
}

const UtilityFileErrors& UtilityFileErrors::shared() {
    // Built on the first call; C++ makes this initialisation safe across threads, and the
    // reference stays valid until static objects are destroyed at exit.
    static const UtilityFileErrors errors;
    return errors;
}

}  // namespace velmo
