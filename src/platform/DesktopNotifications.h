#pragma once

#include <functional>
#include <string>

namespace velmo::platform {

// One result line as the desktop's notification service shows it, for a user who is not looking at
// the program's window.
struct DesktopNotice {
    std::string title;
    std::string body;  // shown as it stands, never as markup
    bool failed = false;
    bool operator==(const DesktopNotice&) const = default;
};

// The desktop's notifications: the program's name and icon, the notice's title and body. Main thread only.
class DesktopNotifications {
public:
    // Whether a notification service took the notice.
    using Completion = std::function<void(bool shown)>;

    virtual ~DesktopNotifications() = default;
    // Hands the notice over and returns at once; the completion runs later on the main loop, once.
    virtual void notify(const DesktopNotice& notice, Completion completion) = 0;
};

}  // namespace velmo::platform
