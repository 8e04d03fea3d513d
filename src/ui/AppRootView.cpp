#include "ui/AppRootView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <map>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/VelmoAppDelegate.h"
#include "ui/MainView.h"
#include "ui/SelfUninstallAssistantView.h"
#include "ui/SetupAssistantView.h"
#include "ui/WindowModalSheet.h"

namespace velmo {

namespace {

// The setup sheet (the parent) closes only through its buttons and Escape: the title bar's close does
// nothing. A quit ends the program without asking the windows (QtApplication::terminate).
class IgnoreWindowClose : public QObject {
public:
    explicit IgnoreWindowClose(QWidget* parent) : QObject(parent) { parent->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Ctrl+Q quits from the main window and from every sheet and alert over it: a shortcut of the window
// itself goes quiet while a window-modal sheet blocks it.
class QuitKey : public QObject {
public:
    QuitKey(QWidget* root, std::function<void()> quit) : QObject(root), root_(root), quit_(std::move(quit)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Q || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        const QWidget* window = root_->window();
        for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            if (widget != window) continue;
            quit_();
            return true;
        }
        return false;
    }

private:
    QWidget* root_;
    std::function<void()> quit_;
};

// Where the user started what runs now: the window that got the press of a key or a button whose
// handling is still going on at this depth of event loops. An action started in a window runs within
// that handling, also while a modal file panel of its own runs a loop of its own; once the panel has
// closed, no window is active until the window manager hands the focus back, so the active window at
// the action's end would not tell where it started. Anything else (the status menu, a global shortcut,
// work that reports later) starts from no input of ours.
class InputOrigin : public QObject {
public:
    explicit InputOrigin(QObject* parent) : QObject(parent) {
        qApp->installEventFilter(this);
        // A loop that waits for more has handled whatever input it had.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                    [this] { origins_.erase(origins_.lower_bound(depth()), origins_.end()); });
    }

    // The window whose input is being handled at this depth, if any.
    QWidget* window() const {
        const auto found = origins_.find(depth());
        return found == origins_.end() ? nullptr : found->second.data();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::TouchBegin:
            case QEvent::TouchEnd:
                if (auto* widget = qobject_cast<QWidget*>(watched)) {
                    // The loops deeper than this one have ended.
                    const int level = depth();
                    origins_.erase(origins_.upper_bound(level), origins_.end());
                    origins_[level] = widget->window();
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static int depth() { return QThread::currentThread()->loopLevel(); }

    std::map<int, QPointer<QWidget>> origins_;
};

}  // namespace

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
            r.cleanUninstallFeature()->viewModel(),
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
    // The keys the status menu shows work in the window too.
    new QuitKey(this, [this] { runtime_->host().application->terminate(); });
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this,
            [this] { mainView_->setSelection(SidebarDestination::settings); });

    // The setup assistant: a dismissal of the sheet is the model's dismiss(); presenting is the model's.
    const auto setup = runtime_->setupAssistant();
    FlagBinding presented{[setup] { return setup->isPresented(); },
                          [setup](bool value) {
                              if (!value) setup->dismiss();
                          }};
    setupSheet_ = new WindowModalSheet(
        this, std::move(presented),
        [setup, runtime = runtime_](SheetDialog* dialog) {
            dialog->setContent("Velmo",
                               new SetupAssistantView(
                                   setup, runtime->settings(), [runtime] { runtime->importSettings(); },
                                   runtime->host().notifications));
            dialog->installEventFilter(new IgnoreWindowClose(dialog));
        },
        this);
    setupConnection_ = setup->objectDidChange.connect([this] { syncSheets(); });
    mainView_->holdAlertsWhile([this] { return setupSheet_->dialog() != nullptr; });

    // The self-uninstall assistant, bound the same way; its model refuses a dismissal while it works.
    const auto uninstall = runtime_->selfUninstallAssistant();
    FlagBinding uninstallPresented{[uninstall] { return uninstall->isPresented(); },
                                   [uninstall](bool value) {
                                       if (!value) uninstall->dismiss();
                                   }};
    uninstallSheet_ = new WindowModalSheet(
        this, std::move(uninstallPresented),
        [uninstall, runtime = runtime_](SheetDialog* dialog) {
            dialog->setContent("Velmo",
                               new SelfUninstallAssistantView(uninstall, runtime->host().notifications));
        },
        this);
    uninstallConnection_ = uninstall->objectDidChange.connect([this] { syncSheets(); });
    mainView_->holdAlertsWhile([this] { return uninstallSheet_->dialog() != nullptr; });
    // Every sheet waits for the window, drawn: a launch that only serves Finder requests shows none, and
    // one opened with the window (from the status menu) comes up once the window's first frame is out.
    const auto windowNotReady = [this] { return !isVisible() || !awaitedSurface_.isNull(); };
    for (WindowModalSheet* sheet : {setupSheet_, uninstallSheet_, mainView_->optimizerSheet(),
                                    mainView_->cleanUninstallSheet(), mainView_->updateSheet()})
        if (sheet) sheet->holdWhile(windowNotReady);
    // Results come up where the user is: over the main window, or over the program's panel in use; a
    // result of a shortcut or the status menu while the user is in another program is a notification.
    // An action started in a window reports there, wherever the focus is when it ends.
    auto* origin = new InputOrigin(this);
    mainView_->showResultLinesWhereTheUserIs([this, origin]() -> QWidget* {
        const auto placeIn = [this](QWidget* where) -> QWidget* {
            // The main window, or a sheet or alert over it.
            for (QWidget* up = where; up; up = up->parentWidget())
                if (up == window())
                    return window()->isVisible() && !window()->isMinimized() ? mainView_ : nullptr;
            return where->isVisible() ? where : nullptr;
        };
        if (QWidget* started = origin->window())
            if (QWidget* place = placeIn(started)) return place;
        QWidget* active = QApplication::activeWindow();
        return active ? placeIn(active) : nullptr;
    });
}

void AppRootView::syncSheets() {
    setupSheet_->sync();
    uninstallSheet_->sync();
    mainView_->syncModalLayer();
}

void AppRootView::onAppear() {
    runtime_->connectMainWindow(openWindow_);
    appDelegate_->rootViewDidAppear();
}

void AppRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    if (!event->spontaneous()) {
        onAppear();
        // Over the window once it is on screen: a sheet built before the window's first frame would
        // hold that frame up.
        QWindow* surface = window()->windowHandle();
        if (surface && !surface->isExposed()) {
            if (awaitedSurface_) awaitedSurface_->removeEventFilter(this);
            awaitedSurface_ = surface;
            surface->installEventFilter(this);
        } else {
            QMetaObject::invokeMethod(
                this, [this] { syncSheets(); }, Qt::QueuedConnection);
        }
    }
}

bool AppRootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == awaitedSurface_ && event->type() == QEvent::Expose) {
        awaitedSurface_->removeEventFilter(this);
        awaitedSurface_ = nullptr;
        QMetaObject::invokeMethod(
            this, [this] { syncSheets(); }, Qt::QueuedConnection);
    }
    // Back from minimised, or the user came back to the window: what waited for it comes up now.
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::WindowActivate))
        QMetaObject::invokeMethod(
            this, [this] { syncSheets(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo
