/*
 * Lays out the row once and keeps no copy of the model's state: sync() asks the callbacks and
 * writes the answers into the widgets. A turned switch goes through binding_ and then through
 * sync(), so the model has the last word. Changes made elsewhere show up at the next sync(). Empty
 * callbacks are allowed and count as off, idle, enabled, or no text.
 */
#include "ui/FeatureToggleRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/BusyIndicator.h"
#include "ui/ElidedLabel.h"
#include "ui/PageLayout.h"

namespace velmo {

FeatureToggleRow::FeatureToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                                   std::function<bool()> busy, std::function<std::optional<QString>()> status,
                                   std::function<bool()> disabled, QWidget* parent)
    : QWidget(parent),
      title_(title),
      detail_(detail),
      binding_(std::move(binding)),
      busy_(std::move(busy)),
      status_(std::move(status)),
      disabled_(std::move(disabled)) {
    setObjectName("featureToggleRow");
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(PageLayout::rowSpacing);
    QWidget* text = PageLayout::rowText(title, detail);
    // Found by type and object name, so rowText() has to keep both; sync() uses the pointer
    // without a check.
    secondLine_ = text->findChild<ElidedLabel*>("rowDetail");
    lockNote_ = PageLayout::lockNote();
    text->layout()->addWidget(lockNote_);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addSpacerItem(
        new QSpacerItem(PageLayout::rowSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    busyIndicator_ = new BusyIndicator;
    busyIndicator_->setObjectName("busyIndicator");
    busyIndicator_->setHidden(true);  // a hidden item takes no room in the row
    layout->addWidget(busyIndicator_, 0, Qt::AlignVCenter);
    toggle_ = new SwitchButton(title, SwitchButton::Size::regular);
    toggle_->setObjectName("featureSwitch");
    layout->addWidget(toggle_, 0, Qt::AlignVCenter);
    PageLayout::compactRow(this);

    connect(toggle_, &SwitchButton::switched, this, [this](bool on) {
        if (binding_.set) binding_.set(on);
        sync();
    });
    sync();
}

void FeatureToggleRow::sync() {
    toggle_->setCheckedSilently(binding_.get ? binding_.get() : false);
    const bool busy = busy_ && busy_();
    // Equal values mean a mismatch: hidden while busy, or shown while idle. isHidden() is asked
    // because isVisible() is also false when just a parent is hidden.
    if (busyIndicator_->isHidden() == busy) busyIndicator_->setHidden(!busy);
    const std::optional<QString> lock = lockReason_ ? lockReason_() : std::nullopt;
    // A lock reason or the disabled callback is each enough to switch the control off.
    toggle_->setEnabled(!lock && !(disabled_ && disabled_()));
    if (lockNote_->text() != lock.value_or(QString())) lockNote_->setText(lock.value_or(QString()));
    if (lockNote_->isHidden() == lock.has_value()) lockNote_->setHidden(!lock);
    const std::optional<QString> status = status_ ? status_() : std::nullopt;
    const QString line = status.value_or(detail_);
    if (secondLine_->text() != line) secondLine_->setText(line);
}

// Syncs at once, so the lock shows without waiting for the next change.
void FeatureToggleRow::setLockReason(std::function<std::optional<QString>()> reason) {
    lockReason_ = std::move(reason);
    sync();
}

}  // namespace velmo
