#pragma once

#include <string_view>
#include <vector>

namespace velmo::unicode_text {

// The UTF-8 text without Unicode white space (space separators and tab) and newlines
// (U+000A to U+000D, U+0085, U+2028, U+2029) at either end.
std::string_view trimmedWhitespaceAndNewlines(std::string_view utf8);

// The pieces of the UTF-8 text between runs of white space and newlines (the set above); no empty
// pieces.
std::vector<std::string_view> splitAtWhitespaceAndNewlines(std::string_view utf8);

// True when the UTF-8 text is not empty and every code point has a Unicode numeric type (decimal
// digits of any script, other numerals, fractions). Invalid UTF-8 is not a number.
bool isAllNumberCharacters(std::string_view utf8);

// The number of code points of valid UTF-8 text.
std::size_t codePointCount(std::string_view utf8);

}  // namespace velmo::unicode_text
