/*
 * Checks how file failures become UtilityError exceptions, first directly and then through the
 * streaming code. The first test raises each listed failure on the shared translator and compares
 * case and sentence. The second hands the same translator and a stepped clock to
 * FileStreamingPolicy, so the timeouts arise while real files are processed, yet nobody waits for
 * minutes.
 */
#include <gtest/gtest.h>

#include "shared/FileStreamingPolicy.h"
#include "testkit/TempDir.h"
#include "utilities/UtilityError.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

namespace velmo {
namespace {

TEST(UtilityFileErrors, EachFailureIsAUtilityErrorWithItsSentence) {
    using Case = UtilityError::Case;
    const struct {
        FileFailure failure;
        Case errorCase;
        const char* text;
    } rows[] = {
        {FileFailure::unreadableFolder, Case::unavailable, "Foldernya belum bisa dibaca."},
        {FileFailure::templateMissing, Case::unavailable, "Template dokumen Velmo nggak tersedia."},
        {FileFailure::unsupportedImage, Case::unsupportedFile,
         "Jenis file ini belum didukung buat aksi tersebut."},
        {FileFailure::imageNotCreated, Case::unavailable, "Gambar bersihnya belum bisa dibuat."},
        {FileFailure::imageNotSaved, Case::unavailable, "Gambar bersihnya belum bisa disimpan."},
        {FileFailure::imageNotVerified, Case::unavailable, "Salinan privasi gagal diverifikasi."},
        {FileFailure::checksumTimedOut, Case::unavailable, "Pemeriksaan file dihentikan setelah 2 menit."},
        {FileFailure::comparisonTimedOut, Case::unavailable, "Perbandingan file dihentikan setelah 2 menit."},
        {FileFailure::notRegularFile, Case::unsupportedFile,
         "Jenis file ini belum didukung buat aksi tersebut."},
    };
    for (const auto& row : rows) {
        try {
            UtilityFileErrors::shared().raise(row.failure);
        } catch (const UtilityError& error) {
            EXPECT_EQ(error.errorCase(), row.errorCase) << row.text;
            EXPECT_EQ(error.localizedDescription(), row.text);
        } catch (...) {
            // Catching everything else here names the row in the failure and lets the loop go on
            // with the remaining rows.
            ADD_FAILURE() << "not a utility error: " << row.text;
        }
    }
}

TEST(UtilityFileErrors, BothStreamingDeadlinesReachTheUserAsTheirSentence) {
    testkit::TempDir dir;
    // One byte more than a chunk forces a second chunk, so there is a point between the two where
    // the deadline can pass.
    testkit::writeFile(dir / "a", std::string(FileStreamingPolicy::chunkSize + 1, 'x'));
    testkit::writeFile(dir / "b", std::string(FileStreamingPolicy::chunkSize + 1, 'x'));
    // Each reading of this clock is a minute later: the second chunk is never reached in time.
    auto minutes = [] {
        // The counter lives inside the returned lambda, so each call of minutes() yields a clock
        // that starts again at zero: its readings are 0, 1, 2 minutes and so on.
        return
            [n = 0]() mutable { return std::chrono::steady_clock::time_point() + std::chrono::minutes(n++); };
    };
    try {
        FileStreamingPolicy::checksums(dir / "a", UtilityFileErrors::shared(), minutes());
        ADD_FAILURE() << "checksums finished";
    } catch (const UtilityError& error) {
        EXPECT_EQ(error.localizedDescription(), "Pemeriksaan file dihentikan setelah 2 menit.");
    }
    try {
        FileStreamingPolicy::areIdentical(dir / "a", dir / "b", UtilityFileErrors::shared(), minutes());
        ADD_FAILURE() << "comparison finished";
    } catch (const UtilityError& error) {
        EXPECT_EQ(error.localizedDescription(), "Perbandingan file dihentikan setelah 2 menit.");
    }
}

}  // namespace
}  // namespace velmo
