/*
 * Reads and rewrites the orientation of an encoded image held in memory. Both entry points silence
 * the library's log, open the bytes, read the metadata and turn a standard exception into 0, the
 * same answer as for an image without a usable result.
 */
#include "exif/ExifModule.h"

// libexiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cstdint>
#include <exception>
#include <exiv2/exiv2.hpp>

namespace {

// The initializer of a local static runs once, even with several threads, so later calls cost only
// a check.
void muteExiv2() {
    static const bool muted = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)muted;
}

}  // namespace

extern "C" int velmo_exif_orientation(const char* data, long size) {
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data), size);
        if (!image.get()) return 0;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // An entry can exist without a value, so the count is checked before the first value is
        // converted.
        if (it == exif.end() || it->count() == 0) return 0;
        const long value = it->toLong();
        // Only 1 to 8 pass: 6 is returned as 6, while 9 becomes 0 like a missing tag.
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" int velmo_exif_with_orientation(const char* data, long size, int orientation,
                                           void (*sink)(void* context, const char* bytes, long size),
                                           void* context) {
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data), size);
        if (!image.get()) return 0;
        image->readMetadata();
        // Starting from an empty set drops every EXIF tag the image had.
        Exiv2::ExifData exif;
        exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) return 0;
        const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        io.close();
        // The buffer is freed when this function returns, so the sink must copy what it wants to
        // keep.
        sink(context, reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

#pragma GCC diagnostic pop
