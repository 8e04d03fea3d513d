#include "ui/QtOverlayWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "ui/CleaningOverlayWindow.h"

namespace velmo {

using platform::OverlayRect;
using platform::OverlayScreen;

namespace {

OverlayRect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

OverlayScreen screenOf(const QScreen* screen) {
    return {screen->name().toStdString(), rectOf(screen->geometry()), rectOf(screen->availableGeometry())};
}

}  // namespace

QtOverlayWindows::QtOverlayWindows() : context_(std::make_unique<QObject>()) {
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context_.get(),
                     [this](QScreen*) { screensChanged(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context_.get(),
                     [this](QScreen*) { screensChanged(); });
}

QtOverlayWindows::~QtOverlayWindows() {
    windows_.clear();
    setCursorHidden(false);
}

void QtOverlayWindows::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { screensChanged(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(),
                     [this] { screensChanged(); });
}

void QtOverlayWindows::screensChanged() {
    // Several signals arrive for one change; the observers hear of it once, after Qt has settled.
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        notifyPending_ = false;
        std::vector<std::uint64_t> ids;
        for (const auto& [id, handler] : *observers_) ids.push_back(id);
        const auto observers = observers_;  // a handler may remove observers, or this facility's owner
        for (const auto id : ids) {
            const auto it = observers->find(id);
            if (it == observers->end()) continue;
            const auto handler = it->second;
            handler();
        }
    });
}

std::vector<OverlayScreen> QtOverlayWindows::screens() const {
    std::vector<OverlayScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) result.push_back(screenOf(screen));
    return result;
}

std::optional<platform::OverlayWindowRef> QtOverlayWindows::open(const OverlayScreen& screen,
                                                                 const OverlayRect& frame,
                                                                 const platform::OverlayContent& content) {
    QScreen* target = nullptr;
    for (QScreen* candidate : QGuiApplication::screens())
        if (screenOf(candidate) == screen) target = candidate;
    if (!target) return std::nullopt;
    auto window = std::make_unique<CleaningOverlayWindow>(target, frame, content);
    window->show();
    window->raise();
    window->update();
    const platform::OverlayWindowRef ref{nextWindow_++};
    windows_[ref.id] = std::move(window);
    return ref;
}

bool QtOverlayWindows::isVisible(platform::OverlayWindowRef window) const {
    const auto* widget = this->widget(window);
    return widget && widget->isVisible();
}

void QtOverlayWindows::close(platform::OverlayWindowRef window) {
    const auto it = windows_.find(window.id);
    if (it == windows_.end()) return;
    it->second->close();
    windows_.erase(it);
}

CleaningOverlayWindow* QtOverlayWindows::widget(platform::OverlayWindowRef window) const {
    const auto it = windows_.find(window.id);
    return it == windows_.end() ? nullptr : it->second.get();
}

void QtOverlayWindows::setCursorHidden(bool hidden) {
    if (hidden == cursorHidden_) return;
    cursorHidden_ = hidden;
    if (hidden)
        QApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QApplication::restoreOverrideCursor();
}

platform::ObserverToken QtOverlayWindows::addScreensObserver(ScreensHandler handler) {
    const std::uint64_t id = nextObserver_++;
    (*observers_)[id] = std::move(handler);
    return platform::ObserverToken{id};
}

void QtOverlayWindows::removeScreensObserver(platform::ObserverToken token) { observers_->erase(token.id); }

}  // namespace velmo
