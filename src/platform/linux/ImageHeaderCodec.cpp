/*
 * Answers what an image is from its header alone, and whether its format can be written from Qt's
 * built-in formats and installed plugins.
 */
#include "platform/linux/ImageHeaderCodec.h"

#include <set>

#include "platform/ImageHeaderReader.h"
#include "platform/linux/QtImagePlugins.h"

namespace velmo::platform::linux_impl {

std::optional<ImageHeader> ImageHeaderCodec::inspect(const std::filesystem::path& file) const {
    const auto reading = readImageHeader(file, kLargestImageFile);
    // Set once and not cleared by later files, so it speaks for the whole run of calls.
    if (reading.verdict == ImageHeaderReading::Verdict::unknownFormat) metUndecidedFile_ = true;
    if (reading.verdict != ImageHeaderReading::Verdict::image) return std::nullopt;
    return reading.header;
}

bool ImageHeaderCodec::canWrite(const std::string& type) const {
    if (qtWritesWithoutPlugin(type)) return true;
    // Qt's own plugins for the header reader's other formats; GIF's reads only.
    static const std::set<std::string> pluginWriters = {"jpeg", "tiff", "webp", "ico", "cur"};
    // Both must hold: an installed plugin alone does not show that it can write.
    return pluginWriters.contains(type) && hasImagePluginNaming(QString::fromStdString(type));
}

}  // namespace velmo::platform::linux_impl
