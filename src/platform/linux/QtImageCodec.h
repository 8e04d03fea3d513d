#pragma once

#include "platform/ImageCodec.h"

namespace velmo::platform::linux_impl {

// Pixels, density and colour profile through Qt's image readers and writers (the type is Qt's format
// name, such as "jpeg"); the EXIF orientation through libexiv2, since Qt's writers never write it.
class QtImageCodec : public ImageCodec {
public:
    std::optional<ImageSource> read(const std::filesystem::path& file) const override;
    // Qt's reader on the file itself: its format and image count, read from the header (a GIF's frames
    // are counted by walking its blocks, undecoded).
    std::optional<ImageHeader> inspect(const std::filesystem::path& file) const override;
    bool canWrite(const std::string& type) const override;
    std::optional<std::string> encode(const DecodedImage& image, const std::string& type,
                                      const ImageProperties& properties) const override;
};

}  // namespace velmo::platform::linux_impl
