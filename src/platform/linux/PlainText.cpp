#include "platform/linux/PlainText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace velmo::platform::linux_impl {

QLabel* PlainText::label(const QString& text, QWidget* parent) {
    // Plain before the text is set: a label reads its text as soon as it has it.
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    return made;
}

QCheckBox* PlainText::checkBox(const QString& text, QWidget* parent) {
    return new QCheckBox(withoutMnemonic(text), parent);
}

QPushButton* PlainText::button(const QString& text, QWidget* parent) {
    return new QPushButton(withoutMnemonic(text), parent);
}

QString PlainText::withoutMnemonic(const QString& text) {
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString PlainText::toolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace velmo::platform::linux_impl
