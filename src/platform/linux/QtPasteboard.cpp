#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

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

}  // namespace velmo::platform::linux_impl
