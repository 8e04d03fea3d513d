#pragma once

#include <string_view>
#include <vector>

#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

namespace velmo {

// The entries the clipboard history panel shows for a search text: all of them, in order, for an empty
// text; otherwise those whose value followed by each of their paths, joined with single spaces,
// contains the text (untrimmed) compared without regard to case (Unicode case folding).
std::vector<ClipboardHistoryEntry> visibleClipboardHistoryEntries(const std::vector<ClipboardHistoryEntry>& entries,
                                                                  std::string_view query);

}  // namespace velmo
