#pragma once

#include <QMessageBox>
#include <QString>

#include "platform/linux/AlertBox.h"

class QWidget;

namespace velmo::installer {

// The alert of an install that did not go through, over the question; with its OK button.
inline QMessageBox* makeFailure(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox* box = platform::linux_impl::AlertBox::make(title, message, parent, QMessageBox::Warning);
    box->addButton(QMessageBox::Ok);
    return box;
}

}  // namespace velmo::installer
