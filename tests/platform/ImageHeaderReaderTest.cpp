/*
 * Builds small image files byte by byte, writes them to a temporary folder and compares what
 * readImageHeader says with the expected verdict, count and type. The helpers at the top assemble
 * each format, and samples() gathers them into one table that two tests share: one reads every
 * sample whole, the other cuts and scrambles those that are images. The remaining tests cover very
 * long headers, the size limit and paths that are not regular files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "platform/ImageHeaderReader.h"
#include "testkit/ImageBytes.h"
#include "testkit/TempDir.h"

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;
using Verdict = ImageHeaderReading::Verdict;
using testkit::TempDir;

// 2^40 bytes is far above any file written here, so the size limit never decides a result where
// this is passed.
constexpr std::uint64_t kAnySize = std::uint64_t(1) << 40;

// Low byte first: 0x1234 becomes 34 12. little32 builds on this by writing the low half before the
// high one.
std::string little16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string little32(std::uint32_t v) { return little16(v & 0xFFFF) + little16(v >> 16); }

// The layout is a 14-byte file header, a 40-byte info header and 16 bytes of pixels, which gives
// the 54 for the pixel offset and the 70 for the file size. infoSize changes only the stated size;
// 40 bytes are written even when it says 41.
std::string bmp(std::uint32_t infoSize, int depth) {
    return "BM" + little32(70) + little32(0) + little32(54) + little32(infoSize) + little32(4) + little32(3) +
           little16(1) + little16(depth) + std::string(24, '\0') + std::string(16, '\x7F');
}

// count is what the directory claims and entriesWritten what it really holds. Each entry takes 16
// bytes and points just past the claimed directory, at 6 + 16 * count. With count 200 and one
// entry the file has 6 + 16 + 40 = 62 bytes, while the directory alone would need 3206.
std::string icons(char type, unsigned count, unsigned entriesWritten) {
    std::string bytes = std::string("\0\0", 2) + type + '\0' + little16(count);
    for (unsigned i = 0; i < entriesWritten; ++i)
        bytes += std::string("\x10\x10\0\0\x01\0\x20\0", 8) + little32(40) + little32(6 + 16 * count);
    return bytes + std::string(40, '\0');
}

// The RIFF size leaves out its own 8-byte header but includes the four letters WEBP, hence the 4
// added.
std::string riff(const std::string& chunks) { return "RIFF" + little32(4 + chunks.size()) + "WEBP" + chunks; }
// Chunks are padded to an even length, but the stated size leaves the padding out: "frame" is
// recorded as 5 bytes and takes up 6.
std::string chunk(const std::string& kind, const std::string& data) {
    return kind + little32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
// The first VP8X byte holds the flags, where 0x02 means animation. Each ANMF chunk carries 16
// bytes of frame settings and then a nested image chunk, so the frames can only be counted at the
// outer level.
std::string extendedWebp(bool animated, int frames) {
    std::string chunks = chunk("VP8X", std::string(1, animated ? '\x02' : '\0') + std::string(9, '\0'));
    if (animated) chunks += chunk("ANIM", std::string(6, '\0'));
    for (int i = 0; i < frames; ++i) chunks += chunk("ANMF", std::string(16, '\0') + chunk("VP8 ", "frame"));
    return riff(chunks);
}

// One page whose next directory is the page itself.
std::string tiffLoop() {
    // The link to the next directory follows an 8-byte header, a 2-byte entry count and 8 entries
    // of 12 bytes, at offset 106. This depends on testkit::tiff writing exactly 8 entries in
    // little-endian order. The 8 put there leads back to the first directory, so a reader that
    // followed links blindly would never finish.
    std::string bytes = testkit::tiff(1);
    const std::size_t next = 8 + 2 + 8 * 12;
    bytes.replace(next, 4, little32(8));
    return bytes;
}

ImageHeaderReading readBytes(const TempDir& dir, const std::string& bytes) {
    // The counter runs on across calls and tests, so no sample overwrites the file of an earlier
    // one.
    static int files = 0;
    const fs::path file = dir / ("file-" + std::to_string(++files));
    testkit::writeFile(file, bytes);
    return readImageHeader(file, kAnySize);
}

// A count of 2 stands for two or more: the samples with three icons or three frames expect 2 as
// well.
ImageHeaderReading image(int count, const char* type) { return {Verdict::image, ImageHeader{count, type}}; }
const ImageHeaderReading notAnImage{Verdict::notAnImage, {}};
// Expected when the opening bytes match no format the reader knows, as with plain text, and also
// when a header is too long to follow. A known signature with unusable contents gives notAnImage
// instead, and so does an empty file.
const ImageHeaderReading unknownFormat{Verdict::unknownFormat, {}};

struct Sample {
    const char* what;
    std::string bytes;
    ImageHeaderReading expected;
};

// Several samples sit just past a format's limit. A JPEG segment length includes its own two
// bytes, so a length of 1 is impossible; a PNG palette allows at most 8 bits; and a grey map's
// highest value must stay below 65536, which 70000 exceeds.
std::vector<Sample> samples() {
    using testkit::jpegHeader, testkit::pngHeader, testkit::gif, testkit::tiff;
    const std::string soi("\xFF\xD8", 2);
    return {
        {"a JPEG's frame header", jpegHeader(), image(1, "jpeg")},
        {"a JPEG with fill bytes and a restart marker before its frame",
         soi + std::string("\xFF\xFF\xFF\xD0", 4) + jpegHeader().substr(2), image(1, "jpeg")},
        {"a JPEG whose scan comes before any frame", soi + std::string("\xFF\xDA\x00\x02", 4) + jpegHeader(),
         notAnImage},
        {"a JPEG frame of no width", jpegHeader(0, 3), notAnImage},
        {"a JPEG segment that claims less than its own length", soi + std::string("\xFF\xE1\x00\x01", 4),
         notAnImage},
        {"a PNG", pngHeader(), image(1, "png")},
        {"a PNG of no height", pngHeader(4, 0), notAnImage},
        {"a PNG palette of 16 bits", pngHeader(4, 3, 16, 3), notAnImage},
        {"a GIF", gif(1), image(1, "gif")},
        {"an animated GIF: counting stops at two", gif(3), image(2, "gif")},
        {"a GIF without a frame", gif(0), notAnImage},
        {"a TIFF", tiff(1), image(1, "tiff")},
        {"a TIFF of two pages", tiff(2), image(2, "tiff")},
        {"a TIFF whose next page is itself", tiffLoop(), image(1, "tiff")},
        {"a TIFF whose first page lies beyond its end", std::string("MM\0*\x7F\0\0\0", 8), notAnImage},
        {"a bitmap", bmp(40, 24), image(1, "bmp")},
        {"a bitmap of an unknown header size", bmp(41, 24), notAnImage},
        {"a bitmap of 3 bits a pixel", bmp(40, 3), notAnImage},
        {"two letters B and M", "BM is not enough", notAnImage},
        {"a lossy WebP", riff(chunk("VP8 ", "keyframe")), image(1, "webp")},
        {"a lossless WebP", riff(chunk("VP8L", "pixels")), image(1, "webp")},
        {"an extended still WebP", extendedWebp(false, 0), image(1, "webp")},
        {"an animated WebP", extendedWebp(true, 3), image(2, "webp")},
        {"an animation without frames", extendedWebp(true, 0), notAnImage},
        {"a RIFF of another kind", riff(chunk("LIST", "data")), notAnImage},
        {"an icon", icons(1, 1, 1), image(1, "ico")},
        {"three icons", icons(1, 3, 3), image(2, "ico")},
        {"an icon directory longer than its file", icons(1, 200, 1), notAnImage},
        {"a cursor", icons(2, 1, 1), image(1, "cur")},
        {"a pixmap with a comment", "P6\n# by hand\n4 3\n255\n" + std::string(36, '\x40'), image(1, "ppm")},
        {"a bitmap of ones and zeros", "P4 8 1\n\xAA", image(1, "pbm")},
        {"a grey map beyond 16 bits", "P5 4 3 70000\n" + std::string(12, '\0'), notAnImage},
        {"a pixmap without its height", "P3 4\n", notAnImage},
        {"an XPM", "/* XPM */\nstatic char* x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n", image(1, "xpm")},
        {"plain text", "just words", unknownFormat},
        {"an icon set", "icns" + std::string(12, '\0'), unknownFormat},
        {"an empty file", "", notAnImage},
    };
}

