#include "platform/linux/QtImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QPluginLoader>

#include "exif/ExifModule.h"
#include "platform/ImageHeaderReader.h"
#include "platform/linux/QtImagePlugins.h"
#include "support/SafeFile.h"
#include "support/SharedLibrary.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace velmo::platform::linux_impl {

namespace {

constexpr std::size_t kMaximumFileSize = kLargestImageFile;
constexpr double kInchesPerMeter = 0.0254;

class QtDecodedImage : public DecodedImage {
public:
    explicit QtDecodedImage(QImage image) : image_(std::move(image)) {}
    PixelSize pixelSize() const override { return {image_.width(), image_.height()}; }
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

// The EXIF module's two functions, the module opened at the first image that needs it: from the
// program's folder, "../lib/velmo/libvelmo-exif.so", as the build and the installed bundle lay it out.
struct ExifModule {
    decltype(&velmo_exif_orientation) orientation = nullptr;
    decltype(&velmo_exif_with_orientation) withOrientation = nullptr;
};

// Null when the module cannot be opened (an incomplete installation): tried again at the next image.
const ExifModule* exifModule() {
    static std::mutex mutex;
    static std::optional<ExifModule> module;
    const std::lock_guard lock(mutex);
    if (module) return &*module;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    const auto path = program.parent_path().parent_path() / "lib/velmo/libvelmo-exif.so";
    try {
        void* library = support::openSharedLibrary(path.c_str());
        ExifModule found;
        support::resolveSharedFunction(library, "velmo_exif_orientation", found.orientation);
        support::resolveSharedFunction(library, "velmo_exif_with_orientation", found.withOrientation);
        module = found;
        return &*module;
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

std::optional<int> exifOrientation(const QByteArray& data) {
    const ExifModule* module = exifModule();
    if (!module) return std::nullopt;
    const int orientation = module->orientation(data.constData(), static_cast<long>(data.size()));
    return orientation >= 1 && orientation <= 8 ? std::optional<int>(orientation) : std::nullopt;
}

// The encoded file with an EXIF block holding only the orientation; nothing when it cannot be added.
std::optional<QByteArray> withOrientation(const QByteArray& encoded, int orientation) {
    const ExifModule* module = exifModule();
    if (!module) return std::nullopt;
    QByteArray written;
    const auto sink = [](void* context, const char* bytes, long size) {
        *static_cast<QByteArray*>(context) = QByteArray(bytes, static_cast<qsizetype>(size));
    };
    if (module->withOrientation(encoded.constData(), static_cast<long>(encoded.size()), orientation, sink,
                                &written) != 1)
        return std::nullopt;
    return written;
}

// Without blocking, and only regular files up to the size read() takes in: a FIFO named like a photo
// must not hang the caller.
support::UniqueFd openImageFile(const std::filesystem::path& file) {
    support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaximumFileSize)
        return {};
    return fd;
}

// A reader of the image on the device, which stands at its start. A reader left to find the format
// loads every image plugin to ask each, so the one the file's signature names is tried alone first;
// a file without a signature, or one its format's reader refuses, is left to the search.
std::unique_ptr<QImageReader> readerFor(QIODevice* device) {
    const QByteArray head = device->peek(16);
    if (const auto format =
            imageFormatFromSignature(std::string_view(head.constData(), std::size_t(head.size())));
        !format.empty()) {
        auto reader =
            std::make_unique<QImageReader>(device, QByteArray(format.data(), qsizetype(format.size())));
        reader->setAutoDetectImageFormat(false);
        if (reader->canRead()) return reader;
        reader.reset();
        device->seek(0);
    }
    return std::make_unique<QImageReader>(device);
}

std::optional<QByteArray> readRegularFile(const std::filesystem::path& file) {
    const support::UniqueFd fd = openImageFile(file);
    if (!fd) return std::nullopt;
    auto data = support::readAll(fd.get(), kMaximumFileSize);
    if (!data || data->size() > kMaximumFileSize) return std::nullopt;
    return QByteArray(data->data(), qsizetype(data->size()));
}

}  // namespace

std::optional<ImageSource> QtImageCodec::read(const std::filesystem::path& file) const {
    const auto data = readRegularFile(file);
    if (!data) return std::nullopt;

    QBuffer countBuffer;
    countBuffer.setData(*data);
    countBuffer.open(QIODevice::ReadOnly);
    const auto counter = readerFor(&countBuffer);
    if (!counter->canRead()) return std::nullopt;

    ImageSource source;
    source.imageCount = counter->imageCount();
    const QByteArray format = counter->format();
    if (!format.isEmpty()) source.type = format.toStdString();

    QBuffer imageBuffer;
    imageBuffer.setData(*data);
    imageBuffer.open(QIODevice::ReadOnly);
    QImageReader reader(&imageBuffer, format);
    // The format is known: no other plugin is asked.
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) return source;
    // Some readers cannot count ahead: then a second image that can be reached counts.
    if (source.imageCount <= 0) source.imageCount = reader.jumpToNextImage() && reader.canRead() ? 2 : 1;

