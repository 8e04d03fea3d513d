#include "ui/VelmoApp.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <algorithm>
#include <array>
#include <optional>

#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"
#include "platform/linux/DesktopColorScheme.h"
#include "platform/linux/QtScreens.h"
#include "support/StartupTrace.h"
#include "ui/AppRootView.h"
#include "ui/ClipboardHistoryPanelController.h"
#include "ui/MenuBarAccessPanelController.h"
#include "ui/UiTheme.h"

namespace velmo {

// Keeps the main window where the user put it: its place and size are noted whenever it leaves the
// screen and when the program ends, kept in the standard defaults for the next launch, and given back,
// moved wholly onto a screen, when it comes again. (Shown again without a place of its own, the window
// manager puts it somewhere new each time.) Without a stored place, the first show is the window
// manager's to place, clear of the desktop's panels. The place is the client area's: a hidden window's
// frame is not known everywhere, and a place given by the frame's corner would shift the window by the
// frame at each reopen; the frame noted with it keeps the whole window on the screen.
class WindowPlacement : public QObject {
public:
    WindowPlacement(QWidget* window, std::shared_ptr<platform::Defaults> defaults)
        : QObject(window), window_(window), defaults_(std::move(defaults)) {
        window->installEventFilter(this);
        if (defaults_)
            if (const auto stored = defaults_->dictionary(VelmoApp::mainWindowFrameKey))
                place_ = read(*stored);
    }

    // Before the window is shown again.
    void restore() {
        if (window_->isVisible() || !place_) return;
        const QMargins frame = place_->frame;
        QRect client(place_->client, place_->size);
        QScreen* screen = QGuiApplication::screenAt(client.marginsAdded(frame).center());
        if (!screen) screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        // No larger than the screen's work area, and no smaller than the window can be.
        const QSize least = window_->minimumSizeHint().expandedTo(window_->minimumSize());
        client.setSize(client.size()
                           .boundedTo(area.size().shrunkBy(frame))
                           .expandedTo(least)
                           .boundedTo(window_->maximumSize()));
        const QRect outer = client.marginsAdded(frame);
        const QPoint inside(
            std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
            std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        window_->setGeometry(QRect(inside + QPoint(frame.left(), frame.top()), client.size()));
    }

    // Notes where the window is while it is on screen, and keeps the last place for the next launch.
    void store() {
        if (window_->isVisible()) note();
        write();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide) {
            note();
            write();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Place {
        QPoint client;
        QSize size;
        QMargins frame;
    };

    void write() {
        if (!place_ || !defaults_) return;
        platform::PropertyValue value(written(*place_));
        if (defaults_->object(VelmoApp::mainWindowFrameKey) == value) return;
        defaults_->set(VelmoApp::mainWindowFrameKey, std::move(value));
    }

    void note() { place_ = Place{window_->geometry().topLeft(), window_->geometry().size(), frameMargins()}; }

    QMargins frameMargins() const {
        const QRect frame = window_->frameGeometry();
        const QRect client = window_->geometry();
        return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                frame.bottom() - client.bottom()};
    }

    static constexpr std::array<const char*, 8> kFields = {
        "x", "y", "width", "height", "frameLeft", "frameTop", "frameRight", "frameBottom"};

    static platform::PropertyDictionary written(const Place& place) {
        const std::array<int, 8> values = {place.client.x(),    place.client.y(),    place.size.width(),
                                           place.size.height(), place.frame.left(),  place.frame.top(),
                                           place.frame.right(), place.frame.bottom()};
        platform::PropertyDictionary dictionary;
        for (std::size_t i = 0; i < kFields.size(); ++i) dictionary.emplace(kFields[i], values[i]);
        return dictionary;
    }

    // A stored place with every field a whole number, a size and a frame of sensible extent; else none.
    static std::optional<Place> read(const platform::PropertyDictionary& dictionary) {
        std::array<int, 8> values{};
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            const auto found = dictionary.find(kFields[i]);
            const auto* number = found == dictionary.end() ? nullptr : found->second.as<std::int64_t>();
            if (!number || *number < -kLimit || *number > kLimit) return std::nullopt;
            values[i] = static_cast<int>(*number);
        }
        const Place place{
            {values[0], values[1]}, {values[2], values[3]}, {values[4], values[5], values[6], values[7]}};
        const bool frameSensible = std::min({values[4], values[5], values[6], values[7]}) >= 0 &&
                                   std::max({values[4], values[5], values[6], values[7]}) <= kFrameLimit;
        if (place.size.width() <= 0 || place.size.height() <= 0 || !frameSensible) return std::nullopt;
        return place;
    }
    // Far beyond any desktop, small enough for every sum of them.
    static constexpr std::int64_t kLimit = 1 << 20;
    static constexpr int kFrameLimit = 1024;

    QWidget* window_;
    std::shared_ptr<platform::Defaults> defaults_;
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
    support::startupMark("will finish launching");
    // The portal's change signal is followed from the first frame on; its answer comes meanwhile.
    platform::linux_impl::DesktopColorScheme::Later afterFirstFrame;
    if (host_.application)
        afterFirstFrame = [application = host_.application](std::function<void()> task) {
            application->afterFirstFrame(std::move(task));
        };
    colorScheme_ = UiTheme::followDesktopScheme(QDBusConnection::sessionBus(), afterFirstFrame);
    support::startupMark("desktop colour scheme");

    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("main");
    window_->setWindowTitle("Velmo");
    placement_ = new WindowPlacement(window_.get(), host_.defaults->standard());
    rootView_ = new AppRootView(appDelegate_->runtime(), appDelegate_, [this] { openMainWindow(); });
    window_->setCentralWidget(rootView_);
    support::startupMark("first page");

    appDelegate_->applicationDidFinishLaunching();
    support::startupMark("did finish launching");

    if (appDelegate_->suppressesMainWindow) {
        // The window exists but is never put on screen: its content still connects itself.
        rootView_->onAppear();
    } else {
        openMainWindow();
    }
    support::startupMark("window shown");
    releaseLaunchWritesAfterFirstFrame();
    const int status = QApplication::exec();
    // A quit before the first frame still stores what the launch changed.
    releaseLaunchWrites();
    placement_->store();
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
