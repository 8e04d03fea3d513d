#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/ImageCodec.h"

namespace velmo::platform {

// The reader's name of the image format that a file's first bytes announce (Qt's names: "jpeg",
// "png", "tiff"…), for the formats whose files begin with a signature; empty for the others. 16 bytes
// are enough.
std::string_view imageFormatFromSignature(std::string_view head);

// What an image file's header says, read without any image library: the file manager waits for a
// menu, and a start that loads the codecs costs more than the answer. Only the structures that lead
// to the first image (and to a second one, which is all a count needs) are read, each offset and
// length checked against the file, so a cut or hostile file gives an answer rather than a fault.
struct ImageHeaderReading {
    enum class Verdict {
        image,          // `header` holds the count (at most 2: more are not looked for) and the type
        notAnImage,     // missing, not a regular file, or a known format cut before its first image
        unknownFormat,  // a format this reader does not parse (or too long a header): ask a codec
    };
    Verdict verdict = Verdict::notAnImage;
    ImageHeader header;

    bool operator==(const ImageHeaderReading&) const = default;
};

// Opens the file without blocking (a FIFO named like a photo answers at once) and reads only the header
// of a regular file of at most `largest` bytes.
ImageHeaderReading readImageHeader(const std::filesystem::path& file, std::uint64_t largest);
// The same on an open regular file of `size` bytes, read with pread.
ImageHeaderReading readImageHeader(int fd, std::uint64_t size);

}  // namespace velmo::platform
