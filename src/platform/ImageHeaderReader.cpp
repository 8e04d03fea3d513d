#include "platform/ImageHeaderReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "support/UniqueFd.h"

namespace velmo::platform {

namespace {

using namespace std::string_view_literals;
using Verdict = ImageHeaderReading::Verdict;

// A header longer than this (a JPEG's metadata segments before its frame, a GIF's first frame) is left
// to a codec: reading further would cost what the reader is there to save.
constexpr std::uint64_t kReadBudget = std::uint64_t(4) << 20;
// Most headers are a few hundred bytes, and a JPEG's long segments are skipped rather than read.
constexpr std::size_t kWindow = 8 * 1024;

// The file's bytes through one window that moves forward, since headers are mostly read in order.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::uint64_t size() const { return size_; }
    bool overBudget() const { return readBytes_ > kReadBudget; }

    // The `length` bytes at `offset`, or fewer where the file ends or a read fails.
    std::string_view at(std::uint64_t offset, std::size_t length) {
        if (offset >= size_) return {};
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
        if (offset < start_ || offset + length > start_ + window_.size()) fill(offset, length);
        if (offset < start_ || offset >= start_ + window_.size()) return {};
        const std::string_view held(window_);
        return held.substr(static_cast<std::size_t>(offset - start_), length);
    }

private:
    void fill(std::uint64_t offset, std::size_t length) {
        window_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kWindow, length), size_ - offset)));
        start_ = offset;
        std::size_t got = 0;
        while (got < window_.size()) {
            const ssize_t n =
                ::pread(fd_, window_.data() + got, window_.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        window_.resize(got);
        readBytes_ += got;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::uint64_t readBytes_ = 0;
    std::string window_;
};

std::uint32_t byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }
std::uint32_t bigEndian16(std::string_view b, std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
std::uint32_t littleEndian16(std::string_view b, std::size_t i) {
    return byteAt(b, i + 1) << 8 | byteAt(b, i);
}
std::uint32_t bigEndian32(std::string_view b, std::size_t i) {
    return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}
std::uint32_t littleEndian32(std::string_view b, std::size_t i) {
    return littleEndian16(b, i + 2) << 16 | littleEndian16(b, i);
}

ImageHeaderReading image(int count, const char* type) { return {Verdict::image, ImageHeader{count, type}}; }
ImageHeaderReading notAnImage() { return {Verdict::notAnImage, {}}; }
ImageHeaderReading unknownFormat() { return {Verdict::unknownFormat, {}}; }

// Segments up to the first frame header; the scan (the pixels) or the end before it holds no image.
ImageHeaderReading readJpeg(FileBytes& file) {
    std::uint64_t at = 2;
    while (!file.overBudget()) {
        const std::string_view marker = file.at(at, 4);
        if (marker.size() < 2 || byteAt(marker, 0) != 0xFF) return notAnImage();
        const std::uint32_t code = byteAt(marker, 1);
        if (code == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        if (code == 0xD8 || code == 0xD9 || code == 0xDA || marker.size() < 4) return notAnImage();
        const std::uint32_t length = bigEndian16(marker, 2);
        if (length < 2) return notAnImage();
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // Precision, height, width, the component count and each component, all in the file; a
            // frame needs a width and a component.
            const std::string_view header = file.at(at + 4, length - 2);
            if (length < 8 || header.size() < length - 2 || bigEndian16(header, 3) == 0 ||
                byteAt(header, 5) == 0)
                return notAnImage();
            return image(1, "jpeg");
        }
        at += 2 + length;
    }
    return unknownFormat();
}

// The IHDR chunk must come first and describe a picture the format allows.
ImageHeaderReading readPng(FileBytes& file) {
    const std::string_view chunk = file.at(8, 25);
    if (chunk.size() < 25 || bigEndian32(chunk, 0) != 13 || chunk.substr(4, 4) != "IHDR") return notAnImage();
    const std::uint32_t width = bigEndian32(chunk, 8), height = bigEndian32(chunk, 12);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return notAnImage();
    const std::uint32_t depth = byteAt(chunk, 16), colour = byteAt(chunk, 17);
    static const std::set<std::pair<std::uint32_t, std::uint32_t>> allowed = {
        {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    if (!allowed.contains({colour, depth}) || byteAt(chunk, 18) != 0 || byteAt(chunk, 19) != 0 ||
        byteAt(chunk, 20) > 1)
        return notAnImage();
    return image(1, "png");
}

// Frames are image descriptors among the blocks that follow the screen descriptor and its palette.
ImageHeaderReading readGif(FileBytes& file) {
    const std::string_view screen = file.at(6, 7);
    if (screen.size() < 7) return notAnImage();
    const auto paletteSize = [](std::uint32_t flags) {
        return (flags & 0x80) ? 3 * (std::uint64_t(2) << (flags & 7)) : 0;
    };
    std::uint64_t at = 13 + paletteSize(byteAt(screen, 4));
    // Sub-blocks, each led by its length, up to the empty one; where the file ends, nothing.
    const auto skipSubBlocks = [&](std::uint64_t from) -> std::optional<std::uint64_t> {
        while (!file.overBudget()) {
            const std::string_view length = file.at(from, 1);
            if (length.empty()) return std::nullopt;
            from += 1 + byteAt(length, 0);
            if (byteAt(length, 0) == 0) return from;
        }
        return std::nullopt;
    };
    int frames = 0;
    while (frames < 2) {
        if (file.overBudget()) return unknownFormat();
        const std::string_view block = file.at(at, 2);
        if (block.empty() || byteAt(block, 0) == 0x3B) break;  // the trailer, or a file cut there
        if (byteAt(block, 0) == 0x21) {
            if (block.size() < 2) break;
            const auto next = skipSubBlocks(at + 2);
            if (!next) break;
            at = *next;
        } else if (byteAt(block, 0) == 0x2C) {
            const std::string_view descriptor = file.at(at + 1, 9);
            if (descriptor.size() < 9) break;
            // The palette, then the code size, then the pixels' sub-blocks.
            const std::uint64_t data = at + 10 + paletteSize(byteAt(descriptor, 8)) + 1;
            if (file.at(data - 1, 1).empty()) break;
            ++frames;
            if (frames == 2) break;
            const auto next = skipSubBlocks(data);
            if (!next) break;
            at = *next;
        } else {
            break;
        }
    }
    if (file.overBudget()) return unknownFormat();
    if (frames == 0) return notAnImage();
    return image(frames, "gif");
}

// The file header, then an information header of a known size with a width, a height and a depth.
ImageHeaderReading readBmp(FileBytes& file) {
    const std::string_view header = file.at(0, 30);
    if (header.size() < 26) return notAnImage();
    const std::uint32_t infoSize = littleEndian32(header, 14);
    std::uint32_t width = 0, height = 0, depth = 0;
    if (infoSize == 12) {
        width = littleEndian16(header, 18);
        height = littleEndian16(header, 20);
        depth = littleEndian16(header, 24);
    } else if (infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
               infoSize == 108 || infoSize == 124) {
        if (header.size() < 30) return notAnImage();
        width = littleEndian32(header, 18);
        height = littleEndian32(header, 22);  // negative for a picture stored top down
        depth = littleEndian16(header, 28);
    } else {
        return notAnImage();
    }
    static const std::set<std::uint32_t> depths = {1, 2, 4, 8, 16, 24, 32};
    if (width == 0 || width > 0x7FFFFFFF || height == 0 || !depths.contains(depth)) return notAnImage();
    return image(1, "bmp");
}

// A still picture is one VP8 or VP8L chunk, or an extended header without the animation flag; an
// animation holds a frame for each ANMF chunk.
ImageHeaderReading readWebp(FileBytes& file) {
    const std::string_view first = file.at(12, 18);
    if (first.size() < 8) return notAnImage();
    const std::string_view kind = first.substr(0, 4);
    if (kind == "VP8 "sv || kind == "VP8L"sv) return image(1, "webp");
    if (kind != "VP8X"sv || first.size() < 18 || littleEndian32(first, 4) < 10) return notAnImage();
    if (!(byteAt(first, 8) & 0x02)) return image(1, "webp");
    int frames = 0;
    std::uint64_t at = 12;
    while (frames < 2 && !file.overBudget()) {
        const std::string_view chunk = file.at(at, 8);
        if (chunk.size() < 8) break;
        if (chunk.substr(0, 4) == "ANMF"sv) ++frames;
        const std::uint64_t length = littleEndian32(chunk, 4);
        at += 8 + length + (length & 1);
    }
    if (file.overBudget()) return unknownFormat();
    if (frames == 0) return notAnImage();
    return image(frames, "webp");
}

// Pages are the directories chained from the header, as the TIFF library counts them: one counts when
// its entry count, its entries and the offset of the next can all be read.
ImageHeaderReading readTiff(FileBytes& file) {
    const bool little = file.at(0, 1) == "I"sv;
    const auto u16 = [&](std::string_view b, std::size_t i) {
        return little ? littleEndian16(b, i) : bigEndian16(b, i);
    };
    const auto u32 = [&](std::string_view b, std::size_t i) {
        return little ? littleEndian32(b, i) : bigEndian32(b, i);
    };
    const std::string_view header = file.at(4, 4);
    if (header.size() < 4) return notAnImage();
    std::uint64_t next = u32(header, 0);
    std::set<std::uint64_t> seen;
    int pages = 0;
    while (pages < 2 && next >= 8 && seen.insert(next).second) {
        const std::string_view count = file.at(next, 2);
        if (count.size() < 2 || u16(count, 0) == 0) break;
        const std::uint64_t link = next + 2 + 12 * std::uint64_t(u16(count, 0));
        const std::string_view following = file.at(link, 4);
        if (following.size() < 4) break;
        ++pages;
        next = u32(following, 0);
    }
    if (pages == 0) return notAnImage();
    return image(pages, "tiff");
}

// A directory of icons, each entry 16 bytes, that the file holds whole.
ImageHeaderReading readIcons(FileBytes& file, const char* type) {
    const std::string_view header = file.at(0, 10);
    if (header.size() < 10) return notAnImage();
    const std::uint32_t count = littleEndian16(header, 4);
    if (count == 0 || 6 + 16 * std::uint64_t(count) > file.size() || byteAt(header, 9) != 0)
        return notAnImage();
    return image(static_cast<int>(std::min<std::uint32_t>(count, 2)), type);
}

// The width and the height (and the largest value, except for a bitmap) as decimal numbers between
// white space and comments.
ImageHeaderReading readNetpbm(FileBytes& file, std::string_view type) {
    const std::string_view head = file.at(0, 1024);
    std::size_t i = 2;
    const auto number = [&]() -> std::optional<std::uint64_t> {
        while (i < head.size() && (std::isspace(static_cast<unsigned char>(head[i])) || head[i] == '#')) {
            if (head[i] == '#')
                while (i < head.size() && head[i] != '\n' && head[i] != '\r') ++i;
            else
                ++i;
        }
        std::uint64_t value = 0;
        const std::size_t start = i;
        while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])) && value <= 0xFFFFFFFF)
            value = value * 10 + static_cast<std::uint64_t>(head[i++] - '0');
        // A number must end before the bytes read do, in white space.
        if (i == start || i >= head.size() || !std::isspace(static_cast<unsigned char>(head[i])))
            return std::nullopt;
        return value;
    };
    const auto width = number();
    const auto height = width ? number() : std::nullopt;
    if (!width || !height || *width == 0 || *height == 0) return notAnImage();
    if (type != "pbm"sv) {
        const auto largest = number();
        if (!largest || *largest == 0 || *largest > 65535) return notAnImage();
    }
    return image(1, type == "pbm"sv ? "pbm" : type == "pgm"sv ? "pgm" : "ppm");
}

