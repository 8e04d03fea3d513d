/*
 * Answers type questions with MIME names: two lookups yield a name or nothing, and two tests look
 * such a name up again, so no state is kept between calls.
 */
#include "platform/linux/QtContentTypes.h"

#include <QFile>
#include <QMimeDatabase>

namespace velmo::platform::linux_impl {

std::optional<std::string> QtContentTypes::typeOfFile(const std::filesystem::path& file) const {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(file.c_str()));
    if (!type.isValid()) return std::nullopt;
    return type.name().toStdString();
}

std::optional<std::string> QtContentTypes::typeForExtension(std::string_view extension) const {
    if (extension.empty()) return std::nullopt;
    // Globs match whole file names, so "png" is asked as "x.png"; no such file need exist, as
    // MatchExtension never reads contents.
    const QString name =
        QStringLiteral("x.") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, application/octet-stream, which is valid too.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name().toStdString();
}

bool QtContentTypes::conformsToText(const std::string& type) const {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
    return mime.isValid() && mime.inherits(QStringLiteral("text/plain"));
}

bool QtContentTypes::conformsToImage(const std::string& type) const {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
    // The resolved name is tested, so an alias counts as its real type.
    return mime.isValid() && mime.name().startsWith(QStringLiteral("image/"));
}

}  // namespace velmo::platform::linux_impl
