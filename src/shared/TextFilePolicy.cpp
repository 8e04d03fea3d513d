/*
 * Decides whether a file may be read as text and turns its bytes into UTF-8. read first asks
 * isSupported, then opens the file and repeats the type and size checks on what it opened. It then
 * hands the bytes to decode once per supported encoding and returns the first result. decode
 * answers nullopt for input that does not fit, which passes the turn to the next encoding. The
 * order of that list matters: isoLatin1 accepts any bytes, so an encoding listed after it would
 * not be reached.
 */
#include "shared/TextFilePolicy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "support/Utf8Validation.h"

namespace velmo {

TextFilePolicyError::TextFilePolicyError(Case errorCase)
    : std::runtime_error("File bukan dokumen teks yang didukung atau ukurannya lebih dari 10 MB."),
      case_(errorCase) {}

namespace {

// Splits the code point into groups of six bits behind a lead byte: U+20AC becomes E2 82 AC.
// Nothing is checked here, so callers must keep out surrogates and values above 0x10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Goes through unsigned char because char may be signed; 0xFF would otherwise widen to a huge
// value and spoil the shifts.
unsigned byteAt(std::string_view data, std::size_t i) { return static_cast<unsigned char>(data[i]); }

// substr stops at the end of the data, so input shorter than the mark simply compares unequal.
bool startsWith(std::string_view data, std::string_view mark) { return data.substr(0, mark.size()) == mark; }

constexpr std::string_view kUtf16Big("\xFE\xFF", 2);
constexpr std::string_view kUtf16Little("\xFF\xFE", 2);
// The length is given because the mark contains zero bytes, at which construction from a plain C
// string would stop.
constexpr std::string_view kUtf32Big("\x00\x00\xFE\xFF", 4);
constexpr std::string_view kUtf32Little("\xFF\xFE\x00\x00", 4);

std::optional<std::string> decodeUtf16(std::string_view units, bool bigEndian) {
    // Expects the data without its mark. The even length also guarantees that the second byte of
    // each unit exists.
    if (units.size() % 2 != 0) return std::nullopt;
    std::string out;
    // A starting capacity, not a bound: a two-byte unit can become three bytes of UTF-8, and the
    // string then grows.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); i += 2) {
        auto unitAt = [&](std::size_t at) -> char32_t {
            return bigEndian ? (byteAt(units, at) << 8) | byteAt(units, at + 1)
                             : byteAt(units, at) | (byteAt(units, at + 1) << 8);
        };
        const char32_t unit = unitAt(i);
        // A low surrogate is valid only after a high one, and those pairs are consumed together
        // below; one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate as the last unit has no partner to read.
            if (i + 2 >= units.size()) return std::nullopt;
            const char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Together with the loop's own step this passes both units of the pair.
            i += 2;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> decodeUtf32(std::string_view units, bool bigEndian) {
    if (units.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); i += 4) {
        char32_t c = 0;
        // Big-endian shifts run 24, 16, 8, 0 and little-endian ones 0, 8, 16, 24. The big-endian
        // bytes 00 01 F6 00 give 0x1F600.
        for (std::size_t k = 0; k < 4; ++k)
            c |= static_cast<char32_t>(byteAt(units, i + k)) << (bigEndian ? 8 * (3 - k) : 8 * k);
        // Surrogates have no place in UTF-32, and appendUtf8 would encode them without complaint.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        appendUtf8(out, c);
    }
    return out;
}

// The UTF-32 little-endian mark begins with the UTF-16 one; such data is not taken as UTF-16.
bool hasUtf16Mark(std::string_view data, std::string_view mark) {
    // Little-endian UTF-16 whose first character is U+0000 starts with the same four bytes, so it
    // is refused here as well.
    return startsWith(data, mark) && !startsWith(data, kUtf32Little);
}

// Windows-1252 at 0x80…0x9F; 0 where the code page defines no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

// The UTF-16 and UTF-32 cases demand a byte order mark and cut it off. Without one they refuse,
// because almost any data of even length could pass for UTF-16. The UTF-8 and ASCII cases return
// the bytes unchanged.
std::optional<std::string> TextFilePolicy::decode(std::string_view data, Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8:
            if (!support::isValidUtf8(data)) return std::nullopt;
            return std::string(data);
        case Encoding::utf16:
            if (hasUtf16Mark(data, kUtf16Big)) return decodeUtf16(data.substr(2), true);
            if (hasUtf16Mark(data, kUtf16Little)) return decodeUtf16(data.substr(2), false);
            return std::nullopt;
        case Encoding::utf16LittleEndian:
            if (!hasUtf16Mark(data, kUtf16Little)) return std::nullopt;
            return decodeUtf16(data.substr(2), false);
        case Encoding::utf16BigEndian:
            if (!hasUtf16Mark(data, kUtf16Big)) return std::nullopt;
            return decodeUtf16(data.substr(2), true);
        case Encoding::utf32:
            if (startsWith(data, kUtf32Big)) return decodeUtf32(data.substr(4), true);
            if (startsWith(data, kUtf32Little)) return decodeUtf32(data.substr(4), false);
            return std::nullopt;
        case Encoding::utf32LittleEndian:
            if (!startsWith(data, kUtf32Little)) return std::nullopt;
            return decodeUtf32(data.substr(4), false);
        case Encoding::utf32BigEndian:
            if (!startsWith(data, kUtf32Big)) return std::nullopt;
            return decodeUtf32(data.substr(4), true);
        case Encoding::ascii:
            for (char c : data)
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            return std::string(data);
        case Encoding::windowsCP1252: {
            std::string out;
            out.reserve(data.size() * 2);
            for (char c : data) {
                const unsigned byte = static_cast<unsigned char>(c);
                if (byte >= 0x80 && byte <= 0x9F) {
                    // Byte 0x81, for example, has no character, so the whole input is refused.
                    // Byte 0x80 maps to U+20AC.
                    if (kCp1252High[byte - 0x80] == 0) return std::nullopt;
                    appendUtf8(out, kCp1252High[byte - 0x80]);
                } else {
                    // Outside that range the byte value is the code point: 0xE9 is appended as C3
                    // A9.
                    appendUtf8(out, byte);
                }
            }
            return out;
        }
        case Encoding::isoLatin1: {
            std::string out;
            // Two bytes per character is the most this encoding can need, so the string does not
            // grow again.
            out.reserve(data.size() * 2);
            // No byte is refused; 0x80 to 0x9F become control characters.
            for (char c : data) appendUtf8(out, static_cast<unsigned char>(c));
            return out;
        }
    }
    // Reached only with a value that none of the cases names.
    return std::nullopt;
}

bool TextFilePolicy::isSupported(const std::filesystem::path& file,
                                 const platform::ContentTypes& types) noexcept {
    try {
        struct stat st {};
        // lstat does not follow links, so a symbolic link is refused even when it points to a text
        // file.
        if (::lstat(file.c_str(), &st) != 0) return false;
        if (!S_ISREG(st.st_mode)) return false;
        if (static_cast<std::uintmax_t>(st.st_size) > maximumSize) return false;
        // The type found for the file decides first. The extension is a second chance, used when
        // that type is missing or is not text.
        if (auto type = types.typeOfFile(file); type && types.conformsToText(*type)) return true;
        std::string extension = file.extension().string();
        // extension() includes the dot, so "notes." yields "." and is refused here, while ".txt"
        // is looked up as "txt".
        if (extension.size() <= 1) return false;
        auto byExtension = types.typeForExtension(std::string_view(extension).substr(1));
        return byExtension && types.conformsToText(*byExtension);
    } catch (...) {
        return false;
    }
}

std::string TextFilePolicy::read(const std::filesystem::path& file, const platform::ContentTypes& types) {
    // A missing file also ends here, as unsupported and not as a file-system error, because
    // isSupported answers false when lstat fails.
    if (!isSupported(file, types)) throw TextFilePolicyError::unsupported();
    // Without blocking: the item may have been swapped for a FIFO since the check.
    support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) throw std::filesystem::filesystem_error("read", file, {errno, std::generic_category()});
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw std::filesystem::filesystem_error("read", file, {errno, std::generic_category()});
    // Asks about the opened file itself, so a change of the name after this point no longer
    // matters.
    if (!S_ISREG(st.st_mode)) throw TextFilePolicyError::unsupported();
    auto data = support::readAll(fd.get(), maximumSize);
    if (!data) throw std::filesystem::filesystem_error("read", file, {errno, std::generic_category()});
    // Judges the bytes actually read, since the file may have grown after isSupported saw its
    // size.
    if (data->size() > maximumSize) throw TextFilePolicyError::unsupported();
    for (Encoding encoding : supportedEncodings)
        if (auto text = decode(*data, encoding)) return *std::move(text);
    throw TextFilePolicyError::unsupported();
}

}  // namespace velmo
