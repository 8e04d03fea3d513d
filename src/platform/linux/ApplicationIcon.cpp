#include "platform/linux/ApplicationIcon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace velmo::platform::linux_impl {

namespace {

constexpr const char* kIconName = "com.quintel.Velmo";

}  // namespace

QIcon applicationIcon(const QString& programFolder) {
    const QDir hicolor(programFolder + QStringLiteral("/../share/icons/hicolor"));
    QIcon icon;
    for (const int size : {48, 256}) {
        const QString file =
            hicolor.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kIconName)));
        if (!QFileInfo(file).isFile()) continue;
        // Read by Qt's own PNG reader, named: a file given to the icon as it stands has every image
        // plugin loaded, with its libraries, to find the reader of its format.
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        if (const QImage image = reader.read(); !image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.availableSizes().isEmpty()) return icon;
    return QIcon::fromTheme(QLatin1String(kIconName));
}

void installApplicationIcon() {
    const QIcon icon = applicationIcon(QCoreApplication::applicationDirPath());
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace velmo::platform::linux_impl
