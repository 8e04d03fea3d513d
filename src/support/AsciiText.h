#pragma once

#include <string>
#include <string_view>

namespace velmo::support {

// Case folding of the ASCII letters only, whatever the locale: every other byte, UTF-8 included,
// stays as it is.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowercased(std::string text) {
    for (char& c : text) c = asciiLower(c);
    return text;
}

// Whether word occurs in text when ASCII letters are compared without their case.
constexpr bool containsIgnoringAsciiCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && asciiLower(text[i + k]) == asciiLower(word[k])) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

}  // namespace velmo::support
