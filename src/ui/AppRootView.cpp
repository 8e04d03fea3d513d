#include "ui/AppRootView.h"

#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace velmo {

AppRootView::AppRootView(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<VelmoAppDelegate> appDelegate,
                         std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent),
      runtime_(std::move(runtime)),
      appDelegate_(std::move(appDelegate)),
      openWindow_(std::move(openWindow)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(720, 480);
}

void AppRootView::onAppear() {
    runtime_->connectMainWindow(openWindow_);
    appDelegate_->rootViewDidAppear();
}

void AppRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) onAppear();
}

}  // namespace velmo
