/*
 * Keeps overlay windows as records in a map keyed by a rising number, and answers both the program
 * and the test from those records. open() adds a record, while close() and takeOffScreen() only
 * change its flags. No record is erased, so allWindows() still lists closed windows.
 */
#include "platform/sim/SimOverlayWindows.h"

#include <algorithm>

namespace velmo::platform::sim {

std::optional<OverlayWindowRef> SimOverlayWindows::open(DisplayId display, const Rect& frame,
                                                        const OverlayContent& content) {
    // A refused open returns before a number is taken, so the next window that does open gets that
    // number.
    if (refuseWindows_) return std::nullopt;
    const auto screens = screens_->screens();
    if (std::none_of(screens.begin(), screens.end(), [&](const Screen& s) { return s.display == display; }))
        return std::nullopt;
    const OverlayWindowRef ref{nextWindow_++};
    windows_[ref.id] = Window{ref, display, frame, content, !offScreen_, false};
    return ref;
}

bool SimOverlayWindows::isVisible(OverlayWindowRef window) const {
    const auto it = windows_.find(window.id);
    return it != windows_.end() && !it->second.closed && it->second.visible;
}

void SimOverlayWindows::close(OverlayWindowRef window) {
    const auto it = windows_.find(window.id);
    if (it == windows_.end()) return;
    it->second.closed = true;
    it->second.visible = false;
}

void SimOverlayWindows::takeOffScreen(OverlayWindowRef window) {
    const auto it = windows_.find(window.id);
    // An open window keeps its closed flag false here, so openWindows() still returns it while
    // isVisible() says false.
    if (it != windows_.end()) it->second.visible = false;
}

std::vector<SimOverlayWindows::Window> SimOverlayWindows::openWindows() const {
    std::vector<Window> result;
    for (const auto& [id, window] : windows_)
        if (!window.closed) result.push_back(window);
    return result;
}

std::vector<SimOverlayWindows::Window> SimOverlayWindows::allWindows() const {
    std::vector<Window> result;
    for (const auto& [id, window] : windows_) result.push_back(window);
    return result;
}

}  // namespace velmo::platform::sim
