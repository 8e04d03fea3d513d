#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace velmo::platform::linux_impl {

namespace {
bool hasClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

QtPasteboard::QtPasteboard() {
    if (!hasClipboard()) return;
    connection_ =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
            // The primary selection (mouse selection on X11) is not the pasteboard.
            if (mode == QClipboard::Clipboard) changed();
        });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(connection_); }

void QtPasteboard::changed() {
    if (clearing_) return;  // counted by clearContents or setString
    if (echoPending_) {
        echoPending_ = false;
        // Still empty: the late report of our own clear, not a copy.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || data->formats().isEmpty()) return;
    }
    ++changeCount_;
}

void QtPasteboard::clearContents() {
    if (!hasClipboard()) return;
    clearing_ = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    clearing_ = false;
    ++changeCount_;
    echoPending_ = QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace velmo::platform::linux_impl

namespace velmo::platform::linux_impl {

void QtPasteboard::setString(const std::string& text) {
    if (!hasClipboard()) return;
    clearing_ = true;
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    clearing_ = false;
    ++changeCount_;
}

}  // namespace velmo::platform::linux_impl
