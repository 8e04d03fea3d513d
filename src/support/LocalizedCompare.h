#pragma once

#include <string_view>

namespace velmo::support {

// Compares two UTF-8 texts as the user's locale orders them (ICU collation at secondary strength:
// letters and accents count, case does not). Negative, zero or positive as a sorts before, with or
// after b. The C and POSIX locales use the root order; without a collator, byte order. Safe from any
// thread (one collator per thread).
int compareLocalized(std::string_view a, std::string_view b);

}  // namespace velmo::support
