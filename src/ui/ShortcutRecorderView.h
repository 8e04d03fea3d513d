#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "core/KeyboardShortcut.h"

namespace velmo {

class ShortcutRecorderButton;

// One recorder button as the pages place it: its owner hands it the shortcut to show and the callback
// to call, and hands both again whenever it redraws.
class ShortcutRecorderView : public QWidget {
public:
    using OnChange = std::function<void(const std::optional<KeyboardShortcut>&)>;

    ShortcutRecorderView(std::optional<KeyboardShortcut> shortcut, OnChange onChange,
                         QWidget* parent = nullptr);

    // The owner redraws: sets both again, and the title unless the button is recording.
    void rebuild(std::optional<KeyboardShortcut> shortcut, OnChange onChange);

    ShortcutRecorderButton* button() const { return button_; }

private:
    ShortcutRecorderButton* button_;
};

}  // namespace velmo
