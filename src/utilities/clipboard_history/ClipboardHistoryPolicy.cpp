/*
 * Decides what the history may hold: how old and how long a list may be, how large a text or file
 * list, which pasteboard types are private and which texts are links. The functions share no state
 * and work from their arguments and the policy's constants.
 */
#include "utilities/clipboard_history/ClipboardHistoryPolicy.h"

#include <algorithm>

#include "support/Url.h"

namespace velmo::ClipboardHistoryPolicy {

namespace {
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}
}  // namespace

std::vector<ClipboardHistoryEntry> pruned(std::vector<ClipboardHistoryEntry> entries, support::ReferenceDate now) {
    const double oldest = now.secondsSinceReferenceDate - kRetentionSeconds;
    std::erase_if(entries, [oldest](const ClipboardHistoryEntry& e) { return e.createdAt.secondsSinceReferenceDate < oldest; });
    // Cuts from the back, so the list must come in newest first; expired entries are already gone
    // and take up no places.
    if (entries.size() > kMaximumEntries) entries.resize(kMaximumEntries);
    return entries;
}

bool acceptsText(std::string_view text) { return !text.empty() && text.size() <= kMaximumTextBytes; }

bool acceptsFilePaths(const std::vector<std::string>& paths) {
    if (paths.empty() || paths.size() > kMaximumFilePaths) return false;
    // The empty list was refused above, so this cannot wrap below zero. "/a" and "/bc" count as 1
    // + 2 + 3 = 6 bytes.
    std::size_t joined = paths.size() - 1;  // the newlines between them
    for (const auto& path : paths) joined += path.size();
    return joined <= kMaximumJoinedPathBytes;
}

bool isPrivate(const std::vector<std::string>& types) {
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        const std::string lower = asciiLower(type);
        // A marker matches anywhere inside a type name, and must itself be lower case because only
        // the type is lowered.
        return std::any_of(kPrivateTypeMarkers.begin(), kPrivateTypeMarkers.end(),
                           [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
    });
}

bool isLink(std::string_view text) {
    const auto url = support::Url::parse(text);
    if (!url || !url->scheme()) return false;
    const std::string scheme = asciiLower(*url->scheme());
    return std::find(kLinkSchemes.begin(), kLinkSchemes.end(), scheme) != kLinkSchemes.end();
}

}  // namespace velmo::ClipboardHistoryPolicy
