#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace velmo {

namespace {

// The pieces of the text between runs of white space and line breaks.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    std::int32_t start = -1;
    while (offset < length) {
        const std::int32_t here = offset;
        UChar32 c = 0;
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

// One collator per thread: scans sort on workers, the panel on the main thread.
icu::Collator* collator() {
    thread_local std::unique_ptr<icu::Collator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C and POSIX locales collate by code point (capitals first): the root order serves them.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX" ||
            std::string_view(locale.getLanguage()).empty())
            locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) made.reset();
        // Secondary strength: letters and accents count, case does not.
        if (made) made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return instance.get();
}

}  // namespace

int MenuBarAccessCandidatePolicy::compareLocalized(std::string_view a, std::string_view b) {
    if (auto* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string MenuBarAccessCandidatePolicy::trimmed(std::string_view text) {
    const auto pieces = words(text);
    if (pieces.empty()) return {};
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
        if (const int byName = compareLocalized(a.applicationName, b.applicationName); byName != 0)
            return byName < 0;
        if (const int byTitle = compareLocalized(a.title, b.title); byTitle != 0) return byTitle < 0;
        // Items without a position go after all that have one.
        constexpr double last = std::numeric_limits<double>::max();
        return a.positionX.value_or(last) < b.positionX.value_or(last);
    });
    return items;
}

}  // namespace velmo
