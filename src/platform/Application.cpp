/*
 * Searches the windows() list until one qualifies; an empty list gives false.
 */
#include "platform/Application.h"

namespace velmo::platform {

bool Application::hasVisibleMainWindow() const {
    for (const auto& w : windows())
        if (w.visible && w.canBecomeMain && !w.isPanel) return true;
    return false;
}

}  // namespace velmo::platform
