#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace velmo::platform::linux_impl {

QtPasteboard::QtPasteboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    connection_ =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
            // The primary selection (mouse selection on X11) is not the pasteboard.
            if (mode == QClipboard::Clipboard) ++changeCount_;
        });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(connection_); }

void QtPasteboard::setString(const std::string& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // New data replaces every format the clipboard held.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

std::vector<std::string> QtPasteboard::fileURLs() const {
    std::vector<std::string> paths;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return paths;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (QDir::isAbsolutePath(path)) paths.push_back(path.toStdString());
    }
    return paths;
}

}  // namespace velmo::platform::linux_impl
