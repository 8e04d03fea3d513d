#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace velmo::platform::linux_impl {

// The one form of every alert of the programs of the bundle (the application, the file-manager host and
// the installer): the window title "Velmo", the alert's title in the box in bold, its message below it
// in the regular weight. A desktop that attaches a window-modal box without a title bar still shows
// the question. Both are plain text: they carry names, paths and other programs' texts.
class AlertBox {
public:
    static constexpr const char* windowTitle = "Velmo";
    // At least this wide, the message wrapping between words, so that no text is cut short.
    static constexpr int minimumWidth = 260;

    // A new alert, not yet shown; window-modal over the parent's window when there is a parent.
    static QMessageBox* make(const QString& title, const QString& message, QWidget* parent = nullptr,
                             QMessageBox::Icon icon = QMessageBox::NoIcon);
    static void setTitle(QMessageBox* box, const QString& title);
    static void setMessage(QMessageBox* box, const QString& message);

    // The labels of the title and of the message (none while the message is empty).
    static QLabel* titleLabel(const QMessageBox* box);
    static QLabel* messageLabel(const QMessageBox* box);
};

}  // namespace velmo::platform::linux_impl
