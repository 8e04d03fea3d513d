/*
 * Presents Qt's screens as the program's displays, with ids of its own and the y axis turned over.
 * Queries read Qt's current state on each call; the only things remembered are the ids, given out
 * the first time a screen is asked about. Changes travel the other way: Qt's signals on the
 * application and on each screen all end in one notification without details, after which
 * listeners are expected to query again. Frame callbacks come from a main-loop timer that each
 * display link owns.
 */
#include "platform/linux/QtScreens.h"

#include "platform/linux/X11Session.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace velmo::platform::linux_impl {

namespace {

bool hasScreens() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Rates below 1, zero included, become 60, so the period computed from the result is never a
// division by zero and never longer than a second.
double refreshRateOf(const QScreen* screen) {
    const double rate = screen->refreshRate();
    return rate >= 1 ? rate : 60;
}

// Frames from a precise main-loop timer; each frame is timed when it runs.
class TimerDisplayLink : public DisplayLink {
public:
    TimerDisplayLink(const std::shared_ptr<MainLoop>& mainLoop, double refreshRate,
                     Screens::FrameHandler onFrame)
        : period_(1.0 / refreshRate), onFrame_(std::make_shared<Screens::FrameHandler>(std::move(onFrame))) {
        const auto interval =
            std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(period_));
        // The timer's task holds only weak references: it keeps neither the loop nor the handler
        // alive, and a tick that finds either gone does nothing.
        timer_ = mainLoop->every(interval, [mainLoop = std::weak_ptr<MainLoop>(mainLoop), period = period_,
                                            handler = std::weak_ptr(onFrame_)] {
            const auto loop = mainLoop.lock();
            // The handler may drop the link; the local reference keeps the handler alive until it returns.
            const auto frameHandler = handler.lock();
            if (!loop || !frameHandler) return;
            // The frame carries its own time and the time one period later; at 50 Hz these are
            // 0.02 s apart.
            const double now =
                std::chrono::duration<double>(loop->continuousNow().time_since_epoch()).count();
            (*frameHandler)(DisplayLinkFrame{now, now + period});
        });
    }
    ~TimerDisplayLink() override { timer_.cancel(); }

    // Stops the ticks for good, as nothing sets valid_ back to true. The handler itself is kept
    // until the link is destroyed, so calling this from inside the handler does not destroy it.
    void invalidate() override {
        timer_.cancel();
        valid_ = false;
    }
    bool isValid() const override { return valid_; }

private:
    double period_;
    std::shared_ptr<Screens::FrameHandler> onFrame_;
    Cancellable timer_;
    bool valid_ = true;
};

}  // namespace

// All connections use context_ as their receiver, so destroying it cuts them and no lambda runs
// with a dead "this". The graphical application must exist before this object: without one nothing
// is connected, and it is not tried again later.
QtScreens::QtScreens(std::shared_ptr<NotificationCenter> notifications, std::shared_ptr<MainLoop> mainLoop)
    : notifications_(std::move(notifications)),
      mainLoop_(std::move(mainLoop)),
      context_(std::make_unique<QObject>()) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        announce();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), [this](QScreen* screen) {
        // Forgotten at once, because a later screen object could be allocated at the same address
        // and would otherwise inherit this id.
        ids_.erase(screen);
        announce();
    });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(), [this] { announce(); });
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

QtScreens::~QtScreens() = default;

void QtScreens::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { announce(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), [this] { announce(); });
    QObject::connect(screen, &QScreen::refreshRateChanged, context_.get(), [this] { announce(); });
}

void QtScreens::announce() {
    notifications_->post({std::string(kScreenParametersDidChangeNotification), {}});
}

// Inserts only when the screen is unknown, and only then moves the counter on. Ids start at 1,
// follow the order in which screens are first asked about, and are not reused. The map is mutable
// because const queries land here too.
DisplayId QtScreens::idOf(QScreen* screen) const {
    auto [it, added] = ids_.try_emplace(screen, nextId_);
    if (added) ++nextId_;
    return it->second;
}

QScreen* QtScreens::screenOf(DisplayId display) const {
    if (!hasScreens()) return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (idOf(screen) == display) return screen;
    return nullptr;
}

