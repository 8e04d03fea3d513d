/*
 * Case-folds the query once and each entry's joined text in turn, then keeps the entries where the
 * first occurs in the second.
 */
#include "utilities/clipboard_history/ClipboardHistoryFilter.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace velmo {

namespace {
icu::UnicodeString folded(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return unicode;
}
}  // namespace

std::vector<ClipboardHistoryEntry> visibleClipboardHistoryEntries(const std::vector<ClipboardHistoryEntry>& entries,
                                                                  std::string_view query) {
    // ICU's indexOf reports no match for an empty needle, so without this return an empty search
    // would hide every entry.
    if (query.empty()) return entries;
    const icu::UnicodeString needle = folded(query);
    std::vector<ClipboardHistoryEntry> visible;
    std::string haystack;
    for (const auto& entry : entries) {
        haystack = entry.value;
        for (const auto& path : entry.filePaths) {
            haystack += ' ';
            haystack += path;
        }
        // Index 0 is a match at the very start; only a negative result means none.
        if (folded(haystack).indexOf(needle) >= 0) visible.push_back(entry);
    }
    return visible;
}

}  // namespace velmo