    if (image.dotsPerMeterX() > 0) source.properties.dpiWidth = image.dotsPerMeterX() * kInchesPerMeter;
    if (image.dotsPerMeterY() > 0) source.properties.dpiHeight = image.dotsPerMeterY() * kInchesPerMeter;
    const bool gray =
        image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
    source.properties.colorModel = gray ? "Gray" : "RGB";
    if (image.colorSpace().isValid() && !image.colorSpace().description().isEmpty())
        source.properties.profileName = image.colorSpace().description().toStdString();
    source.properties.orientation = exifOrientation(*data);
    source.firstImage = std::make_shared<QtDecodedImage>(std::move(image));
    return source;
}

std::optional<ImageHeader> QtImageCodec::inspect(const std::filesystem::path& file) const {
    // The formats whose headers are read without Qt are answered as the file manager's listing
    // answers them; only the others are asked of Qt's readers.
    const auto reading = readImageHeader(file, kMaximumFileSize);
    if (reading.verdict == ImageHeaderReading::Verdict::image) return reading.header;
    if (reading.verdict == ImageHeaderReading::Verdict::notAnImage) return std::nullopt;
    const support::UniqueFd fd = openImageFile(file);
    if (!fd) return std::nullopt;
    QFile device;
    if (!device.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    const auto reader = readerFor(&device);
    if (!reader->canRead()) return std::nullopt;
    ImageHeader header;
    // A reader that cannot count ahead holds one image as far as the header tells.
    header.imageCount = std::max(reader->imageCount(), 1);
    const QByteArray format = reader->format();
    if (!format.isEmpty()) header.type = format.toStdString();
    return header;
}

bool QtImageCodec::canWrite(const std::string& type) const {
    if (qtWritesWithoutPlugin(type)) return true;
    // QImageWriter loads every image plugin to find the writers: only the plugins whose metadata names
    // the type are loaded and asked.
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto found = known.find(type); found != known.end()) return found->second;
    const QString key = QString::fromStdString(type);
    bool writes = false;
    for (const QString& file : imagePluginsNaming(key)) {
        QPluginLoader loader(file);
        const auto* plugin = qobject_cast<QImageIOPlugin*>(loader.instance());
        writes = plugin && (plugin->capabilities(nullptr, key.toLatin1()) & QImageIOPlugin::CanWrite);
        if (writes) break;
    }
    known.emplace(type, writes);
    return writes;
}

std::optional<std::string> QtImageCodec::encode(const DecodedImage& decoded, const std::string& type,
                                                const ImageProperties& properties) const {
    const auto* qtImage = dynamic_cast<const QtDecodedImage*>(&decoded);
    if (!qtImage) return std::nullopt;
    // Only the pixels, the palette and the colour profile (which the writers embed) are carried over:
    // the source's texts and comments would be written again.
    const QImage& source = qtImage->image();
    QImage image =
        QImage(source.constBits(), source.width(), source.height(), source.bytesPerLine(), source.format())
            .copy();
    if (!source.colorTable().isEmpty()) image.setColorTable(source.colorTable());
    image.setColorSpace(source.colorSpace());
    if (properties.dpiWidth && *properties.dpiWidth > 0)
        image.setDotsPerMeterX(static_cast<int>(std::lround(*properties.dpiWidth / kInchesPerMeter)));
    if (properties.dpiHeight && *properties.dpiHeight > 0)
        image.setDotsPerMeterY(static_cast<int>(std::lround(*properties.dpiHeight / kInchesPerMeter)));

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray::fromStdString(type));
    writer.setQuality(100);
    if (!writer.write(image)) return std::nullopt;
    buffer.close();

    if (properties.orientation && *properties.orientation != 1) {
        auto oriented = withOrientation(encoded, *properties.orientation);
        if (!oriented) return std::nullopt;
        encoded = *oriented;
    }
    return encoded.toStdString();
}

}  // namespace velmo::platform::linux_impl

