#include "platform/sim/SimOverlayWindows.h"

namespace velmo::platform::sim {

SimOverlayWindows::SimOverlayWindows(std::shared_ptr<MainLoop> mainLoop)
    : mainLoop_(std::move(mainLoop)), screens_{screen("Built-in", {0, 0, 1440, 900}, {0, 25, 1440, 875})} {}

OverlayScreen SimOverlayWindows::screen(std::string name, OverlayRect frame, OverlayRect visibleFrame) {
    return {std::move(name), frame, visibleFrame};
}

std::optional<OverlayWindowRef> SimOverlayWindows::open(const OverlayScreen& screen, const OverlayRect& frame,
                                                        const OverlayContent& content) {
    if (refuseWindows_) return std::nullopt;
    bool known = false;
    for (const auto& s : screens_) known = known || s == screen;
    if (!known) return std::nullopt;
    const OverlayWindowRef ref{nextWindow_++};
    windows_[ref.id] = Window{ref, screen, frame, content, !offScreen_, false};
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

void SimOverlayWindows::setCursorHidden(bool hidden) { cursorHidden_ = hidden; }

ObserverToken SimOverlayWindows::addScreensObserver(ScreensHandler handler) {
    const std::uint64_t id = nextObserver_++;
    (*observers_)[id] = std::move(handler);
    return ObserverToken{id};
}

void SimOverlayWindows::removeScreensObserver(ObserverToken token) { observers_->erase(token.id); }

void SimOverlayWindows::setScreens(std::vector<OverlayScreen> screens) {
    screens_ = std::move(screens);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, handler] : *observers_) ids.push_back(id);
    for (const auto id : ids) {
        mainLoop_->post([weak = std::weak_ptr(observers_), id] {
            const auto observers = weak.lock();
            if (!observers) return;
            const auto it = observers->find(id);
            if (it == observers->end()) return;
            const auto handler = it->second;  // the handler may remove itself
            handler();
        });
    }
}

void SimOverlayWindows::takeOffScreen(OverlayWindowRef window) {
    const auto it = windows_.find(window.id);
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
