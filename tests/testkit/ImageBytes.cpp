/*
 * Builds image data in memory, each function returning a std::string used as a byte buffer. The
 * GIF and the TIFF are whole files that repeat one part for each frame or page, while the JPEG and
 * the PNG stop once their header is written. Literals with zero bytes inside carry an explicit
 * length, since they would otherwise end at the first zero.
 */
#include "testkit/ImageBytes.h"

namespace velmo::testkit {

std::string gif(int frames) {
    std::string bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19);
    for (int i = 0; i < frames; ++i) {
        bytes += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // a tenth of a second each
        bytes += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    }
    return bytes + "\x3B";
}

std::string tiff(int pages) {
    std::string bytes("II*\0", 4);
    auto put16 = [&](uint16_t v) { bytes += char(v & 0xFF), bytes += char(v >> 8); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xFF);
    };
    // An IFD is a 2-byte count, eight 12-byte entries and a 4-byte next offset: 102 bytes. With
    // two pages the IFDs start at 8 and 110, and the pixels lie at 212 and 213.
    constexpr uint32_t kIfdSize = 2 + 8 * 12 + 4;
    put32(8);
    const uint32_t pixels = 8 + kIfdSize * pages;
    for (int page = 0; page < pages; ++page) {
        put16(8);
        const struct {
            uint16_t tag, type;
            uint32_t value;
        } entries[] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8},
                       {259, 3, 1}, {262, 3, 1}, {273, 4, pixels + page},
                       {278, 3, 1}, {279, 4, 1}};
        for (const auto& entry : entries) {
            // In little-endian order a 16-bit value written as 32 bits sits in the first two bytes
            // of its field, where TIFF expects it.
            put16(entry.tag), put16(entry.type), put32(1), put32(entry.value);
        }
        put32(page + 1 < pages ? 8 + kIfdSize * (page + 1) : 0);
    }
    for (int page = 0; page < pages; ++page) bytes += char(0x80);
    return bytes;
}

std::string jpegHeader(std::uint16_t width, std::uint16_t height) {
    std::string bytes("\xFF\xD8", 2);
    bytes += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // The segment length 17 counts itself, the precision, both sizes, the component count and
    // three 3-byte components.
    bytes += std::string("\xFF\xC0\x00\x11\x08", 5);
    bytes += char(height >> 8), bytes += char(height & 0xFF), bytes += char(width >> 8),
        bytes += char(width & 0xFF);
    bytes += char(3);
    for (int component = 1; component <= 3; ++component)
        bytes += char(component), bytes += char(0x11), bytes += char(0);
    return bytes;
}

std::string pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour) {
    // 13 is the length of the IHDR data: two 4-byte sizes, depth, colour and three zero bytes.
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xFF);
    bytes += char(depth), bytes += char(colour), bytes += std::string(3, '\0');
    return bytes + std::string(4, '\0');
}

}  // namespace velmo::testkit
