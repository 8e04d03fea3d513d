#include "platform/linux/X11HotKeys.h"

#include "platform/linux/X11ConnectionWatch.h"

#include <QSocketNotifier>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/X11KeyTable.h"

// Xlib last: its macros (None, Bool, KeyPress…) clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmo::platform::linux_impl {

namespace {

constexpr std::uint32_t kCommand = 1, kOption = 2, kControl = 4, kShift = 8;

// Xlib reports protocol errors through one process-wide handler. It is installed only around this
// connection's own requests, which are followed by XSync so that their errors arrive inside.
int gTrappedError = 0;
int trapError(Display*, XErrorEvent* event) {
    gTrappedError = event->error_code;
    return 0;
}

template <class F>
int withErrorTrap(Display* display, F&& requests) {
    XSync(display, False);
    gTrappedError = 0;
    auto* previous = XSetErrorHandler(trapError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return gTrappedError;
}

unsigned modifierMaskOf(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1u << modifier;
                break;
            }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

struct X11HotKeys::Impl {
    struct Grab {
        HandlerRef handler;
        std::uint32_t identifier;
        KeyCode keycode;
        unsigned modifiers;
    };
    using Handlers = std::map<HandlerRef, PressHandler>;

    std::shared_ptr<MainLoop> mainLoop;
    Display* display = nullptr;
    Window root = 0;
    std::unique_ptr<X11ConnectionWatch> watch;
    std::unique_ptr<QSocketNotifier> notifier;
    unsigned superMask = Mod4Mask, altMask = Mod1Mask, numLockMask = 0;
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
    std::map<HotKeyRef, Grab> grabs;
    // Keys whose press was delivered and whose release has not come: held keys repeat.
    std::set<KeyCode> held;
    std::uint64_t next = 1;

    // The connection is opened at the first use: a launch without global shortcuts never needs it.
    std::optional<std::string> displayName;
    bool opened = false;
    void open();

    // Open and not lost: Xlib fails every call on a lost connection, so none is made.
    bool usable() {
        open();
        return display && !watch->isLost();
    }
    // Whether it is or would be usable, without opening it for the question.
    bool available() {
        if (!opened)
            return isX11Session(displayName ? SessionEnvironment{} : SessionEnvironment::current(),
                                displayName);
        return usable();
    }

    unsigned relevantModifiers() const { return ShiftMask | ControlMask | altMask | superMask; }

    std::vector<unsigned> lockVariants() const {
        std::vector<unsigned> variants = {0, LockMask};
        if (numLockMask != 0) {
            variants.push_back(numLockMask);
            variants.push_back(numLockMask | LockMask);
        }
        return variants;
    }

    void ungrab(KeyCode keycode, unsigned modifiers) {
        if (!usable()) return;
        withErrorTrap(display, [&] {
            for (unsigned variant : lockVariants()) XUngrabKey(display, keycode, modifiers | variant, root);
        });
    }

    void drain() {
        while (usable() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyRelease) {
                held.erase(static_cast<KeyCode>(event.xkey.keycode));
            } else if (event.type == KeyPress) {
                const auto keycode = static_cast<KeyCode>(event.xkey.keycode);
                const unsigned modifiers = event.xkey.state & relevantModifiers();
                for (const auto& [ref, grab] : grabs) {
                    if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
                    if (!held.insert(keycode).second) break;  // an auto-repeat of a held key
                    deliver(grab.handler, grab.identifier);
                    break;
                }
            }
        }
        // A lost connection reads as always readable: stop listening to it.
        if (!usable() && notifier) notifier->setEnabled(false);
    }

    void deliver(HandlerRef handler, std::uint32_t identifier) {
        mainLoop->post([weak = std::weak_ptr<Handlers>(handlers), handler, identifier] {
            auto all = weak.lock();
            if (!all) return;
            const auto it = all->find(handler);
            if (it == all->end()) return;
            auto call = it->second;  // the handler may remove itself
            call(identifier);
        });
    }

    // Events that Xlib read while waiting for a reply do not wake the socket notifier.
    void drainQueuedLater() {
        if (!usable() || XEventsQueued(display, QueuedAlready) == 0) return;
        // Tied to the notifier, so it is dropped once the facility is gone.
        QMetaObject::invokeMethod(
            notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
    }
};

X11HotKeys::X11HotKeys(std::shared_ptr<MainLoop> mainLoop, std::optional<std::string> displayName,
                       const SessionEnvironment& session)
    : impl_(std::make_unique<Impl>()) {
    impl_->mainLoop = std::move(mainLoop);
    impl_->displayName = std::move(displayName);
    // Under Wayland nothing is ever opened.
    impl_->opened = isWaylandSession(session);
}

void X11HotKeys::Impl::open() {
    if (std::exchange(opened, true)) return;
    display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return;
    watch = std::make_unique<X11ConnectionWatch>(display, nullptr);
    root = DefaultRootWindow(display);
    if (unsigned m = modifierMaskOf(display, XK_Super_L)) superMask = m;
    if (unsigned m = modifierMaskOf(display, XK_Alt_L)) altMask = m;
    numLockMask = modifierMaskOf(display, XK_Num_Lock);
    // A held combination then repeats as presses only, which are dropped until its release.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

X11HotKeys::~X11HotKeys() {
    if (!impl_->display) return;
    impl_->notifier.reset();
    for (const auto& [ref, grab] : impl_->grabs) impl_->ungrab(grab.keycode, grab.modifiers);
    impl_->watch.reset();
    XCloseDisplay(impl_->display);
}

bool X11HotKeys::isAvailable() const { return impl_->available(); }

unsigned long X11HotKeys::keysymFor(std::uint32_t keyCode) { return X11KeyTable::keysymFor(keyCode); }

std::optional<HotKeys::HandlerRef> X11HotKeys::installHandler(PressHandler handler) {
    if (!impl_->available()) return std::nullopt;
    const HandlerRef ref = impl_->next++;
    (*impl_->handlers)[ref] = std::move(handler);
    return ref;
}

void X11HotKeys::removeHandler(HandlerRef handler) { impl_->handlers->erase(handler); }

void X11HotKeys::registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                                const std::string&, RegistrationCompletion completion) {
    // X has no place that lists the grabs, so the description goes nowhere.
    const auto ref = grabCombination(handler, combination, identifier);
    if (completion) completion(ref);
}

std::optional<HotKeys::HotKeyRef> X11HotKeys::grabCombination(HandlerRef handler, HotKeyCombination combination,
                                                   std::uint32_t identifier) {
    auto& d = *impl_;
    if (!d.usable() || !d.handlers->count(handler)) return std::nullopt;
    // An unknown modifier bit would otherwise drop out and grab the bare key.
    if ((combination.modifiers & ~(kCommand | kOption | kControl | kShift)) != 0) return std::nullopt;
    const KeySym keysym = keysymFor(combination.keyCode);
    if (keysym == 0) return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(d.display, keysym);
    if (keycode == 0) return std::nullopt;
    unsigned modifiers = 0;
    if (combination.modifiers & kCommand) modifiers |= d.superMask;
    if (combination.modifiers & kOption) modifiers |= d.altMask;
    if (combination.modifiers & kControl) modifiers |= ControlMask;
    if (combination.modifiers & kShift) modifiers |= ShiftMask;
    // X would let this connection grab its own combination twice without complaint.
    for (const auto& [ref, grab] : d.grabs)
        if (grab.keycode == keycode && grab.modifiers == modifiers) return std::nullopt;

    const int error = withErrorTrap(d.display, [&] {
        for (unsigned variant : d.lockVariants())
            XGrabKey(d.display, keycode, modifiers | variant, d.root, False, GrabModeAsync, GrabModeAsync);
    });
    if (error != 0 || !d.usable()) {
        // Another client holds the combination (BadAccess): release the variants that were had.
        d.ungrab(keycode, modifiers);
        d.drainQueuedLater();
        return std::nullopt;
    }
    const HotKeyRef ref = d.next++;
    d.grabs[ref] = {handler, identifier, keycode, modifiers};
    d.drainQueuedLater();
    return ref;
}

void X11HotKeys::unregisterHotKey(HotKeyRef hotKey) {
    auto& d = *impl_;
    const auto it = d.grabs.find(hotKey);
    if (it == d.grabs.end()) return;
    const Impl::Grab grab = it->second;
    d.grabs.erase(it);
    d.ungrab(grab.keycode, grab.modifiers);
    d.drainQueuedLater();
}

}  // namespace velmo::platform::linux_impl
