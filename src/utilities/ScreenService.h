#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/ScreenSaver.h"
#include "platform/ShowDesktop.h"

namespace velmo {

// The screen saver and the show-desktop gesture. Keeps no state of its own. Main thread only.
class ScreenService {
public:
    ScreenService(std::shared_ptr<platform::ScreenSaver> screenSaver,
                  std::shared_ptr<platform::ShowDesktop> desktop,
                  std::shared_ptr<platform::Accessibility> accessibility);

    // Asks the screen saver to start and does not wait for it. Throws UtilityError (unavailable) when the
    // session has none.
    void startScreenSaver() const;
    // Flips the show-desktop mode. Throws UtilityError: unavailable with the session's reason where the
    // session lets no program ask for it, permissionRequired without trust, unavailable when the window
    // manager has no such mode.
    void showDesktop() const;
    // Why this session lets no program show the desktop; nothing where it does.
    std::optional<std::string> showDesktopUnavailableText() const;

    static constexpr const char* kShowDesktopSessionText =
        "Nggak bisa di sesi desktop ini: Show Desktop butuh sesi X11, bukan Wayland.";
    static constexpr const char* kShowDesktopUnsupportedText =
        "Window manager di sesi ini nggak punya mode Show Desktop.";

private:
    std::shared_ptr<platform::ScreenSaver> screenSaver_;
    std::shared_ptr<platform::ShowDesktop> desktop_;
    std::shared_ptr<platform::Accessibility> accessibility_;
};

}  // namespace velmo
