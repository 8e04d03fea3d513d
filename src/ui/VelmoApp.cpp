#include "ui/VelmoApp.h"

#include "app/VelmoAppDelegate.h"
#include "ui/AppRootView.h"

#include <QApplication>
#include <QMainWindow>

namespace velmo {

VelmoApp::VelmoApp(platform::Host host) : host_(std::move(host)) {
    appDelegate_ = VelmoAppDelegate::make(host_);
    host_.application->setDelegate(appDelegate_);
}

VelmoApp::~VelmoApp() = default;

void VelmoApp::openMainWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

int VelmoApp::run() {
    appDelegate_->applicationWillFinishLaunching();

    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("main");
    window_->setWindowTitle("Velmo");
    rootView_ = new AppRootView(appDelegate_->runtime(), appDelegate_, [this] { openMainWindow(); });
    window_->setCentralWidget(rootView_);

    appDelegate_->applicationDidFinishLaunching();

    if (appDelegate_->suppressesMainWindow) {
        // The window exists but is never put on screen: its content still connects itself.
        rootView_->onAppear();
    } else {
        openMainWindow();
    }
    const int status = QApplication::exec();
    window_.reset();
    return status;
}

}  // namespace velmo
