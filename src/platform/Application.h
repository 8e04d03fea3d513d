#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// Regular: the program shows in the taskbar (the Dock elsewhere) and has windows of its own.
// Accessory: it lives on in the background with its status-bar item only.
// Prohibited: no user interface at all; seen on other applications, never set by this one.
enum class ActivationPolicy { regular, accessory, prohibited };

struct WindowInfo {
    std::string identifier;
    bool visible = false;
    bool canBecomeMain = true;
    bool isPanel = false;
};

// Posted on the in-process notification centre each time the application becomes the active one.
inline constexpr std::string_view kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActive";
// Posted there, with the window's identifier (a std::string) as its object, when the user or the
// program asks one of the application's windows to close, while it is still visible.
inline constexpr std::string_view kWindowWillCloseNotification = "WindowWillClose";

// The answers and notices of the application's life, given by the program to the platform.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // A second launch of the program, or a click on its taskbar entry, asks to reopen.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
    virtual void applicationWillTerminate() {}
};

// The application object: activation policy, its windows, reopening and termination.
class Application {
public:
    virtual ~Application() = default;

    virtual void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual std::vector<WindowInfo> windows() const = 0;
    // Hides the window without closing it.
    virtual void orderOut(const std::string& identifier) = 0;
    // Brings the application to the front, ignoring other applications.
    virtual void activate() = 0;
    // Ends the application whatever its windows answer (a sheet over running work refuses to close):
    // the main loop ends, then the delegate hears applicationWillTerminate.
    virtual void terminate() = 0;
    // The application's standard About panel: its name and short version.
    virtual void showAboutPanel(const std::string& name, const std::string& shortVersion) = 0;
    // Runs the task on the main loop once the launch's first window has been drawn, so that work
    // the window does not need stays off its way; at once when there is no window system to wait for.
    virtual void afterFirstFrame(std::function<void()> task) { task(); }

    // A visible window that can become the main window and is not a panel.
    bool hasVisibleMainWindow() const;
};

}  // namespace velmo::platform
