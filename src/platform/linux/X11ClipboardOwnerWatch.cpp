#include "platform/linux/X11ClipboardOwnerWatch.h"

#include <QSocketNotifier>

#include "platform/linux/X11ConnectionWatch.h"

// Xlib last: its macros (None, Bool…) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace velmo::platform::linux_impl {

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

X11ClipboardOwnerWatch::X11ClipboardOwnerWatch(Changed changed, std::optional<std::string> displayName)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    impl_->display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!impl_->display) return;
    Display* display = impl_->display;
    impl_->watch = std::make_unique<X11ConnectionWatch>(display, nullptr);
    int errorBase = 0;
    impl_->hasFixes = XFixesQueryExtension(display, &impl_->eventBase, &errorBase);
    if (!impl_->hasFixes) return;
    impl_->clipboard = XInternAtom(display, "CLIPBOARD", False);
    // Only a new owner is news: a copy. An owner that goes away leaves nothing new to record.
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), impl_->clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    XFlush(display);
    impl_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [impl = impl_.get()] { impl->drain(); });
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
