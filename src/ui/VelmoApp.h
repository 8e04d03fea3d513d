#pragma once

#include "platform/Host.h"

#include <memory>
#include <string_view>

class QMainWindow;

namespace velmo::platform::linux_impl {
class DesktopColorScheme;
}

namespace velmo {

class VelmoAppDelegate;
class AppRootView;
class MenuBarAccessPanelController;
class ClipboardHistoryPanelController;
class WindowPlacement;

// The application scene: it owns the delegate and declares the one main window "main", titled
// "Velmo", whose content is the root view.
class VelmoApp {
public:
    // The main window's place and size from the last launch, in the standard defaults: a dictionary
    // of whole numbers, "x", "y", "width" and "height" of the window's client area on the desktop and
    // "frameLeft", "frameTop", "frameRight" and "frameBottom" of the window manager's frame around it.
    static constexpr std::string_view mainWindowFrameKey = "mainWindow.frame";

    explicit VelmoApp(platform::Host host);
    ~VelmoApp();

    // Runs the launch sequence and then the main loop until the application ends. Returns the
    // process's exit status.
    int run();

    const std::shared_ptr<VelmoAppDelegate>& appDelegate() const { return appDelegate_; }
    QMainWindow* mainWindow() const { return window_.get(); }
    MenuBarAccessPanelController* menuBarAccessPanel() const { return menuBarAccessPanel_.get(); }
    ClipboardHistoryPanelController* clipboardHistoryPanel() const { return clipboardHistoryPanel_.get(); }

private:
    void openMainWindow();
    // Ends the launch's hold on the settings writes, once.
    void releaseLaunchWrites();
    void releaseLaunchWritesAfterFirstFrame();

    platform::Host host_;
    std::shared_ptr<VelmoAppDelegate> appDelegate_;
    std::unique_ptr<QMainWindow> window_;
    AppRootView* rootView_ = nullptr;
    WindowPlacement* placement_ = nullptr;  // the window's child
    std::unique_ptr<MenuBarAccessPanelController> menuBarAccessPanel_;
    // The desktop's light or dark preference, followed while the program runs.
    std::unique_ptr<platform::linux_impl::DesktopColorScheme> colorScheme_;
    std::unique_ptr<ClipboardHistoryPanelController> clipboardHistoryPanel_;
    bool holdsLaunchWrites_ = false;
    // Tasks left for after the first frame hold it weakly: the scene may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo
