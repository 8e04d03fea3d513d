#include "platform/linux/QtAlertPresenter.h"

#include <memory>

#include "platform/linux/AlertBox.h"

namespace velmo::platform::linux_impl {

void QtAlertPresenter::runModal(const std::string& messageText, const std::string& informativeText) {
    // The message carries paths and other programs' texts: the alert shows them as they stand.
    const std::unique_ptr<QMessageBox> box(AlertBox::make(QString::fromStdString(messageText),
                                                          QString::fromStdString(informativeText), nullptr,
                                                          QMessageBox::Warning));
    box->setObjectName(QStringLiteral("velmoAlert"));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->exec();
}

}  // namespace velmo::platform::linux_impl
