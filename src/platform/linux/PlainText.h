#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace velmo::platform::linux_impl {

// Texts that come from data (category titles, application, file and folder names, paths, another
// program's text, a file's content) shown as they stand in every program of the bundle: never read as
// markup (an <img> would load its source) and never as a mnemonic (an "&" would vanish and mark a key).
class PlainText {
public:
    // A label that shows the text as plain text.
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    static QCheckBox* checkBox(const QString& text, QWidget* parent = nullptr);
    static QPushButton* button(const QString& text, QWidget* parent = nullptr);
    // The text for a button, check box, menu entry or action, its "&" doubled so that it shows.
    static QString withoutMnemonic(const QString& text);
    // The text as a tool tip: a tool tip that looks like markup is read as such.
    static QString toolTip(const QString& text);
};

}  // namespace velmo::platform::linux_impl
