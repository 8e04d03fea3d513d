#include "platform/linux/X11ClipboardOwnerWatch.h"

#include <QSocketNotifier>
#include <mutex>
#include <thread>

#include "platform/linux/X11ConnectionWatch.h"

// Xlib last: its macros (None, Bool…) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace velmo::platform::linux_impl {

namespace {

// A connection that reports each new owner of the clipboard.
struct OwnerConnection {
    Display* display = nullptr;
    std::unique_ptr<X11ConnectionWatch> watch;
    Atom clipboard = 0;
    int eventBase = 0;
    bool hasFixes = false;

    static OwnerConnection open(const char* displayName) {
        OwnerConnection made;
        made.display = XOpenDisplay(displayName);
        if (!made.display) return made;
        made.watch = std::make_unique<X11ConnectionWatch>(made.display, nullptr);
        int errorBase = 0;
        made.hasFixes = XFixesQueryExtension(made.display, &made.eventBase, &errorBase);
        if (!made.hasFixes) return made;
        made.clipboard = XInternAtom(made.display, "CLIPBOARD", False);
        // Only a new owner is news: a copy. An owner that goes away leaves nothing new to record.
        XFixesSelectSelectionInput(made.display, DefaultRootWindow(made.display), made.clipboard,
                                   XFixesSetSelectionOwnerNotifyMask);
        XFlush(made.display);
        return made;
    }
    void close() {
        if (!display) return;
        watch.reset();
        XCloseDisplay(display);
        display = nullptr;
    }
};

// The connection opened ahead for $DISPLAY: made on its thread, then handed to the first watch on it.
class AheadConnection {
public:
    ~AheadConnection() {
        std::optional<OwnerConnection> left = take();
        if (left) left->close();
    }
    void start() {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        thread_ = std::thread([this] { made_ = OwnerConnection::open(nullptr); });
    }
    std::optional<OwnerConnection> take() {
        std::lock_guard lock(mutex_);
        if (!started_ || taken_) return std::nullopt;
        if (thread_.joinable()) thread_.join();
        taken_ = true;
        return std::move(made_);
    }

private:
    std::mutex mutex_;
    std::thread thread_;
    bool started_ = false;
    bool taken_ = false;
    OwnerConnection made_;  // written by the thread, read once it has ended
};

AheadConnection& ahead() {
    static AheadConnection connection;
    return connection;
}

}  // namespace

struct X11ClipboardOwnerWatch::Impl {
    Changed changed;
    Display* display = nullptr;
    Atom clipboard = 0;
    int eventBase = 0;
    bool hasFixes = false;
    std::unique_ptr<X11ConnectionWatch> watch;
    std::unique_ptr<QSocketNotifier> notifier;

    bool usable() const { return display && hasFixes && !watch->isLost(); }

    void drain() {
        while (usable() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XFixesSelectionNotify) continue;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection != clipboard) continue;
            changed(notify.owner);
        }
        // A lost connection reads as always readable: stop listening to it.
        if (!usable() && notifier) notifier->setEnabled(false);
    }

    // Events that Xlib read while waiting for a reply do not wake the socket notifier.
    void drainQueuedLater() {
        if (!usable() || XEventsQueued(display, QueuedAlready) == 0) return;
        QMetaObject::invokeMethod(
            notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
    }
};

void X11ClipboardOwnerWatch::connectAhead() { ahead().start(); }

X11ClipboardOwnerWatch::X11ClipboardOwnerWatch(Changed changed, std::optional<std::string> displayName)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    std::optional<OwnerConnection> opened;
    if (!displayName) opened = ahead().take();
    if (!opened) opened = OwnerConnection::open(displayName ? displayName->c_str() : nullptr);
    impl_->display = opened->display;
    impl_->watch = std::move(opened->watch);
    impl_->clipboard = opened->clipboard;
    impl_->eventBase = opened->eventBase;
    impl_->hasFixes = opened->hasFixes;
    if (!impl_->display || !impl_->hasFixes) return;
    impl_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(impl_->display), QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [impl = impl_.get()] { impl->drain(); });
    // What the server announced while the connection was being set up, already read by Xlib.
    impl_->drainQueuedLater();
}

X11ClipboardOwnerWatch::~X11ClipboardOwnerWatch() {
    if (!impl_->display) return;
    impl_->notifier.reset();
    impl_->watch.reset();
    XCloseDisplay(impl_->display);
}

bool X11ClipboardOwnerWatch::isAvailable() const { return impl_->usable(); }

unsigned long X11ClipboardOwnerWatch::currentOwner() const {
    if (!impl_->usable()) return 0;
    const Window owner = XGetSelectionOwner(impl_->display, impl_->clipboard);
    impl_->drainQueuedLater();
    return owner;
}

}  // namespace velmo::platform::linux_impl
