/*
 * Converts between a list of strings and its GVariant text. Parsing moves a cursor over the text:
 * each step skips leading whitespace, then consumes what it expects or fails, and one failure
 * discards the strings gathered so far. Formatting writes the text directly and uses only escapes
 * that the reader decodes, so a formatted list parses back to the same strings.
 */
#include "platform/linux/GVariantText.h"

#include <cstdint>
#include <cstdio>

namespace velmo::platform::linux_impl {

namespace {

// The first byte carries the highest bits and each following byte six more: 0xE9 becomes 0xC3
// 0xA9. The caller has already ruled out surrogates and codes above 0x10FFFF, so four bytes are
// enough.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Holds a view, not a copy, so the text must outlive the reader. The position never passes the end
// of the text, which take() relies on for its substr().
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    // On a mismatch only whitespace is consumed, so the caller can try another token at the same
    // place.
    bool take(std::string_view word) {
        skipSpace();
        if (!text_.substr(pos_).starts_with(word)) return false;
        pos_ += word.size();
        return true;
    }
    bool atEnd() {
        skipSpace();
        return pos_ == text_.size();
    }

    // Either quote may open the string and only the same one closes it, so "it's" in double quotes
    // keeps its apostrophe. A failure can leave the position inside the string; the caller then
    // gives up.
    std::optional<std::string> string() {
        skipSpace();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return std::nullopt;
        const char quote = text_[pos_++];
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == quote) return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
                case 'a':
                    out.push_back('\a');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'v':
                    out.push_back('\v');
                    break;
                case 'u':
                case 'U': {
                    // The length is checked before the loop, which then reads without bounds
                    // checks. Eight hex digits fill the 32 bits of the code exactly, so it cannot
                    // overflow.
                    const std::size_t digits = e == 'u' ? 4 : 8;
                    if (pos_ + digits > text_.size()) return std::nullopt;
                    std::uint32_t code = 0;
                    for (std::size_t i = 0; i < digits; ++i) {
                        const char h = text_[pos_++];
                        int v = h >= '0' && h <= '9'   ? h - '0'
                                : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                       : -1;
                        if (v < 0) return std::nullopt;
                        code = code * 16 + static_cast<std::uint32_t>(v);
                    }
                    // Surrogate halves and codes past the end of Unicode have no valid UTF-8 form.
                    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
                    appendUtf8(out, code);
                    break;
                }
                // Covers the escaped backslash and both quotes, which stand for themselves.
                default:
                    out.push_back(e);
                    break;
            }
        }
        return std::nullopt;  // no closing quote
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> parseGVariantStringArray(std::string_view text) {
    Reader reader(text);
    // The type prefix is optional, so the result is ignored.
    reader.take("@as");
    if (!reader.take("[")) return std::nullopt;
    std::vector<std::string> strings;
    if (!reader.take("]")) {
        // Each comma must be followed by another string: "['a',]" fails, as string() meets the
        // bracket.
        do {
            auto item = reader.string();
            if (!item) return std::nullopt;
            strings.push_back(std::move(*item));
        } while (reader.take(","));
        if (!reader.take("]")) return std::nullopt;
    }
    if (!reader.atEnd()) return std::nullopt;
    return strings;
}

std::string formatGVariantStringArray(const std::vector<std::string>& strings) {
    // A bare "[]" would not tell GVariant the element type.
    if (strings.empty()) return "@as []";
    std::string out = "[";
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) out += ", ";
        out.push_back('\'');
        for (const char c : strings[i]) {
            // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for
            // control characters.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\' || c == '\'') {
                out.push_back('\\');
                out.push_back(c);
            } else if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out.push_back(c);
            }
        }
        out.push_back('\'');
    }
    out.push_back(']');
    return out;
}

}  // namespace velmo::platform::linux_impl