TEST(ImageHeaderReader, TellsTheCountAndTypeOfTheFormatsItReads) {
    TempDir dir;
    for (const auto& sample : samples())
        EXPECT_EQ(readBytes(dir, sample.bytes), sample.expected) << sample.what;
}

// Under the sanitizers a read outside the bytes read fails the test; a cut file never holds more
// than the whole one.
TEST(ImageHeaderReader, ACutOrScrambledFileIsAnsweredFromWhatItHolds) {
    TempDir dir;
    // The fixed seed makes every run draw the same changes, so a failure can be repeated. Adding
    // or reordering samples shifts the draws for those that follow.
    std::mt19937 random(7);
    for (const auto& sample : samples()) {
        if (sample.expected.verdict != Verdict::image) continue;
        SCOPED_TRACE(sample.what);
        for (std::size_t length = 0; length < sample.bytes.size(); ++length) {
            const auto cut = readBytes(dir, sample.bytes.substr(0, length));
            if (cut.verdict == Verdict::image) {
                EXPECT_EQ(cut.header.type, sample.expected.header.type) << length;
                // A cut may lose later images, so a smaller count is accepted.
                EXPECT_LE(cut.header.imageCount, sample.expected.header.imageCount) << length;
            } else if (length >= 16) {
                // Below 16 bytes the signature itself may be incomplete, so any verdict other than
                // image is accepted there.
                EXPECT_EQ(cut.verdict, Verdict::notAnImage) << length;
            }
        }
        // Every header byte but the signature replaced by another value: any answer, no fault.
        for (int round = 0; round < 200; ++round) {
            std::string scrambled = sample.bytes;
            // Positions run from 4 to the last byte and may repeat, so a round changes three bytes
            // at most.
            for (int change = 0; change < 3; ++change)
                scrambled[4 + random() % (scrambled.size() - 4)] = static_cast<char>(random());
            const auto reading = readBytes(dir, scrambled);
            if (reading.verdict == Verdict::image) {
                EXPECT_GE(reading.header.imageCount, 1);
                EXPECT_LE(reading.header.imageCount, 2);
            }
        }
    }
    // A frame header cut short, to the byte.
    const std::string photo = testkit::jpegHeader();
    EXPECT_EQ(readBytes(dir, photo.substr(0, photo.size() - 1)), notAnImage);
}

