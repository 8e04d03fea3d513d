#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmo::platform {

// The properties of an image that a copy without metadata keeps; everything else is dropped.
struct ImageProperties {
    std::optional<int> orientation;  // 1…8, as in EXIF
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
    std::optional<std::string> colorModel;   // "RGB", "Gray", "CMYK"
    std::optional<std::string> profileName;  // the description of the embedded colour profile

    bool operator==(const ImageProperties&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize&) const = default;
};

// One decoded image, as the codec that made it understands it.
class DecodedImage {
public:
    virtual ~DecodedImage() = default;
    virtual PixelSize pixelSize() const = 0;
};

// An image file as read: how many images it holds, its type and its first image.
struct ImageSource {
    int imageCount = 0;
    std::optional<std::string> type;                 // the codec's name of the format
    std::shared_ptr<const DecodedImage> firstImage;  // nothing when it cannot be decoded
    ImageProperties properties;                      // of the first image
};

// What an image file's header tells without decoding it: how many images it holds and its type.
struct ImageHeader {
    int imageCount = 0;  // more than one may be counted as 2: a header read stops at the second image
    std::optional<std::string> type;  // the codec's name of the format

    bool operator==(const ImageHeader&) const = default;
};

// Reads and writes image files.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;

    // Nothing when the item is missing, not a regular file or not an image the codec reads.
    virtual std::optional<ImageSource> read(const std::filesystem::path& file) const = 0;
    // The same from the file's header alone: no pixel is decoded, so it costs about as little for a
    // large photo as for an icon. Nothing where read() would give nothing for want of an image.
    virtual std::optional<ImageHeader> inspect(const std::filesystem::path& file) const = 0;
    // Whether images of this type can be written.
    virtual bool canWrite(const std::string& type) const = 0;
    // The file's bytes for the image in this type at the highest quality, with these properties and
    // no other metadata; nothing when the image cannot be encoded.
    virtual std::optional<std::string> encode(const DecodedImage& image, const std::string& type,
                                              const ImageProperties& properties) const = 0;
};

}  // namespace velmo::platform
