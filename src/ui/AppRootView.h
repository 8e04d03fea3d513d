#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace velmo {

class AppRuntime;
class MainView;
class VelmoAppDelegate;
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<VelmoAppDelegate> appDelegate_;
    std::function<void()> openWindow_;
    MainView* mainView_ = nullptr;
};

}  // namespace velmo
