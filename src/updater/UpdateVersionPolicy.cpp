/*
 * Splits version texts into at most three numbers and compares them from left to right. Comparison
 * and validity check both rest on components, which normalizes first, so "v1.2" and "1.2" read
 * alike. Invalid text gives no numbers instead of an error.
 */
#include "updater/UpdateVersionPolicy.h"

#include "updater/UnicodeText.h"

#include <algorithm>
#include <charconv>

namespace velmo {

std::string UpdateVersionPolicy::normalized(std::string_view text) {
    std::string_view trimmed = unicode_text::trimmedWhitespaceAndNewlines(text);
    // One letter goes, after the trim: "vv1.2" becomes "v1.2", which components then rejects.
    if (!trimmed.empty() && (trimmed.front() == 'v' || trimmed.front() == 'V')) trimmed.remove_prefix(1);
    return std::string(trimmed);
}

std::optional<std::vector<std::int64_t>> UpdateVersionPolicy::components(std::string_view text) {
    const std::string version = normalized(text);
    if (version.empty()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    std::string_view rest = version;
    while (true) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (numbers.size() == 3) return std::nullopt;
        // from_chars would accept a leading minus, so digits are checked first. "1..2" fails on
        // its empty piece.
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return numbers;
}

bool UpdateVersionPolicy::isNewer(std::string_view candidate, std::string_view reference) {
    const auto a = components(candidate);
    const auto b = components(reference);
    if (!a || !b) return false;
    const std::size_t length = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t x = i < a->size() ? (*a)[i] : 0;
        const std::int64_t y = i < b->size() ? (*b)[i] : 0;
        // The first difference decides: 1.10 against 1.9 compares 10 with 9 and is newer.
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace velmo
