#include "support/LocalizedCompare.h"

#include <unicode/coll.h>

#include <cstdint>
#include <memory>

namespace velmo::support {

namespace {

// One collator per thread: lists are sorted on workers and on the main thread.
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

int compareLocalized(std::string_view a, std::string_view b) {
    if (auto* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace velmo::support