// Needs a primary screen to exist; callers that may lack one check for it first.
Screen QtScreens::describe(QScreen* screen) const {
    // The lower edge of the primary screen is the program's y = 0.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const double base = primary.y() + primary.height();
    // With a primary screen 1080 high at y = 0, base is 1080, and a rectangle at Qt's y = 100 with
    // height 200 gets y = 1080 - 300 = 780.
    const auto flip = [base](const QRect& r) {
        return Rect{double(r.x()), base - (r.y() + r.height()), double(r.width()), double(r.height())};
    };
    return Screen{idOf(screen), flip(screen->geometry()), flip(screen->availableGeometry()),
                  refreshRateOf(screen)};
}

// The reverse of the flip in describe: y = 780 with height 200 gives 1080 - 980 = 100. Position
// and size are each rounded on their own. Without a primary screen the base is 0.
QRect QtScreens::toDesktop(const Rect& rect) const {
    const QScreen* primary = hasScreens() ? QGuiApplication::primaryScreen() : nullptr;
    const double base = primary ? primary->geometry().y() + primary->geometry().height() : 0;
    return QRect(static_cast<int>(std::lround(rect.x)),
                 static_cast<int>(std::lround(base - (rect.y + rect.height))),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

std::vector<Screen> QtScreens::screens() const {
    std::vector<Screen> result;
    if (!hasScreens() || !QGuiApplication::primaryScreen()) return result;
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen comes first in the result, and the loop below leaves it out so that it is
    // not listed twice.
    result.push_back(describe(primary));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) result.push_back(describe(screen));
    return result;
}

std::optional<Screen> QtScreens::mainScreen() const {
    if (!hasScreens() || !QGuiApplication::primaryScreen()) return std::nullopt;
    const QWindow* focus = QGuiApplication::focusWindow();
    // The screen holding the program's focused window; the primary one when no window of the
    // program has the focus.
    QScreen* screen = focus && focus->screen() ? focus->screen() : QGuiApplication::primaryScreen();
    return describe(screen);
}

Point QtScreens::pointerLocation() const {
    if (!hasScreens() || !QGuiApplication::primaryScreen()) return {};
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const QPoint pointer = QCursor::pos();
    return Point{double(pointer.x()), double(primary.y() + primary.height() - pointer.y())};
}

// Returns null for a display that is gone. The refresh rate is read once here, so a link keeps its
// period when the screen's rate changes later; a caller that wants the new rate has to make a new
// link.
std::shared_ptr<DisplayLink> QtScreens::makeDisplayLink(DisplayId display, FrameHandler onFrame) {
    QScreen* screen = screenOf(display);
    if (!screen) return nullptr;
    return std::make_shared<TimerDisplayLink>(mainLoop_, refreshRateOf(screen), std::move(onFrame));
}

std::optional<std::uint32_t> QtScreens::activeDisplayCount() const {
    if (!hasScreens()) return std::nullopt;
    return static_cast<std::uint32_t>(QGuiApplication::screens().size());
}

std::optional<std::vector<DisplayId>> QtScreens::activeDisplays(std::uint32_t capacity) const {
    if (!hasScreens()) return std::nullopt;
    std::vector<DisplayId> ids;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Stops at the capacity, so a capacity of 0 gives an empty list, which differs from the
        // empty optional returned without a graphical application.
        if (ids.size() == capacity) break;
        ids.push_back(idOf(screen));
    }
    return ids;
}

bool QtScreens::isSleepAvailableInSession() const { return !isWaylandSession(SessionEnvironment::current()); }

bool QtScreens::canSleep() const { return x11DisplaysCanSleep(); }

bool QtScreens::isBuiltin(DisplayId display) const {
    const QScreen* screen = screenOf(display);
    return screen && isBuiltinConnector(screen->name().toStdString());
}

bool QtScreens::isBuiltinConnector(std::string_view name) {
    // The kernel's connector types of internal panels; X11 and Wayland name outputs after them
    // ("eDP-1", "eDP1", "LVDS-1", "DSI-1").
    constexpr std::array<std::string_view, 4> panels = {"eDP", "LVDS", "DSI", "DPI"};
    // The prefix must be followed by the end, a dash or a digit, so "DSI-1" and "eDP1" match but
    // "DPIx" does not. Case counts. The cast is needed because isdigit is undefined for negative
    // char values.
    return std::any_of(panels.begin(), panels.end(), [&](std::string_view panel) {
        if (!name.starts_with(panel)) return false;
        const std::string_view rest = name.substr(panel.size());
        return rest.empty() || rest.front() == '-' || std::isdigit(static_cast<unsigned char>(rest.front()));
    });
}

}  // namespace velmo::platform::linux_impl