ImageHeaderReading readHeader(FileBytes& file) {
    if (file.size() == 0) return notAnImage();
    const std::string_view format = imageFormatFromSignature(file.at(0, 16));
    if (format == "jpeg"sv) return readJpeg(file);
    if (format == "png"sv) return readPng(file);
    if (format == "gif"sv) return readGif(file);
    if (format == "bmp"sv) return readBmp(file);
    if (format == "webp"sv) return readWebp(file);
    if (format == "tiff"sv) return readTiff(file);
    if (format == "ico"sv) return readIcons(file, "ico");
    if (format == "cur"sv) return readIcons(file, "cur");
    if (format == "pbm"sv || format == "pgm"sv || format == "ppm"sv) return readNetpbm(file, format);
    if (format == "xpm"sv) return image(1, "xpm");
    return unknownFormat();
}

}  // namespace

std::string_view imageFormatFromSignature(std::string_view bytes) {
    const auto at = [&](std::size_t offset, std::string_view magic) {
        return bytes.size() >= offset && bytes.substr(offset).starts_with(magic);
    };
    if (at(0, "\xFF\xD8\xFF"sv)) return "jpeg";
    if (at(0, "\x89PNG\r\n\x1A\n"sv)) return "png";
    if (at(0, "\x8AMNG\r\n\x1A\n"sv)) return "mng";
    if (at(0, "GIF87a"sv) || at(0, "GIF89a"sv)) return "gif";
    if (at(0, "RIFF"sv) && at(8, "WEBP"sv)) return "webp";
    if (at(0, "II*\0"sv) || at(0, "MM\0*"sv)) return "tiff";
    if (at(0, "icns"sv)) return "icns";
    if (at(0, "BM"sv)) return "bmp";
    if (at(0, "\0\0\1\0"sv)) return "ico";
    if (at(0, "\0\0\2\0"sv)) return "cur";
    if (at(0, "/* XPM */"sv)) return "xpm";
    if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' &&
        std::isspace(static_cast<unsigned char>(bytes[2]))) {
        static constexpr std::string_view kNetpbm[] = {"pbm", "pgm", "ppm"};
        return kNetpbm[(bytes[1] - '1') % 3];
    }
    return {};
}

ImageHeaderReading readImageHeader(int fd, std::uint64_t size) {
    FileBytes file(fd, size);
    return readHeader(file);
}

ImageHeaderReading readImageHeader(const std::filesystem::path& file, std::uint64_t largest) {
    const support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return notAnImage();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > largest)
        return notAnImage();
    return readImageHeader(fd.get(), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace velmo::platform
