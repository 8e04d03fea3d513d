/*
 * Fades a row through an opacity effect and filters the mouse events of the row and its children.
 * Clicks ask the flag anew each time, but the fade changes only in sync(), which has to be called
 * after the flag changes.
 */
#include "ui/ExtensionGate.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QWidget>

namespace velmo {

ExtensionGate* ExtensionGate::attach(QWidget* row, std::function<bool()> isExtensionEnabled,
                                     std::function<void()> lockedClick) {
    auto* gate = new ExtensionGate(row, std::move(isExtensionEnabled), std::move(lockedClick));
    row->installEventFilter(gate);
    // Disabled controls get no clicks of their own, but their filters still see them.
    for (auto* child : row->findChildren<QWidget*>()) child->installEventFilter(gate);
    gate->sync();
    return gate;
}

ExtensionGate::ExtensionGate(QWidget* row, std::function<bool()> isExtensionEnabled,
                             std::function<void()> lockedClick)
    : QObject(row),
      row_(row),
      isExtensionEnabled_(std::move(isExtensionEnabled)),
      lockedClick_(std::move(lockedClick)) {
    effect_ = new QGraphicsOpacityEffect(row);
    row->setGraphicsEffect(effect_);
}

void ExtensionGate::sync() {
    const double opacity = isExtensionEnabled_() ? 1.0 : lockedOpacity;
    if (effect_->opacity() != opacity) effect_->setOpacity(opacity);
}

double ExtensionGate::opacity() const { return effect_->opacity(); }

// Returning true keeps the event from the control. A double click arrives as press, release,
// double click, release, so the action runs once. Other buttons and other events pass through.
bool ExtensionGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
        event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !isExtensionEnabled_()) {
            // One click, one action: the press acts, the rest of the click is swallowed with it.
            if (event->type() == QEvent::MouseButtonPress && lockedClick_) lockedClick_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmo
