#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// What the session's Wayland compositor offers, as far as the choice of Qt's platform goes.
struct WaylandCompositorOffer {
    bool reachable = false;    // a connection to it was made
    bool dataControl = false;  // a clipboard manager protocol the program's clipboard reads
};

// The Qt platform the program runs on in this session; nothing leaves Qt's own choice.
// - QT_QPA_PLATFORM set by the user is kept.
// - In an X11 session Qt's choice (xcb) stands.
// - In a Wayland session: native ("wayland") where the compositor offers data control, the one way a
//   Wayland client sees every copy, or where there is no XWayland (DISPLAY unset) to run on instead;
//   otherwise XWayland ("xcb"), where the X11 clipboard owner is watched and no copy made while
//   another program has the focus is lost. Without Qt's Wayland plugin, or without a compositor that
//   answers, XWayland where there is one.
std::optional<std::string> qtPlatformFor(const SessionEnvironment& session,
                                         const std::optional<std::string>& requested,
                                         const WaylandCompositorOffer& compositor,
                                         bool waylandPluginInstalled);

// The global interfaces the compositor (displayName, else WAYLAND_DISPLAY; a name or an absolute
// socket path) announces; reachable false when it does not answer.
struct WaylandGlobals {
    bool reachable = false;
    std::set<std::string> interfaces;
};
WaylandGlobals waylandGlobals(const std::optional<std::string>& displayName = std::nullopt);

// Decides as above for this process: the platform Qt is to run on, if any. Nothing is set; the choice
// reaches Qt through QtPlatformArguments.
std::optional<std::string> chooseQtPlatform();

// The arguments Qt's application is made with: the program's own, with "-platform NAME" after the
// program's name when a platform was chosen (so that one the user gives later still wins). Qt takes
// them out again as it starts. The environment stays as the program was started with it, and so does
// that of every program it starts: a Qt program of the user's must not inherit this program's choice.
// Outlives the Qt application, which keeps the count and the arguments.
class QtPlatformArguments {
public:
    QtPlatformArguments(int argc, char** argv, const std::optional<std::string>& platform);
    QtPlatformArguments(const QtPlatformArguments&) = delete;
    QtPlatformArguments& operator=(const QtPlatformArguments&) = delete;

    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }
    // The arguments left once Qt has taken its own, the program's name first.
    std::vector<std::string> remaining() const { return {pointers_.begin(), pointers_.begin() + argc_}; }

private:
    std::string option_ = "-platform";
    std::string platform_;
    std::vector<char*> pointers_;  // ends with a null pointer, as main's
    int argc_ = 0;
};

}  // namespace velmo::platform::linux_impl
