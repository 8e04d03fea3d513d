/*
 * Reads and writes a small text format that stands in for real images. fileContents() produces the
 * text, read() parses all of it into an ImageSource, and inspect() parses only the start. encode()
 * goes the other way, turning a decoded image's size and the given properties back into text,
 * which it returns without touching the disk. The mutex guards only the set of writable types; the
 * failure switches and the decode counter are atomics.
 */
#include "platform/sim/SimImageCodec.h"

#include <fstream>
#include <sstream>

namespace velmo::platform::sim {

namespace {

// Holds no pixels: the size is all that encode() asks of an image.
class SimDecodedImage : public DecodedImage {
public:
    explicit SimDecodedImage(PixelSize size) : size_(size) {}
    PixelSize pixelSize() const override { return size_; }

private:
    PixelSize size_;
};

}  // namespace

std::string SimImageCodec::fileContents(const std::string& type, int imageCount, PixelSize size,
                                        const ImageProperties& properties) {
    std::ostringstream out;
    // Gives, for example, "SIMIMAGE png 1 640 480". The type must be a single word, because the
    // readers split this line at whitespace; "-" is read back as no type.
    out << "SIMIMAGE " << type << ' ' << imageCount << ' ' << size.width << ' ' << size.height << '\n';
    // An unset property gets no line, and so is still unset when read back.
    if (properties.orientation) out << "orientation=" << *properties.orientation << '\n';
    if (properties.dpiWidth) out << "dpiWidth=" << *properties.dpiWidth << '\n';
    if (properties.dpiHeight) out << "dpiHeight=" << *properties.dpiHeight << '\n';
    if (properties.colorModel) out << "colorModel=" << *properties.colorModel << '\n';
    if (properties.profileName) out << "profileName=" << *properties.profileName << '\n';
    return out.str();
}

std::optional<ImageSource> SimImageCodec::read(const std::filesystem::path& file) const {
    std::error_code ec;
    // With the error code passed in, a missing file gives no image instead of an exception.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file);
    std::string magic, type;
    int count = 0;
    PixelSize size;
    if (!(in >> magic >> type >> count >> size.width >> size.height) || magic != "SIMIMAGE")
        return std::nullopt;
    ImageSource source;
    source.imageCount = count;
    if (type != "-") source.type = type;
    // A count of 0 still yields a source, but without a first image. A count of 3 decodes one
    // image and raises the counter by one.
    if (count > 0) {
        source.firstImage = std::make_shared<SimDecodedImage>(size);
        ++decoded_;
    }
    std::string line;
    // The first pass gets the rest of the header line, which has no '=' and is skipped.
    while (std::getline(in, line)) {
        // Split at the first '=', so "profileName=a=b" keeps "a=b" as its value. Unknown keys are
        // ignored.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "orientation")
            source.properties.orientation = std::stoi(value);
        else if (key == "dpiWidth")
            source.properties.dpiWidth = std::stod(value);
        else if (key == "dpiHeight")
            source.properties.dpiHeight = std::stod(value);
        else if (key == "colorModel")
            source.properties.colorModel = value;
        else if (key == "profileName")
            source.properties.profileName = value;
    }
    return source;
}

std::optional<ImageHeader> SimImageCodec::inspect(const std::filesystem::path& file) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file);
    std::string magic, type;
    ImageHeader header;
    // The dimensions are not looked at: "SIMIMAGE png 2" alone has a header here, though read()
    // rejects it. The decode counter stays as it is.
    if (!(in >> magic >> type >> header.imageCount) || magic != "SIMIMAGE") return std::nullopt;
    if (type != "-") header.type = type;
    return header;
}

bool SimImageCodec::canWrite(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return writable_.contains(type);
}

std::optional<std::string> SimImageCodec::encode(const DecodedImage& image, const std::string& type,
                                                 const ImageProperties& properties) const {
    // canWrite() takes the mutex itself, so it must not be held here.
    if (failEncoding_ || !canWrite(type)) return std::nullopt;
    PixelSize size = image.pixelSize();
    if (narrow_) size.width -= 1;
    return fileContents(type, 1, size, properties);
}

void SimImageCodec::setWritableTypes(std::set<std::string> types) {
    std::lock_guard lock(mutex_);
    writable_ = std::move(types);
}

}  // namespace velmo::platform::sim
