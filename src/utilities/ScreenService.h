#pragma once

#include <memory>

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
    // Flips the show-desktop mode. Throws UtilityError: permissionRequired without trust, unavailable
    // when the desktop has no such gesture.
    void showDesktop() const;

private:
    std::shared_ptr<platform::ScreenSaver> screenSaver_;
    std::shared_ptr<platform::ShowDesktop> desktop_;
    std::shared_ptr<platform::Accessibility> accessibility_;
};

}  // namespace velmo
