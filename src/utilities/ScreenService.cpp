/*
 * Passes the screen saver and show-desktop requests on to the platform objects and turns a refusal
 * into a UtilityError. showDesktop checks the session, then the permission, and toggles last, so a
 * failed check leaves the desktop as it was.
 */
#include "utilities/ScreenService.h"

#include "utilities/UtilityError.h"

namespace velmo {

ScreenService::ScreenService(std::shared_ptr<platform::ScreenSaver> screenSaver,
                             std::shared_ptr<platform::ShowDesktop> desktop,
                             std::shared_ptr<platform::Accessibility> accessibility)
    : screenSaver_(std::move(screenSaver)),
      desktop_(std::move(desktop)),
      accessibility_(std::move(accessibility)) {}

void ScreenService::startScreenSaver() const {
    if (!screenSaver_->start())
        throw UtilityError::unavailable("Screen saver nggak tersedia di desktop ini.");
}

std::optional<std::string> ScreenService::showDesktopUnavailableText() const {
    if (desktop_->isAvailableInSession()) return std::nullopt;
    return kShowDesktopSessionText;
}

void ScreenService::showDesktop() const {
    // The session first: a permission the user cannot give is not asked for.
    if (const auto reason = showDesktopUnavailableText()) throw UtilityError::unavailable(*reason);
    // Checked before the toggle, so a missing permission is not reported as a window manager
    // without the mode.
    if (!accessibility_->isProcessTrusted()) throw UtilityError::permissionRequired();
    if (!desktop_->toggle()) throw UtilityError::unavailable(kShowDesktopUnsupportedText);
}

}  // namespace velmo
