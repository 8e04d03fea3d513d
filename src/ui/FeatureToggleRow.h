#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/Binding.h"
#include "ui/SwitchButton.h"

namespace velmo {

class BusyIndicator;
class ElidedLabel;

// The row of a switchable feature: its title over the detail, or over the status while there is one,
// then a busy indicator that is there only while the feature is busy, then the switch. The row is
// built once and re-reads its model on sync(); a turn of the switch (a click, a key, an assistive
// technology's Toggle) hands the new value to the binding and then re-reads, so a change the model
// refused springs back.
class FeatureToggleRow : public QWidget {
    Q_OBJECT
public:
    FeatureToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                     std::function<bool()> busy, std::function<std::optional<QString>()> status,
                     std::function<bool()> disabled, QWidget* parent = nullptr);

    void sync();
    // Locks the row while the reason has a text: the switch is disabled and the reason shows as a
    // line under the text. The row's look and clicks while locked are the caller's (ExtensionGate).
    void setLockReason(std::function<std::optional<QString>()> reason);
    bool isLocked() const { return lockReason_ && lockReason_().has_value(); }
    QLabel* lockNote() const { return lockNote_; }

    SwitchButton* toggle() const { return toggle_; }
    BusyIndicator* busyIndicator() const { return busyIndicator_; }
    // The second line: the status or the detail.
    ElidedLabel* secondLine() const { return secondLine_; }
    const QString& title() const { return title_; }

private:
    QString title_;
    QString detail_;
    FlagBinding binding_;
    std::function<bool()> busy_;
    std::function<std::optional<QString>()> status_;
    std::function<bool()> disabled_;
    SwitchButton* toggle_ = nullptr;
    BusyIndicator* busyIndicator_ = nullptr;
    ElidedLabel* secondLine_ = nullptr;
    std::function<std::optional<QString>()> lockReason_;
    QLabel* lockNote_ = nullptr;
};

}  // namespace velmo
