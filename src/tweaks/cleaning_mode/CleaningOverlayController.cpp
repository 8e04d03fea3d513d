/*
 * Puts one overlay window on each screen, either a full cover or a compact notice, and keeps the
 * set in step with the screens. show() opens and verifies the windows, hides the cursor for the
 * full cover and then listens for screen changes. A change posts a single rebuild, which reuses
 * the minutes and style that show() stored. hide() reverses all of this and also serves as the
 * cleanup for a failed show() and for destruction.
 */
#include "tweaks/cleaning_mode/CleaningOverlayController.h"

#include <algorithm>
#include <string>

namespace velmo {

using platform::OverlayContent;
using platform::OverlayStyle;
using platform::Rect;

std::shared_ptr<CleaningOverlayController> CleaningOverlayController::make(
    std::shared_ptr<platform::OverlayWindows> overlays, std::shared_ptr<platform::Screens> screens,
    std::shared_ptr<platform::NotificationCenter> notifications,
    std::shared_ptr<platform::MainLoop> mainLoop) {
    return std::shared_ptr<CleaningOverlayController>(new CleaningOverlayController(
        std::move(overlays), std::move(screens), std::move(notifications), std::move(mainLoop)));
}

CleaningOverlayController::CleaningOverlayController(
    std::shared_ptr<platform::OverlayWindows> overlays, std::shared_ptr<platform::Screens> screens,
    std::shared_ptr<platform::NotificationCenter> notifications, std::shared_ptr<platform::MainLoop> mainLoop)
    : overlays_(std::move(overlays)),
      screens_(std::move(screens)),
      notifications_(std::move(notifications)),
      mainLoop_(std::move(mainLoop)) {}

CleaningOverlayController::~CleaningOverlayController() { hide(); }

Rect CleaningOverlayController::frameFor(const platform::Screen& screen, bool compact) {
    if (!compact) return screen.frame;
    const Rect& usable = screen.visibleFrame;
    // Measured back from the far corner of the usable area: with x 100 and width 1000, the
    // notice's far edge lies at 1100 less compactMargin.
    return {usable.x + usable.width - compactWidth - compactMargin,
            usable.y + usable.height - compactHeight - compactMargin, compactWidth, compactHeight};
}

// The minutes are written into the text when the content is built; nothing here counts them down.
OverlayContent CleaningOverlayController::contentFor(int autoExitMinutes, bool compact) {
    const std::string minutes = std::to_string(autoExitMinutes);
    if (compact)
        return {OverlayStyle::compact, "Cat Mode aktif", "Tekan Super 6x buat keluar",
                "Auto-exit dalam " + minutes + " menit."};
    return {OverlayStyle::full, "Cleaning Mode", "Tekan Super 6x buat keluar",
            "Keyboard & mouse lagi dikunci. Otomatis keluar dalam " + minutes +
                " menit. Kalau perlu, Velmo tetep bisa dihentiin dari konsol teks (Ctrl+Alt+F3)."};
}

bool CleaningOverlayController::show(int autoExitMinutes, bool compact) {
    // Starting from nothing keeps a repeated show() from leaving a second observer or old windows
    // behind. The two fields below must be set before rebuildWindows(), which reads them.
    hide();
    autoExitMinutes_ = autoExitMinutes;
    compact_ = compact;
    const bool everyScreen = rebuildWindows();
    const bool allVisible = std::all_of(windows_.begin(), windows_.end(),
                                        [&](auto window) { return overlays_->isVisible(window); });
    // The empty test is needed on its own: without screens, all_of() is true for no windows and
    // the counts match as 0 and 0, so the other two would report success.
    if (windows_.empty() || !everyScreen || !allVisible) {
        hide();
        return false;
    }
    // The flag pairs each hiding of the cursor with one showing in hide(). The compact notice
    // leaves the cursor alone.
    if (!compact_ && !isCursorHidden_) {
        overlays_->setCursorHidden(true);
        isCursorHidden_ = true;
    }
    // Registered last, so a show() that failed has no observer left to reopen windows.
    screenObserver_ = notifications_->addObserver(
        std::string(platform::kScreenParametersDidChangeNotification),
        [weak = weak_from_this()](const platform::Notification&) {
            if (const auto self = weak.lock()) self->scheduleRebuild();
        });
    return true;
}

void CleaningOverlayController::scheduleRebuild() {
    // One change brings several notices (frame, usable area, the primary screen); the windows are
    // rebuilt once, after the current work, from the screens as they are then.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    mainLoop_->post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before the rebuild, so a notice that arrives during it can schedule another.
        self->rebuildPending_ = false;
        // hide() may have run since the post, and windows must not come back after it. The result
        // is not used here; if no window could be opened, the service's watchdog finds none
        // visible and ends the mode.
        if (self->isFollowingScreens()) self->rebuildWindows();
    });
}

// Each step looks at its own state first, so calling this twice, or before any show(), changes
// nothing.
void CleaningOverlayController::hide() {
    if (screenObserver_) notifications_->removeObserver(screenObserver_);
    screenObserver_ = {};
    closeWindows();
    if (isCursorHidden_) {
        overlays_->setCursorHidden(false);
        isCursorHidden_ = false;
    }
}

void CleaningOverlayController::closeWindows() {
    for (const auto window : windows_) overlays_->close(window);
    // Forgetting the handles keeps a later call from closing the same windows again.
    windows_.clear();
}

bool CleaningOverlayController::rebuildWindows() {
    closeWindows();
    const auto content = contentFor(autoExitMinutes_, compact_);
    const auto screens = screens_->screens();
    for (const auto& screen : screens)
        if (const auto window = overlays_->open(screen.display, frameFor(screen, compact_), content))
            windows_.push_back(*window);
    // A screen whose window could not be opened is skipped, and the counts reveal it: 2 windows
    // for 3 screens gives false, though the 2 stay open until the caller hides them.
    return windows_.size() == screens.size();
}

// False when there are no windows at all, which the watchdog treats as a reason to end the mode.
bool CleaningOverlayController::hasVisibleWindow() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](auto window) { return overlays_->isVisible(window); });
}

}  // namespace velmo
