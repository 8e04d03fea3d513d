/*
 * Records a key combination on a push button, with isRecording_ deciding whether key events are
 * captured here or handled by QPushButton as usual. A click sets the flag; from then on modifier
 * keys change only the title, while other keys go to recordKey, which finishes, cancels, or beeps
 * and goes on recording. Finishing clears the flag, restores the idle title and then calls
 * onChange. Cancelling, which losing the focus also causes, does the same without the call.
 */
#include "ui/ShortcutRecorderButton.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/linux/QtKeyCodes.h"

namespace velmo {

namespace {

// These three are compared with the result of keyCodeOf, so they belong to its numbering and not
// to Qt::Key.
constexpr std::uint32_t kEscapeKey = 53;
constexpr std::uint32_t kDeleteKey = 51;
constexpr std::uint32_t kForwardDeleteKey = 117;

// The modifier bit a modifier key stands for; 0 for other keys and for Caps Lock.
std::uint32_t modifierOfKey(int key) {
    using Bits = KeyboardShortcut::Modifiers;
    switch (key) {
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return Bits::command;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return Bits::option;
        case Qt::Key_Control:
            return Bits::control;
        case Qt::Key_Shift:
            return Bits::shift;
        default:
            return 0;
    }
}

// Caps Lock has no bit, so it needs its own test: without it the key would go to recordKey as if
// it were the end of a combination.
bool isModifierKey(int key) { return modifierOfKey(key) != 0 || key == Qt::Key_CapsLock; }

}  // namespace

ShortcutRecorderButton::ShortcutRecorderButton(QWidget* parent) : QPushButton(parent) {
    // A push button in a dialog is auto-default unless told otherwise, and Return could then start
    // a recording.
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QString::fromUtf8(kToolTip));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    connect(this, &QPushButton::clicked, this, [this] { beginRecording(); });
    showIdleTitle();
}

std::uint32_t ShortcutRecorderButton::modifierBits(Qt::KeyboardModifiers modifiers) {
    using Bits = KeyboardShortcut::Modifiers;
    std::uint32_t bits = 0;
    if (modifiers.testFlag(Qt::MetaModifier)) bits |= Bits::command;
    if (modifiers.testFlag(Qt::AltModifier)) bits |= Bits::option;
    if (modifiers.testFlag(Qt::ControlModifier)) bits |= Bits::control;
    if (modifiers.testFlag(Qt::ShiftModifier)) bits |= Bits::shift;
    return bits;
}

QString ShortcutRecorderButton::heldModifiersTitle(std::uint32_t modifiers) {
    const std::string held = KeyboardShortcut::modifiersDisplayName(modifiers);
    return held.empty() ? QString::fromUtf8(kRecordingTitle)
                        : QString::fromStdString(held) + QStringLiteral("…");
}

void ShortcutRecorderButton::showIdleTitle() {
    setText(shortcut ? QString::fromStdString(shortcut->displayName())
                     : QString::fromUtf8(kIdleTitleWithoutShortcut));
}

void ShortcutRecorderButton::beginRecording() {
    isRecording_ = true;
    setText(QString::fromUtf8(kRecordingTitle));
    setFocus(Qt::OtherFocusReason);
}

bool ShortcutRecorderButton::event(QEvent* event) {
    // While recording, a combination is the button's before any menu or window shortcut sees it.
    if (isRecording_ && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which then arrives
        // in keyPressEvent.
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorderButton::keyPressEvent(QKeyEvent* event) {
    if (!isRecording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (isModifierKey(event->key()))
        modifiersChanged(*event, true);
    else
        recordKey(*event);
}

void ShortcutRecorderButton::keyReleaseEvent(QKeyEvent* event) {
    if (!isRecording_) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // Releases of other keys are swallowed too, so that QPushButton does not see the end of a
    // press it never got.
    if (isModifierKey(event->key())) modifiersChanged(*event, false);
}

void ShortcutRecorderButton::modifiersChanged(const QKeyEvent& event, bool pressed) {
    // Whether the event's modifiers already count the key differs between platforms: the key itself
    // decides.
    std::uint32_t held = modifierBits(event.modifiers());
    const std::uint32_t own = modifierOfKey(event.key());
    // With Control held, pressing Shift gives Control and Shift, and releasing it gives Control
    // alone, whether or not the event still counts Shift.
    held = pressed ? (held | own) : (held & ~own);
    setText(heldModifiersTitle(held));
}

void ShortcutRecorderButton::recordKey(const QKeyEvent& event) {
    const auto keyCode = platform::linux_impl::keyCodeOf(event);
    const std::uint32_t modifiers = modifierBits(event.modifiers());
    // Tested before the modifiers are looked at, so Escape cancels even with some held and can't
    // be recorded.
    if (keyCode == kEscapeKey) {
        cancelRecording();
        return;
    }
    // With a modifier held, either delete key falls through to the next test and can be recorded
    // like another key.
    if ((keyCode == kDeleteKey || keyCode == kForwardDeleteKey) && modifiers == 0) {
        finishRecording(std::nullopt);
        return;
    }
    // A key without a code, a modifier or a name ends in the beep below; isRecording_ stays set,
    // so the user can try again at once.
    if (keyCode && modifiers != 0 && KeyboardShortcut::keyName(*keyCode)) {
        const KeyboardShortcut recorded(*keyCode, modifiers);
        setText(QString::fromStdString(recorded.displayName()));
        finishRecording(recorded);
        return;
    }
    QApplication::beep();
}

void ShortcutRecorderButton::finishRecording(const std::optional<KeyboardShortcut>& recorded) {
    // Cleared before the callback runs: an owner that calls ShortcutRecorderView::rebuild from it
    // gets the new name shown, which rebuild skips during a recording.
    isRecording_ = false;
    showIdleTitle();
    // A copy: the owner may replace the callback while it runs.
    if (auto callback = onChange) callback(recorded);
}

void ShortcutRecorderButton::cancelRecording() {
    isRecording_ = false;
    showIdleTitle();
}

void ShortcutRecorderButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    if (isRecording_) cancelRecording();
}

}  // namespace velmo
