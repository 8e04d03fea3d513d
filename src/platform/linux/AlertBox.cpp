#include "platform/linux/AlertBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <algorithm>

namespace velmo::platform::linux_impl {

namespace {

constexpr const char* kTitleLabel = "qt_msgbox_label";
constexpr const char* kMessageLabel = "qt_msgbox_informativelabel";

void setWeight(QLabel* label, bool bold) {
    if (!label) return;
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

}  // namespace

QMessageBox* AlertBox::make(const QString& title, const QString& message, QWidget* parent,
                            QMessageBox::Icon icon) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert"));
    box->setIcon(icon);
    box->setWindowTitle(QString::fromLatin1(windowTitle));
    if (parent) box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    setTitle(box, title);
    setMessage(box, message);
    // The box sizes itself to its layout's minimum: a spacer across the grid holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(minimumWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    return box;
}

void AlertBox::setTitle(QMessageBox* box, const QString& title) {
    if (box->text() != title) box->setText(title);
    setWeight(titleLabel(box), true);
}

void AlertBox::setMessage(QMessageBox* box, const QString& message) {
    if (box->informativeText() == message) return;
    // The box makes the label with the first text and reads it at once as markup where it looks like
    // some: the label is made, and made plain, before the message reaches it.
    QLabel* label = messageLabel(box);
    if (!label && !message.isEmpty()) {
        box->setInformativeText(QStringLiteral(" "));
        label = messageLabel(box);
    }
    if (label) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        setWeight(label, false);
    }
    box->setInformativeText(message);
}

QLabel* AlertBox::titleLabel(const QMessageBox* box) {
    return box->findChild<QLabel*>(QLatin1String(kTitleLabel));
}

QLabel* AlertBox::messageLabel(const QMessageBox* box) {
    return box->findChild<QLabel*>(QLatin1String(kMessageLabel));
}

}  // namespace velmo::platform::linux_impl
