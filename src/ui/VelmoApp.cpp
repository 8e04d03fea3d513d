#include "ui/VelmoApp.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <algorithm>
#include <optional>

#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"
#include "platform/linux/DesktopColorScheme.h"
#include "platform/linux/QtScreens.h"
#include "ui/AppRootView.h"
#include "ui/ClipboardHistoryPanelController.h"
#include "ui/MenuBarAccessPanelController.h"
#include "ui/UiTheme.h"

namespace velmo {

// Keeps the main window where the user put it: its place is noted whenever it leaves the screen and
// given back, moved wholly onto a screen, when it comes again. (Shown again without a place of its
// own, the window manager puts it somewhere new each time.) The first show is the window manager's to
// place, clear of the desktop's panels. The place is the client area's: a hidden window's frame is not
// known everywhere, and a place given by the frame's corner would shift the window by the frame at
// each reopen.
class WindowPlacement : public QObject {
public:
    explicit WindowPlacement(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    // Before the window is shown again.
    void restore() {
        if (window_->isVisible() || !place_) return;
        QRect client = window_->geometry();
        client.moveTopLeft(place_->client);
        const QMargins frame = place_->frame;
        const QRect outer = client.marginsAdded(frame);
        QScreen* screen = QGuiApplication::screenAt(outer.center());
        if (!screen) screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        const QPoint inside(
            std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
            std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        window_->setGeometry(QRect(inside + QPoint(frame.left(), frame.top()), client.size()));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide)
            place_ = Place{window_->geometry().topLeft(), frameMargins()};
        return QObject::eventFilter(watched, event);
    }

private:
    struct Place {
        QPoint client;
        QMargins frame;
    };

    QMargins frameMargins() const {
        const QRect frame = window_->frameGeometry();
        const QRect client = window_->geometry();
        return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                frame.bottom() - client.bottom()};
    }

    QWidget* window_;
    std::optional<Place> place_;
};

VelmoApp::VelmoApp(platform::Host host) : host_(std::move(host)) {
    // A first launch stores its settings after the first frame: the disk syncs of a fresh home's new
    // files would otherwise stand between the start and the window.
    host_.defaults->holdWrites();
    holdsLaunchWrites_ = true;
    appDelegate_ = VelmoAppDelegate::make(host_);
    host_.application->setDelegate(appDelegate_);
    // The one panel of Menu Bar Access, placed through the host's screens.
    MenuBarAccessPanelController::ToDesktop toDesktop;
    if (auto screens = std::dynamic_pointer_cast<platform::linux_impl::QtScreens>(host_.screens))
        toDesktop = [screens](const platform::Rect& rect) { return screens->toDesktop(rect); };
    menuBarAccessPanel_ = std::make_unique<MenuBarAccessPanelController>(
        appDelegate_->runtime()->menuBarAccessFeature()->viewModel(), host_.application, host_.screens,
        host_.menuExtrasHost, std::move(toDesktop));
    // The one clipboard history panel; the status-bar menu and the shortcut show it.
    const auto& runtime = appDelegate_->runtime();
    clipboardHistoryPanel_ = std::make_unique<ClipboardHistoryPanelController>(
        runtime->utilities(), host_.application,
        [mainLoop = host_.mainLoop] { return support::ReferenceDate::from(mainLoop->now()); });
    runtime->connectClipboardHistoryPanel([panel = clipboardHistoryPanel_.get()] { panel->show(); });
}

VelmoApp::~VelmoApp() {
    // The runtime outlives the scene in tests: it must not reach a panel that is gone.
    appDelegate_->runtime()->connectClipboardHistoryPanel(nullptr);
    releaseLaunchWrites();
}

void VelmoApp::releaseLaunchWrites() {
    if (!std::exchange(holdsLaunchWrites_, false)) return;
    host_.defaults->releaseWrites();
}

void VelmoApp::releaseLaunchWritesAfterFirstFrame() {
    if (!window_->isVisible()) {
        releaseLaunchWrites();
        return;
    }
    host_.application->afterFirstFrame([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) releaseLaunchWrites();
    });
}

void VelmoApp::openMainWindow() {
    placement_->restore();
    // A minimised window comes back as well, not only its taskbar entry to the front.
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

int VelmoApp::run() {
    appDelegate_->applicationWillFinishLaunching();
    colorScheme_ = UiTheme::followDesktopScheme(QDBusConnection::sessionBus());

    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("main");
    window_->setWindowTitle("Velmo");
    placement_ = new WindowPlacement(window_.get());
    rootView_ = new AppRootView(appDelegate_->runtime(), appDelegate_, [this] { openMainWindow(); });
    window_->setCentralWidget(rootView_);

    appDelegate_->applicationDidFinishLaunching();

    if (appDelegate_->suppressesMainWindow) {
        // The window exists but is never put on screen: its content still connects itself.
        rootView_->onAppear();
    } else {
        openMainWindow();
    }
    releaseLaunchWritesAfterFirstFrame();
    const int status = QApplication::exec();
    // A quit before the first frame still stores what the launch changed.
    releaseLaunchWrites();
    appDelegate_->runtime()->connectClipboardHistoryPanel(nullptr);
    clipboardHistoryPanel_.reset();
    menuBarAccessPanel_.reset();
    window_.reset();
    // The program removed itself: what closing its windows wrote (a sheet's last state) goes too.
    const auto& uninstaller = appDelegate_->runtime()->selfUninstallService();
    if (uninstaller->hasUninstalled()) uninstaller->cleanOwnedUserData();
    return status;
}

}  // namespace velmo
