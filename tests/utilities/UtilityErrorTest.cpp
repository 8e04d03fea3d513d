/*
 * Checks that each way of building a UtilityError gives the matching case and the right sentence.
 * Two factories take their text from the caller and two bring a fixed one; the table has a row for
 * each, and one loop reads them all back.
 */
#include <gtest/gtest.h>

#include "utilities/UtilityError.h"

namespace velmo {
namespace {

TEST(UtilityError, CarriesItsTextOrTheFixedOne) {
    struct Row {
        UtilityError error;
        UtilityError::Case expectedCase;
        std::string expectedText;
    };
    const Row rows[] = {
        {UtilityError::commandFailed("Perintah gagal."), UtilityError::Case::commandFailed,
         "Perintah gagal."},
        {UtilityError::unavailable("Nggak ada."), UtilityError::Case::unavailable, "Nggak ada."},
        {UtilityError::permissionRequired(), UtilityError::Case::permissionRequired,
         "Aktifkan izin Accessibility untuk Velmo: di Linux izin ini cuma ada di sesi X11. Login lewat sesi "
         "X11, lalu coba lagi."},
        {UtilityError::unsupportedFile(), UtilityError::Case::unsupportedFile,
         "Jenis file ini belum didukung buat aksi tersebut."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.errorCase(), row.expectedCase);
        EXPECT_EQ(row.error.localizedDescription(), row.expectedText);
        // what() has to carry the same sentence, for callers that only know the standard exception
        // interface.
        EXPECT_STREQ(row.error.what(), row.expectedText.c_str());
    }
}

}  // namespace
}  // namespace velmo
