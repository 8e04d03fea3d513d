#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/SelfUninstallAssistantModel.h"
#include "platform/NotificationCenter.h"
#include "support/Signal.h"

class QLabel;
class QMessageBox;
class QPushButton;

namespace velmo {

// The self-uninstall assistant's sheet: the extension to switch off first, what the removal takes,
// and the footer; the confirmation and the failure hang on it as alerts. It redraws from the model
// at every change; each time the application becomes active the model looks again for a while.
class SelfUninstallAssistantView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 620;

    SelfUninstallAssistantView(std::shared_ptr<SelfUninstallAssistantModel> model,
                               std::shared_ptr<platform::NotificationCenter> notifications,
                               QWidget* parent = nullptr);
    ~SelfUninstallAssistantView() override;

    QLabel* extensionDetail() const { return extensionDetail_; }
    QPushButton* extensionButton() const { return extensionButton_; }
    QWidget* eligibilityNote() const { return note_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* uninstallButton() const { return uninstall_; }
    QMessageBox* confirmationBox() const { return confirmation_; }
    QMessageBox* failureBox() const { return failure_; }

private:
    QWidget* header();
    QWidget* extensionStep();
    QWidget* removalStep();
    QWidget* eligibilityNoteRow();
    QWidget* footer();
    void sync();
    void syncAlerts();
    QMessageBox* openBox(const QString& title, const QString& text);

    std::shared_ptr<SelfUninstallAssistantModel> model_;
    std::shared_ptr<platform::NotificationCenter> notifications_;
    QLabel* extensionSymbol_ = nullptr;
    QLabel* extensionDetail_ = nullptr;
    QPushButton* extensionButton_ = nullptr;
    QLabel* removalSymbol_ = nullptr;
    QWidget* note_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* uninstall_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QPushButton> confirmButton_;
    QPointer<QMessageBox> failure_;
    support::Connection changes_;
    std::optional<platform::ObserverToken> activation_;
};

}  // namespace velmo
