#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sim/SimContentTypes.h"
#include "shared/TextFilePolicy.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

using platform::sim::SimContentTypes;
using testkit::TempDir;
using testkit::writeFile;

TEST(TextFilePolicy, JudgesTheItemItsSizeAndItsType) {
    TempDir dir;
    SimContentTypes types;
    writeFile(dir / "limit.txt", std::string(10'000'000, 'a'));
    writeFile(dir / "over.txt", std::string(10'000'001, 'a'));
    std::filesystem::create_directory(dir / "x.txt");
    writeFile(dir / "notes", "plain words");
    types.setFileType(dir / "notes", "text/plain");
    writeFile(dir / "blob", std::string("\x00\x01\x02", 3));
    writeFile(dir / "data.bin", "words");
    types.setFileType(dir / "data.bin", "text/csv");
    writeFile(dir / "readme.md", "# Title");
    types.setFileType(dir / "readme.md", "application/octet-stream");
    writeFile(dir / "photo.jpg", "not text");
    writeFile(dir / "odd.zzz", "words");
    std::filesystem::create_symlink(dir / "readme.md", dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);

    const struct {
        const char* name;
        bool supported;
    } rows[] = {
        {"limit.txt", true},   // exactly 10,000,000 bytes
        {"over.txt", false},   // one byte more
        {"x.txt", false},      // a folder, whatever its name
        {"notes", true},       // no extension, a text type
        {"blob", false},       // no extension, no type
        {"data.bin", true},    // a text type, whatever the extension
        {"readme.md", true},   // a stored type that is not text, an extension that is
        {"photo.jpg", false},  // an extension that is not text
        {"odd.zzz", false},    // an extension the system does not know
        {"link.txt", false},   // a symbolic link is not a regular file
        {"pipe.txt", false},   // nor is a FIFO
        {"missing.txt", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TextFilePolicy::isSupported(dir / row.name, types), row.supported) << row.name;
}

TEST(TextFilePolicy, ReadsTheFirstEncodingThatFits) {
    TempDir dir;
    SimContentTypes types;
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"utf8.txt", "h\xC3\xA9llo", "h\xC3\xA9llo"},
        {"empty.txt", "", ""},
        // UTF-16 is taken only with its mark, so 8-bit text of even length is not read as UTF-16.
        {"latin1.txt", "caf\xE9", "caf\xC3\xA9"},
        {"utf16le.txt", "\xFF\xFEh\x00\xE9\x00"s, "h\xC3\xA9"},
        {"utf16be.txt", "\xFE\xFF\x00h\x00\xE9"s, "h\xC3\xA9"},
        {"utf16pair.txt", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        // The UTF-32 little-endian mark starts like UTF-16's; such data is UTF-32, not UTF-16 with NULs.
        {"utf32le.txt", "\xFF\xFE\x00\x00h\x00\x00\x00"s, "h"},
        {"utf32be.txt", "\x00\x00\xFE\xFF\x00\x00\x00h"s, "h"},
        {"cp1252.txt", "\x80 5", "\xE2\x82\xAC 5"},
        // 0x81 is no Windows-1252 character: Latin-1 takes it.
        {"undefined.txt", "a\x81", "a\xC2\x81"},
        // A lone surrogate after a UTF-16 mark is not UTF-16; the bytes fall through to Windows-1252.
        {"lone.txt", "\xFF\xFE\x00\xD8"s, "\xC3\xBF\xC3\xBE\x00\xC3\x98"s},
    };
    for (const auto& row : rows) {
        writeFile(dir / row.name, row.bytes);
        EXPECT_EQ(TextFilePolicy::read(dir / row.name, types), row.text) << row.name;
    }
}

TEST(TextFilePolicy, RefusesWhatIsNotASupportedTextDocument) {
    TempDir dir;
    SimContentTypes types;
    writeFile(dir / "over.txt", std::string(10'000'001, 'a'));
    writeFile(dir / "photo.jpg", "x");
    for (const char* name : {"over.txt", "photo.jpg", "missing.txt"}) {
        try {
            TextFilePolicy::read(dir / name, types);
            ADD_FAILURE() << name << " was read";
        } catch (const TextFilePolicyError& error) {
            EXPECT_EQ(error.errorCase(), TextFilePolicyError::Case::unsupported);
            EXPECT_EQ(error.localizedDescription(),
                      "File bukan dokumen teks yang didukung atau ukurannya lebih dari 10 MB.");
        }
    }
}

TEST(TextFilePolicy, EncodingsAreTriedInTheirFixedOrder) {
    using E = TextFilePolicy::Encoding;
    const std::array<E, 10> expected = {
        E::utf8,           E::utf16, E::utf16LittleEndian, E::utf16BigEndian, E::utf32, E::utf32LittleEndian,
        E::utf32BigEndian, E::ascii, E::windowsCP1252,     E::isoLatin1};
    EXPECT_EQ(TextFilePolicy::supportedEncodings, expected);
    // The endian-specific entries need their own mark.
    EXPECT_EQ(TextFilePolicy::decode(std::string("\xFE\xFF\x00h", 4), E::utf16LittleEndian), std::nullopt);
    EXPECT_EQ(TextFilePolicy::decode(std::string("\xFE\xFF\x00h", 4), E::utf16BigEndian), "h");
    EXPECT_EQ(TextFilePolicy::decode(std::string("h\x00", 2), E::utf16), std::nullopt);
    EXPECT_EQ(TextFilePolicy::decode("\xC3\xA9", E::ascii), std::nullopt);
}

}  // namespace
}  // namespace velmo
