#pragma once

#include <QPushButton>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/KeyboardShortcut.h"

namespace velmo {

// A small push button that shows an action's global shortcut and records a new one: a click starts
// recording, the next named key pressed with at least one of Command (Super), Option (Alt), Control
// and Shift is handed to the owner, Escape cancels, a bare Delete clears. While recording, key
// combinations reach the button before any menu shortcut. The button never stores what it records: the
// owner stores it and pushes it back, so a refused shortcut is never shown.
class ShortcutRecorderButton : public QPushButton {
public:
    static constexpr const char* kIdleTitleWithoutShortcut = "Record Shortcut";
    static constexpr const char* kRecordingTitle = "Press Shortcut…";
    static constexpr const char* kToolTip = "Klik lalu pencet shortcut. Esc buat batal, Delete buat hapus.";

    explicit ShortcutRecorderButton(QWidget* parent = nullptr);

    // The shortcut shown while not recording.
    std::optional<KeyboardShortcut> shortcut;
    // Hears a recorded shortcut, or none for a cleared one.
    std::function<void(const std::optional<KeyboardShortcut>&)> onChange;

    bool isRecording() const { return isRecording_; }
    // The button's own click: starts recording and takes the keyboard focus.
    void beginRecording();
    // Shows the stored shortcut's name, or the title without one.
    void showIdleTitle();

    // The held modifiers as "Super+Alt+…", or the recording title when none is held.
    static QString heldModifiersTitle(std::uint32_t modifiers);
    // Qt's modifiers as the shortcut's modifier bits: Meta (Super) is Command, Alt is Option.
    static std::uint32_t modifierBits(Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void recordKey(const QKeyEvent& event);
    // A modifier key went down or up: the title shows what is held now.
    void modifiersChanged(const QKeyEvent& event, bool pressed);
    void finishRecording(const std::optional<KeyboardShortcut>& recorded);
    void cancelRecording();

    bool isRecording_ = false;
};

}  // namespace velmo
