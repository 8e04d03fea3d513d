#include "tweaks/cleaning_mode/CleaningOverlayController.h"

#include <algorithm>
#include <string>

namespace velmo {

using platform::OverlayContent;
using platform::OverlayRect;
using platform::OverlayScreen;
using platform::OverlayStyle;

std::shared_ptr<CleaningOverlayController> CleaningOverlayController::make(
    std::shared_ptr<platform::OverlayWindows> overlays) {
    return std::shared_ptr<CleaningOverlayController>(new CleaningOverlayController(std::move(overlays)));
}

CleaningOverlayController::~CleaningOverlayController() { hide(); }

OverlayRect CleaningOverlayController::frameFor(const OverlayScreen& screen, bool compact) {
    if (!compact) return screen.frame;
    const OverlayRect& usable = screen.visibleFrame;
    return {usable.maxX() - compactWidth - compactMargin, usable.y + compactMargin, compactWidth,
            compactHeight};
}

OverlayContent CleaningOverlayController::contentFor(int autoExitMinutes, bool compact) {
    const std::string minutes = std::to_string(autoExitMinutes);
    if (compact)
        return {OverlayStyle::compact, "Cat Mode aktif", "Tekan Cmd 6x buat keluar",
                "Auto-exit dalam " + minutes + " menit."};
    return {OverlayStyle::full, "Cleaning Mode", "Tekan Cmd 6x buat keluar",
            "Keyboard & mouse lagi dikunci. Otomatis keluar dalam " + minutes +
                " menit. Kalau perlu, Force Quit Velmo tetep bisa dipake."};
}

bool CleaningOverlayController::show(int autoExitMinutes, bool compact) {
    hide();
    autoExitMinutes_ = autoExitMinutes;
    compact_ = compact;
    const bool everyScreen = rebuildWindows();
    const bool allVisible = std::all_of(windows_.begin(), windows_.end(),
                                        [&](auto window) { return overlays_->isVisible(window); });
    if (windows_.empty() || !everyScreen || !allVisible) {
        hide();
        return false;
    }
    if (!compact_ && !isCursorHidden_) {
        overlays_->setCursorHidden(true);
        isCursorHidden_ = true;
    }
    screenObserver_ = overlays_->addScreensObserver([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->rebuildWindows();
    });
    return true;
}

void CleaningOverlayController::hide() {
    if (screenObserver_) overlays_->removeScreensObserver(screenObserver_);
    screenObserver_ = {};
    closeWindows();
    if (isCursorHidden_) {
        overlays_->setCursorHidden(false);
        isCursorHidden_ = false;
    }
}

void CleaningOverlayController::closeWindows() {
    for (const auto window : windows_) overlays_->close(window);
    windows_.clear();
}

bool CleaningOverlayController::rebuildWindows() {
    closeWindows();
    const auto content = contentFor(autoExitMinutes_, compact_);
    const auto screens = overlays_->screens();
    for (const auto& screen : screens)
        if (const auto window = overlays_->open(screen, frameFor(screen, compact_), content))
            windows_.push_back(*window);
    return windows_.size() == screens.size();
}

bool CleaningOverlayController::hasVisibleWindow() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](auto window) { return overlays_->isVisible(window); });
}

}  // namespace velmo
