#pragma once

// Header-only, like QtApp.h: the executables that include it link Qt Widgets.
#include <QLabel>
#include <QMessageBox>
#include <string>

namespace velmo::testkit {

// What an alert shows inside its box, read from its labels: its title and the message below it, with
// their weights and whether they are plain text. The window title is left out: a desktop may show the
// box without a title bar.
struct ShownAlert {
    std::string title;
    std::string message;
    bool titleBold = false;
    bool messageBold = false;
    bool plain = false;  // both labels show their text as it stands
};

inline ShownAlert shownAlert(const QMessageBox* box) {
    ShownAlert shown;
    if (!box) return shown;
    const auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    shown.plain = true;
    if (title) {
        shown.title = title->text().toStdString();
        shown.titleBold = title->font().bold();
        shown.plain = title->textFormat() == Qt::PlainText;
    }
    if (message) {
        shown.message = message->text().toStdString();
        shown.messageBold = message->font().bold();
        shown.plain = shown.plain && message->textFormat() == Qt::PlainText;
    }
    return shown;
}

// The form every alert of the bundle has: a bold title above a message in the regular weight, both plain.
inline bool hasAlertForm(const ShownAlert& shown) {
    return shown.titleBold && (shown.message.empty() || !shown.messageBold) && shown.plain;
}

}  // namespace velmo::testkit
