#pragma once

#include "platform/ImageCodec.h"

namespace velmo::platform::linux_impl {

// The image questions of a menu, answered from the files' headers without Qt's GUI library or any
// image plugin, for the file manager's listing: the formats the header reader knows are decided here,
// as QtImageCodec decides them; any other is noted, and a caller that meets one asks QtImageCodec in
// a process that can load it. It decodes and encodes nothing: a listing runs no action.
class ImageHeaderCodec : public ImageCodec {
public:
    std::optional<ImageSource> read(const std::filesystem::path&) const override { return std::nullopt; }
    std::optional<ImageHeader> inspect(const std::filesystem::path& file) const override;
    // The formats Qt writes itself, and those whose Qt plugin writes them when a plugin for them is
    // installed.
    bool canWrite(const std::string& type) const override;
    std::optional<std::string> encode(const DecodedImage&, const std::string&,
                                      const ImageProperties&) const override {
        return std::nullopt;
    }

    // Whether inspect() met a file whose format only Qt's readers can tell: its answer, nothing,
    // stands for "undecided".
    bool metUndecidedFile() const { return metUndecidedFile_; }

private:
    mutable bool metUndecidedFile_ = false;
};

}  // namespace velmo::platform::linux_impl
