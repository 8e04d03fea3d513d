/*
 * Owns the overlay windows and hands out numbered references to them. A reference whose window is
 * closed finds nothing, so isVisible answers false and close does nothing.
 */
#include "ui/QtOverlayWindows.h"

#include <QApplication>

#include "platform/linux/QtScreens.h"
#include "ui/CleaningOverlayWindow.h"

namespace velmo {

QtOverlayWindows::QtOverlayWindows(std::shared_ptr<platform::linux_impl::QtScreens> screens)
    : screens_(std::move(screens)) {}

QtOverlayWindows::~QtOverlayWindows() {
    windows_.clear();
    // The override cursor belongs to the application and would outlast this object. This does
    // nothing if the pointer is not hidden.
    setCursorHidden(false);
}

std::optional<platform::OverlayWindowRef> QtOverlayWindows::open(platform::DisplayId display,
                                                                 const platform::Rect& frame,
                                                                 const platform::OverlayContent& content) {
    QScreen* target = screens_->screenOf(display);
    // A display that no longer has a screen gives no window and uses up no number.
    if (!target) return std::nullopt;
    auto window = std::make_unique<CleaningOverlayWindow>(target, screens_->toDesktop(frame), content);
    window->show();
    window->raise();
    window->update();
    // Numbers count up from 1 and are not reused, so an old reference cannot reach a newer window.
    const platform::OverlayWindowRef ref{nextWindow_++};
    windows_[ref.id] = std::move(window);
    return ref;
}

bool QtOverlayWindows::isVisible(platform::OverlayWindowRef window) const {
    const auto* widget = this->widget(window);
    return widget && widget->isVisible();
}

void QtOverlayWindows::close(platform::OverlayWindowRef window) {
    const auto it = windows_.find(window.id);
    if (it == windows_.end()) return;
    it->second->close();
    windows_.erase(it);
}

CleaningOverlayWindow* QtOverlayWindows::widget(platform::OverlayWindowRef window) const {
    const auto it = windows_.find(window.id);
    return it == windows_.end() ? nullptr : it->second.get();
}

void QtOverlayWindows::setCursorHidden(bool hidden) {
    // Qt stacks override cursors: two hides would need two restores. This test keeps them paired.
    if (hidden == cursorHidden_) return;
    cursorHidden_ = hidden;
    if (hidden)
        QApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace velmo
