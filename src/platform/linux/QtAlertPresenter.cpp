#include "platform/linux/QtAlertPresenter.h"

#include <QMessageBox>

namespace velmo::platform::linux_impl {

void QtAlertPresenter::runModal(const std::string& messageText, const std::string& informativeText) {
    QMessageBox box;
    box.setObjectName("velmoAlert");
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Velmo"));
    box.setText(QString::fromStdString(messageText));
    box.setInformativeText(QString::fromStdString(informativeText));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace velmo::platform::linux_impl
