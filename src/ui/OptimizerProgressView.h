#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "optimizer/OptimizerViewModel.h"
#include "platform/ByteCountFormatter.h"
#include "support/Signal.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velmo {

// The one window of Clean Up and Optimize System: progress while the view model is busy, then the
// outcome, the category checklist before a clean run and what was passed over. It redraws from the
// view model at every change and turns clicks into the view model's operations; it starts nothing.
class OptimizerProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kMinimumHeight = 220;
    static constexpr const char* kWaitNote = "Tunggu bentar, jangan dipake dulu biar prosesnya mulus.";
    static constexpr const char* kChecklistNote = "Cache developer, package manager, dan Trash nggak dipilih otomatis.";

    OptimizerProgressView(std::shared_ptr<optimizer::OptimizerViewModel> viewModel,
                          std::shared_ptr<const platform::ByteCountFormatter> formatter, QWidget* parent = nullptr);

    // The window's name for each category.
    static QString categoryTitle(cleanup::CleanupCategory category);
    // The status line while busy: the status, a blank, the rounded percentage and "%".
    static QString progressLine(const std::string& status, double progress);

    const std::shared_ptr<optimizer::OptimizerViewModel>& viewModel() const { return viewModel_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* busyBlock() const { return busyBlock_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* waitNoteLabel() const { return waitNote_; }
    QWidget* outcomeBlock() const { return outcomeBlock_; }
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* resultLabel() const { return resultLabel_; }
    QWidget* checklist() const { return checklist_; }
    // The row's checkbox while the category is listed, else nothing.
    QCheckBox* checkBox(cleanup::CleanupCategory category) const;
    QLabel* checklistNoteLabel() const { return checklistNote_; }
    QLabel* skippedLabel() const { return skippedLabel_; }
    QWidget* skippedList() const { return skippedList_; }
    // The buttons on show, in order.
    std::vector<QPushButton*> visibleButtons() const;
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* cleanUpButton() const { return cleanUpButton_; }

private:
    struct CategoryRow {
        QWidget* row = nullptr;
        QCheckBox* box = nullptr;
        QLabel* bytes = nullptr;
    };

    void build();
    void sync();
    void syncChecklist();
    void syncSkippedTasks();
    void showSymbol(bool failed);

    std::shared_ptr<optimizer::OptimizerViewModel> viewModel_;
    std::shared_ptr<const platform::ByteCountFormatter> formatter_;
    support::Connection changes_;

    QLabel* title_ = nullptr;
    QWidget* busyBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* waitNote_ = nullptr;
    QWidget* outcomeBlock_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QWidget* checklist_ = nullptr;
    QVBoxLayout* checklistRows_ = nullptr;
    std::map<cleanup::CleanupCategory, CategoryRow> categoryRows_;
    QLabel* checklistNote_ = nullptr;
    QLabel* skippedLabel_ = nullptr;
    QWidget* skippedList_ = nullptr;
    // The rows drawn for this list; redrawn only when it changes.
    std::vector<optimizer::OptimizationSkippedTask> drawnSkippedTasks_;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* cleanUpButton_ = nullptr;
};

}  // namespace velmo
