#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ReferenceDate.h"
#include "support/Uuid.h"
#include "utilities/clipboard_history/ClipboardHistoryKind.h"

namespace velmo {

// One item of the clipboard history. For files, `value` is their names joined with ", " and
// `filePaths` their standardized absolute paths in pasteboard order; otherwise `value` is the copied
// text and there are no paths.
struct ClipboardHistoryEntry {
    support::Uuid id = support::Uuid::random();
    support::ReferenceDate createdAt;  // when recorded or last restored
    ClipboardHistoryKind kind = ClipboardHistoryKind::text;
    std::string value;
    std::vector<std::string> filePaths;

    bool operator==(const ClipboardHistoryEntry&) const = default;
    // The same item: kind, value and paths (in order) agree, whatever the identity and time.
    bool isSameItem(const ClipboardHistoryEntry& other) const {
        return kind == other.kind && value == other.value && filePaths == other.filePaths;
    }
};

// The stored form: a compact JSON array of objects with exactly the keys "id" (standard UUID text),
// "createdAt" (seconds since 1 January 2001), "kind", "value" and "filePaths", in list order.
std::string encodeClipboardHistory(const std::vector<ClipboardHistoryEntry>& entries);
// Reads that form. Every entry needs all five keys with values of their type (other keys are
// ignored); one bad entry, or anything but such an array, makes the whole document unreadable.
// Only the first `limit` entries created at or after `oldestCreatedAt` are kept; the others are still
// checked.
std::optional<std::vector<ClipboardHistoryEntry>> decodeClipboardHistory(
    std::string_view json, std::size_t limit = std::numeric_limits<std::size_t>::max(),
    double oldestCreatedAt = -std::numeric_limits<double>::infinity());

}  // namespace velmo
