#pragma once

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>

#include "support/Signal.h"

namespace velmo {

class AppRuntime;
class MainView;
class VelmoAppDelegate;
class WindowModalSheet;
struct MainViewModels;

// The runtime's models that the main view observes, in the main view's order.
MainViewModels mainViewModels(const AppRuntime& runtime);

// The main window's content: the main view over the runtime's models. Each time it is shown it hands the
// runtime the action that opens the main window again and lets the delegate hide the window when the launch
// only serves Finder requests.
class AppRootView : public QWidget {
    Q_OBJECT
public:
    AppRootView(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<VelmoAppDelegate> appDelegate,
                std::function<void()> openWindow, QWidget* parent = nullptr);

    void onAppear();
    MainView* mainView() const { return mainView_; }
    // The setup assistant's sheet over the main window.
    WindowModalSheet* setupSheet() const { return setupSheet_; }
    // The self-uninstall assistant's sheet over the main window.
    WindowModalSheet* uninstallSheet() const { return uninstallSheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sheets follow their models while the window is on screen; the alerts wait for them.
    void syncSheets();

    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<VelmoAppDelegate> appDelegate_;
    std::function<void()> openWindow_;
    MainView* mainView_ = nullptr;
    WindowModalSheet* setupSheet_ = nullptr;
    support::Connection setupConnection_;
    WindowModalSheet* uninstallSheet_ = nullptr;
    support::Connection uninstallConnection_;
    QWidget* watchedWindow_ = nullptr;
    // The window's surface while the sheets wait for its first expose after a show.
    QPointer<QWindow> awaitedSurface_;
};

}  // namespace velmo
