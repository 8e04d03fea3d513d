/*
 * Places one recorder button in a layout without margins and passes the owner's shortcut and
 * callback through to it, at construction and at each redraw alike.
 */
#include "ui/ShortcutRecorderView.h"

#include <QHBoxLayout>

#include "ui/ShortcutRecorderButton.h"

namespace velmo {

ShortcutRecorderView::ShortcutRecorderView(std::optional<KeyboardShortcut> shortcut, OnChange onChange,
                                           QWidget* parent)
    : QWidget(parent), button_(new ShortcutRecorderButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    rebuild(std::move(shortcut), std::move(onChange));
}

void ShortcutRecorderView::rebuild(std::optional<KeyboardShortcut> shortcut, OnChange onChange) {
    button_->shortcut = std::move(shortcut);
    button_->onChange = std::move(onChange);
    // During a recording the title belongs to the prompt; the shortcut set above appears once the
    // recording finishes or is cancelled.
    if (!button_->isRecording()) button_->showIdleTitle();
}

}  // namespace velmo
