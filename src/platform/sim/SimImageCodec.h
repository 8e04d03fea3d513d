#pragma once

#include <atomic>
#include <mutex>
#include <set>

#include "platform/ImageCodec.h"

namespace velmo::platform::sim {

// Images as small text files: a header line "SIMIMAGE <type> <count> <width> <height>", then one
// "key=value" line per property. Any other file is not an image. Writable types and failures of
// encoding are set by the test.
class SimImageCodec : public ImageCodec {
public:
    std::optional<ImageSource> read(const std::filesystem::path& file) const override;
    std::optional<ImageHeader> inspect(const std::filesystem::path& file) const override;
    bool canWrite(const std::string& type) const override;
    std::optional<std::string> encode(const DecodedImage& image, const std::string& type,
                                      const ImageProperties& properties) const override;

    // The contents of an image file of this description.
    static std::string fileContents(const std::string& type, int imageCount, PixelSize size,
                                    const ImageProperties& properties = {});

    void setWritableTypes(std::set<std::string> types);
    void failEncoding(bool fail) { failEncoding_ = fail; }
    // Encoded images come out one pixel narrower, as a broken writer would make them.
    void narrowOnEncoding(bool narrow) { narrow_ = narrow; }
    // How many images read() has decoded so far.
    int decodedImages() const { return decoded_; }

private:
    mutable std::mutex mutex_;
    std::set<std::string> writable_ = {"png", "jpeg", "tiff"};
    std::atomic<bool> failEncoding_ = false;
    std::atomic<bool> narrow_ = false;
    mutable std::atomic<int> decoded_ = 0;
};

}  // namespace velmo::platform::sim
