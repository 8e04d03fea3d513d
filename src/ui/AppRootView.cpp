#include "ui/AppRootView.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/VelmoAppDelegate.h"
#include "ui/MainView.h"

namespace velmo {

MainViewModels mainViewModels(const AppRuntime& r) {
    return {r.cleaningModeFeature()->viewModel(),
            r.catModeFeature()->viewModel(),
            r.finderBackspaceFeature()->viewModel(),
            r.finderCutPasteFeature()->viewModel(),
            r.finderOpenWithReturnFeature()->viewModel(),
            r.fineMediaControlsFeature()->viewModel(),
            r.smoothScrollingFeature()->viewModel(),
            r.reverseScrollFeature()->viewModel(),
            r.utilities(),
            r.optimizer(),
            r.updatePresentation(),
            r.settings()};
}

AppRootView::AppRootView(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<VelmoAppDelegate> appDelegate,
                         std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent),
      runtime_(std::move(runtime)),
      appDelegate_(std::move(appDelegate)),
      openWindow_(std::move(openWindow)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mainView_ = new MainView(mainViewModels(*runtime_), MainViewActions::make(runtime_), runtime_->host());
    layout->addWidget(mainView_);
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
