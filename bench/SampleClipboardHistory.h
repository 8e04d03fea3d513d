// A clipboard history at its most, for the benchmarks: `count` entries a half second apart, newest
// first, a quarter of them two files each, a quarter links, the rest text.
#pragma once

#include <string>
#include <vector>

#include "support/Uuid.h"
#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

namespace velmo::bench {

inline std::vector<ClipboardHistoryEntry> sampleClipboardHistory(int count, double now) {
    std::vector<ClipboardHistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        ClipboardHistoryEntry entry{support::Uuid::random(), support::ReferenceDate{now - i * 0.5},
                                    ClipboardHistoryKind::text, "", {}};
        if (i % 4 == 0) {
            entry.kind = ClipboardHistoryKind::files;
            entry.value = "Laporan-" + std::to_string(i) + ".pdf, Catatan Rapat.txt";
            entry.filePaths = {"/home/pengguna/Dokumen/Proyek " + std::to_string(i % 37) + "/Laporan-" +
                                   std::to_string(i) + ".pdf",
                               "/home/pengguna/Dokumen/Proyek " + std::to_string(i % 37) + "/Catatan Rapat.txt"};
        } else {
            entry.value = "Salinan nomor " + std::to_string(i) +
                          ": Grüße dari tim, tolong cek https://example.org/halaman/" + std::to_string(i) +
                          " sebelum rapat Senin pagi ya, makasih banyak!";
            if (i % 4 == 1) entry.kind = ClipboardHistoryKind::link;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velmo::bench
