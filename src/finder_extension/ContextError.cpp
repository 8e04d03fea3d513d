/*
 * Supplies the user's text for each error case and translates failures of file operations into
 * exceptions. Several failures share one error case, so the finer reason is lost once the
 * exception is thrown. No path through the translation returns normally.
 */
#include "finder_extension/ContextError.h"

#include <filesystem>
#include <system_error>

namespace velmo {

// The switch has no default branch; a value outside the listed cases falls through to the last
// line, which repeats the text of unsupportedRequest.
std::string ContextError::message(Case errorCase) {
    switch (errorCase) {
        case Case::missingSelection:
            return "Pilih file atau folder terlebih dahulu.";
        case Case::missingFolder:
            return "Klik kanan area kosong file manager atau pilih satu folder dulu.";
        case Case::missingFileClipboard:
            return "Belum ada file hasil Copy atau Cut yang bisa ditempel.";
        case Case::clipboardWriteFailed:
            return "File belum bisa disiapin buat dipindah.";
        case Case::unsupportedTextFile:
            return "File bukan dokumen teks yang didukung atau ukurannya lebih dari 10 MB.";
        case Case::unsupportedImage:
            return "Format gambar ini belum bisa dibersihin metadatanya.";
        case Case::imageWriteFailed:
            return "Salinan gambar tanpa metadata belum bisa dibuat.";
        case Case::unreadableFolder:
            return "Susunan foldernya belum bisa dibaca.";
        case Case::unsupportedRequest:
            return "Aksi ini belum bisa diterusin ke Velmo.";
        case Case::operationTimedOut:
            return "Proses dihentiin setelah 2 menit biar file manager nggak macet.";
        case Case::requestNotQueued:
            return "Permintaan ini belum bisa dititipin ke Velmo. Coba lagi ya.";
    }
    return "Aksi ini belum bisa diterusin ke Velmo.";
}

void ContextFileErrors::throwError(FileFailure failure) const {
    switch (failure) {
        case FileFailure::unreadableFolder:
            throw ContextError(ContextError::Case::unreadableFolder);
        case FileFailure::unsupportedImage:
            throw ContextError(ContextError::Case::unsupportedImage);
        // Whether the copy could not be created, saved or verified, the user reads the same
        // message.
        case FileFailure::imageNotCreated:
        case FileFailure::imageNotSaved:
        case FileFailure::imageNotVerified:
            throw ContextError(ContextError::Case::imageWriteFailed);
        // Checksum and comparison share the timeout message, which names a limit of 2 minutes; the
        // limit itself is not enforced here.
        case FileFailure::checksumTimedOut:
        case FileFailure::comparisonTimedOut:
            throw ContextError(ContextError::Case::operationTimedOut);
        // This one leaves as a filesystem_error and not as a ContextError, so a caller has to
        // handle both types.
        case FileFailure::notRegularFile:
            // The item changed into something else after the menu offered it: a file that cannot be read.
            throw std::filesystem::filesystem_error("read",
                                                    std::make_error_code(std::errc::invalid_argument));
        case FileFailure::templateMissing:
            break;  // the extension makes no documents
    }
    // Reached by templateMissing through its break, and by a value outside the enumeration;
    // throwing here keeps the function from returning to a caller that expects an exception.
    throw std::logic_error("the extension makes no documents");
}

// The one instance is built at the first call, once even with several threads, and the reference
// stays valid until the program ends.
const ContextFileErrors& ContextFileErrors::shared() {
    static const ContextFileErrors errors;
    return errors;
}

}  // namespace velmo
