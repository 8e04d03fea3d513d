#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/SetupAssistantModel.h"
#include "core/AppSettings.h"
#include "platform/NotificationCenter.h"
#include "support/Signal.h"

class QLabel;
class QPushButton;

namespace velmo {

// The setup assistant's sheet: the restore row, the three rows of what the system must allow and the
// footer. Each row re-reads the model at every change; the restore result shows only after the
// restore button was used in this sheet. Each time the application becomes active the model looks
// again for a while.
class SetupAssistantView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 600;
    // The footer's hint where the session grants neither input permission: with the file manager
    // extension still off, and with it on.
    static constexpr const char* kInputLockedHint =
        "Izin Accessibility dan Input Monitoring nggak ada di sesi desktop ini, jadi tweak input tetep mati. "
        "File Manager Extension tetep bisa diaktifkan.";
    static constexpr const char* kInputLockedReadyHint =
        "Izin Accessibility dan Input Monitoring nggak ada di sesi desktop ini, jadi tweak input tetep mati. "
        "Yang lain udah siap.";

    SetupAssistantView(std::shared_ptr<SetupAssistantModel> model, std::shared_ptr<AppSettings> settings,
                       std::function<void()> restoreSettings,
                       std::shared_ptr<platform::NotificationCenter> notifications, QWidget* parent = nullptr);
    ~SetupAssistantView() override;

    bool showsRestoreResult() const { return showsRestoreResult_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* doneButton() const { return done_; }

private:
    struct Row {
        QLabel* symbol;
        QLabel* state;
        QPushButton* button;
        QString buttonText;
        std::function<bool()> isReady;
        QLabel* note;
        std::function<std::optional<QString>()> lockReason;
    };
    QWidget* header();
    QWidget* restoreRow();
    // A step; one the session cannot take at all is locked with the reason under it.
    QWidget* setupRow(const QString& title, const QString& detail, std::function<bool()> isReady,
                      const QString& button, std::function<void()> action,
                      std::function<std::optional<QString>()> lockReason = {});
    QWidget* footer();
    void sync();

    std::shared_ptr<SetupAssistantModel> model_;
    std::shared_ptr<AppSettings> settings_;
    std::function<void()> restoreSettings_;
    std::shared_ptr<platform::NotificationCenter> notifications_;
    bool showsRestoreResult_ = false;

    QLabel* restoreResult_ = nullptr;
    std::vector<Row> rows_;
    QLabel* hint_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* done_ = nullptr;
    std::vector<support::Connection> connections_;
    std::optional<platform::ObserverToken> activation_;
};

}  // namespace velmo
