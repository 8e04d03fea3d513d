/*
 * Splits text into words at Unicode white space and builds both trimming and display titles on
 * that split. It also orders the item list by name, title and position, each key deciding only
 * when the ones before it are equal.
 */
#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"

#include "support/LocalizedCompare.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace velmo {

namespace {

// The pieces of the text between runs of white space and line breaks.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    // Byte offset where the current word began, or -1 between words.
    std::int32_t start = -1;
    while (offset < length) {
        const std::int32_t here = offset;
        UChar32 c = 0;
        // Moves the offset past one code point. Malformed bytes give a negative value, which is
        // not treated as space, so they stay part of a word.
        U8_NEXT(bytes, offset, length, c);
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && start >= 0) {
            pieces.push_back(text.substr(start, here - start));
            start = -1;
        } else if (!space && start < 0) {
            start = here;
        }
    }
    if (start >= 0) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::string MenuBarAccessCandidatePolicy::trimmed(std::string_view text) {
    const auto pieces = words(text);
    if (pieces.empty()) return {};
    // The pieces are views into the text, so pointer differences are offsets. For "  a  b " they
    // are 2 and 6, which gives "a  b": inner white space is kept here, whereas displayTitle would
    // give "a b".
    const auto begin = pieces.front().data() - text.data();
    const auto end = pieces.back().data() + pieces.back().size() - text.data();
    return std::string(text.substr(begin, end - begin));
}

std::string MenuBarAccessCandidatePolicy::displayTitle(const std::optional<std::string>& title,
                                                       const std::string& applicationName) {
    std::string joined;
    if (title) {
        for (const auto piece : words(*title)) {
            if (!joined.empty()) joined += ' ';
            joined += piece;
        }
    }
    return joined.empty() ? applicationName : joined;
}

std::vector<MenuBarAccessItem> MenuBarAccessCandidatePolicy::sorted(std::vector<MenuBarAccessItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const MenuBarAccessItem& a, const MenuBarAccessItem& b) {
        if (const int byName = support::compareLocalized(a.applicationName, b.applicationName); byName != 0)
            return byName < 0;
        if (const int byTitle = support::compareLocalized(a.title, b.title); byTitle != 0) return byTitle < 0;
        // Items without a position go after all that have one.
        constexpr double last = std::numeric_limits<double>::max();
        return a.positionX.value_or(last) < b.positionX.value_or(last);
    });
    return items;
}

}  // namespace velmo