// A header longer than the reader goes (a hostile file of many segments before its frame) is left to
// a codec rather than read to its end.
TEST(ImageHeaderReader, AHeaderBeyondItsBudgetIsLeftToACodec) {
    TempDir dir;
    std::string segments("\xFF\xD8", 2);
    // Each segment begins beyond the bytes read for the one before.
    const std::string segment = std::string("\xFF\xE1\x20\x06", 4) + std::string(0x2006 - 2, '\0');
    // Each segment takes 2 marker bytes plus 0x2006 = 8198, so 8200 in all, and 600 of them put
    // 4,920,000 bytes before the frame. The 20 used at the end come to 164,000, and there the
    // frame must still be found.
    for (int i = 0; i < 600; ++i) segments += segment;
    EXPECT_EQ(readBytes(dir, segments + testkit::jpegHeader().substr(2)), unknownFormat);
    // Here no segment exists to skip: after the start marker come only fill bytes, and no marker
    // ever follows.
    EXPECT_EQ(readBytes(dir, std::string(6 * 1024 * 1024, '\xFF').replace(1, 1, "\xD8")), unknownFormat);
    // A few such segments are skipped, not read.
    EXPECT_EQ(readBytes(dir, segments.substr(0, 2 + 20 * segment.size()) + testkit::jpegHeader().substr(2)),
              image(1, "jpeg"));
}

TEST(ImageHeaderReader, OnlyARegularFileWithinTheSizeIsRead) {
    TempDir dir;
    testkit::writeFile(dir / "photo.png", testkit::pngHeader());
    // Opening a pipe for reading normally waits for a writer, so a reader that did not avoid this
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The limit is inclusive: the PNG header is 33 bytes long, so 33 admits it and 32 does not.
    EXPECT_EQ(readImageHeader(dir / "photo.png", 33), image(1, "png"));
    EXPECT_EQ(readImageHeader(dir / "photo.png", 32), notAnImage);
    EXPECT_EQ(readImageHeader(dir / "pipe.png", kAnySize), notAnImage);  // at once, without a writer
    EXPECT_EQ(readImageHeader(dir / "missing.png", kAnySize), notAnImage);
    EXPECT_EQ(readImageHeader(dir.path(), kAnySize), notAnImage);
}

}  // namespace
}  // namespace velmo::platform
