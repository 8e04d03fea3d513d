/*
 * Walks UTF-8 text one code point at a time with ICU's macros, and one shared test decides what
 * counts as white space. The returned views point into the caller's text, so they must not outlive
 * it. Lengths and offsets are 32-bit, as the macros are used here.
 */
#include "updater/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmo::unicode_text {

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
    // U8_NEXT and U8_PREV give a negative value for ill-formed bytes; these count as text, so
    // trimming stops at them.
    if (c < 0) return false;
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return u_charType(c) == U_SPACE_SEPARATOR;
}

const std::uint8_t* bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

std::string_view trimmedWhitespaceAndNewlines(std::string_view utf8) {
    const auto* s = bytes(utf8);
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isWhitespaceOrNewline(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // Stepping back stops at start, so text of white space alone gives an empty view. For "\t v1
    // \n", start is 2 and end drops from 6 to 4, leaving "v1".
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (!isWhitespaceOrNewline(c)) break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::vector<std::string_view> splitAtWhitespaceAndNewlines(std::string_view utf8) {
    std::vector<std::string_view> pieces;
    const auto* s = bytes(utf8);
    const auto length = static_cast<std::int32_t>(utf8.size());
    // -1 means no piece is open. In "a  b" the first space closes the piece from 0, the second
    // finds none open, and "b" is added after the loop.
    std::int32_t pieceStart = -1;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t here = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (isWhitespaceOrNewline(c)) {
            if (pieceStart >= 0) pieces.push_back(utf8.substr(pieceStart, here - pieceStart));
            pieceStart = -1;
        } else if (pieceStart < 0) {
            pieceStart = here;
        }
    }
    if (pieceStart >= 0) pieces.push_back(utf8.substr(pieceStart));
    return pieces;
}

bool isAllNumberCharacters(std::string_view utf8) {
    if (utf8.empty()) return false;
    const auto* s = bytes(utf8);
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

std::size_t codePointCount(std::string_view utf8) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts once.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace velmo::unicode_text
