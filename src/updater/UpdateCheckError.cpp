/*
 * Maps each error code to its fixed Indonesian user message.
 */
#include "updater/UpdateCheckError.h"

namespace velmo {

std::string_view UpdateCheckError::description(Code code) {
    // Null-terminated literals: what() hands out their data.
    switch (code) {
        case invalidResponse: return "Server update ngasih jawaban yang nggak valid.";
        case invalidRelease: return "Info versi terbaru belum bisa diverifikasi.";
        case invalidDownload: return "Paket update belum bisa didownload dengan aman.";
        case invalidChecksum: return "Paket update rusak atau checksum-nya nggak cocok.";
        case invalidPackage: return "Identitas paket update bukan Velmo resmi.";
    }
    // Reached only by a value outside the enumerators; the text matches invalidRelease, so the
    // returned view always has a terminated literal behind it.
    return "Info versi terbaru belum bisa diverifikasi.";
}

}  // namespace velmo
