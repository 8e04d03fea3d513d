#pragma once

#include <QPointer>
#include <QMessageBox>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "optimizer/CleanUninstallPolicy.h"
#include "optimizer/CleanUninstallViewModel.h"
#include "platform/ByteCountFormatter.h"
#include "support/Signal.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace velmo {

// The Clean Uninstall window: the list of removable applications, the confirmation with the paths
// that will go, the progress of a removal and its outcome. It redraws from the view model at every
// change and writes the view model's fields the user's choices stand for; it loads nothing itself.
class CleanUninstallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 520;

    CleanUninstallView(std::shared_ptr<optimizer::CleanUninstallViewModel> viewModel,
                       std::shared_ptr<const platform::ByteCountFormatter> formatter,
                       optimizer::CleanUninstallPlaces places, QWidget* parent = nullptr);
    ~CleanUninstallView() override;

    // The confirmation's message: the warning, then the paths one per line, home written "~".
    static QString confirmationMessage(const std::vector<std::filesystem::path>& paths,
                                       const std::filesystem::path& home);

    QWidget* loadingBlock() const { return loading_; }
    QWidget* emptyPanel() const { return empty_; }
    QListWidget* list() const { return list_; }
    QWidget* busyBlock() const { return busy_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* uninstallButton() const { return uninstallButton_; }
    QMessageBox* confirmationBox() const { return confirmation_; }
    QMessageBox* successBox() const { return success_; }
    QMessageBox* failureBox() const { return failure_; }

private:
    void build();
    void sync();
    void syncList();
    void syncAlerts();
    QMessageBox* openBox(const QString& title, const QString& text, QMessageBox::Icon icon);
    QWidget* row(const optimizer::InstalledApplication& application) const;

    std::shared_ptr<optimizer::CleanUninstallViewModel> viewModel_;
    std::shared_ptr<const platform::ByteCountFormatter> formatter_;
    optimizer::CleanUninstallPlaces places_;  // for home in the paths and the entries' icons
    support::Connection changes_;
    std::vector<optimizer::InstalledApplication> shown_;  // what the list's rows were built from
    bool syncing_ = false;

    QWidget* loading_ = nullptr;
    QWidget* empty_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* busy_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* uninstallButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QPushButton> confirmButton_;
    QPointer<QMessageBox> success_;
    QPointer<QMessageBox> failure_;
};

}  // namespace velmo
