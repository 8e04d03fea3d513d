#pragma once

#include <optional>
#include <string_view>

namespace velmo {

// What a clipboard history entry holds.
enum class ClipboardHistoryKind { text, link, files };

constexpr std::string_view rawValue(ClipboardHistoryKind kind) {
    switch (kind) {
        case ClipboardHistoryKind::text: return "text";
        case ClipboardHistoryKind::link: return "link";
        case ClipboardHistoryKind::files: return "files";
    }
    return "text";
}

// Any other raw value is no kind.
constexpr std::optional<ClipboardHistoryKind> clipboardHistoryKind(std::string_view raw) {
    if (raw == "text") return ClipboardHistoryKind::text;
    if (raw == "link") return ClipboardHistoryKind::link;
    if (raw == "files") return ClipboardHistoryKind::files;
    return std::nullopt;
}

}  // namespace velmo
