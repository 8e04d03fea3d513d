#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ContentTypes.h"

namespace velmo {

class TextFilePolicyError : public std::runtime_error {
public:
    enum class Case { unsupported };

    static TextFilePolicyError unsupported() { return TextFilePolicyError(Case::unsupported); }

    Case errorCase() const { return case_; }
    std::string localizedDescription() const { return what(); }

private:
    explicit TextFilePolicyError(Case errorCase);
    Case case_;
};

// Whether a file is a text document that may be copied as text, and reading it as UTF-8.
class TextFilePolicy {
public:
    enum class Encoding {
        utf8,
        utf16,
        utf16LittleEndian,
        utf16BigEndian,
        utf32,
        utf32LittleEndian,
        utf32BigEndian,
        ascii,
        windowsCP1252,
        isoLatin1,
    };
    // Tried in this order when reading.
    static constexpr std::array<Encoding, 10> supportedEncodings = {
        Encoding::utf8,           Encoding::utf16, Encoding::utf16LittleEndian,
        Encoding::utf16BigEndian, Encoding::utf32, Encoding::utf32LittleEndian,
        Encoding::utf32BigEndian, Encoding::ascii, Encoding::windowsCP1252,
        Encoding::isoLatin1,
    };
    static constexpr std::uintmax_t maximumSize = 10'000'000;

    // A regular file itself (a symbolic link is not one) of at most maximumSize bytes whose type, or
    // else the type its extension names, is text. Never throws.
    static bool isSupported(const std::filesystem::path& file, const platform::ContentTypes& types) noexcept;
    // The text as UTF-8. Throws TextFilePolicyError when the file is not supported or its data is
    // none of the encodings, std::filesystem::filesystem_error when it cannot be read.
    static std::string read(const std::filesystem::path& file, const platform::ContentTypes& types);
    // The data in one encoding as UTF-8; nothing when it is not valid in that encoding. The UTF-16
    // and UTF-32 encodings take only data that begins with their byte-order mark.
    static std::optional<std::string> decode(std::string_view data, Encoding encoding);
};

}  // namespace velmo
