/*
 * Swallows the session's keyboard and mouse input by grabbing both devices over a private X
 * connection, and hands the events to one handler per tap. createTap opens the connection and
 * takes the grabs, createRunLoopSource makes a socket notifier, and addSourceToMainRunLoop starts
 * reading, so the calls are needed in that order. From then on socket activity leads to drain,
 * which passes each X event to deliver for translation. The maps, flags and held-key sets have no
 * lock, so everything belongs on the main thread. Timers and posted tasks hold weak pointers, so a
 * tap can be invalidated while they are pending.
 */
#include "platform/linux/LinuxEventTaps.h"

#include <QSocketNotifier>
#include <mutex>
#include <set>
#include <utility>

#include "platform/linux/X11Session.h"
#include "platform/linux/X11ConnectionWatch.h"
#include "platform/linux/X11KeyTable.h"

// Xlib last: its macros (None, Bool, KeyPress…) clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmo::platform::linux_impl {

namespace {

// The key code of a key the key table does not know.
constexpr std::int64_t kUnknownKeyCode = -1;

// X numbers the left button 1 and the right one 3; deliver reports the remaining non-wheel
// buttons, such as the middle one, as other.
constexpr unsigned kLeftButton = 1, kRightButton = 3;

// Two codes share each flag, so with 56 and 60 both held, releasing one still leaves shift set. An
// unlisted code gives 0, which changes nothing when flags() ORs it in.
EventFlags modifierFlag(std::uint32_t keyCode) {
    switch (keyCode) {
        case 54:
        case 55:
            return EventFlag::command;
        case 56:
        case 60:
            return EventFlag::shift;
        case 58:
        case 61:
            return EventFlag::option;
        case 59:
        case 62:
            return EventFlag::control;
        default:
            return 0;
    }
}

}  // namespace

// One tap with its own X connection. It has to be owned by a shared_ptr, because drain calls
// shared_from_this and the callbacks take weak_from_this. The states are separate: a tap can be
// installed yet not grabbed, or grabbed yet not running.
struct LinuxEventTaps::Tap : std::enable_shared_from_this<Tap> {
    std::shared_ptr<MainLoop> mainLoop;
    // Owned. Null before the connection opens and again after close(), so the methods also use it
    // to tell whether the tap is closed.
    Display* display = nullptr;
    std::unique_ptr<X11ConnectionWatch> watch;
    Window root = 0;
    EventMask mask = 0;
    // Not owned: it has to stay valid until the tap is closed.
    EventTapHandler* handler = nullptr;
    std::uint64_t source = 0;  // 0 until its run-loop source is made
    bool installed = true;     // until its port is invalidated
    bool lost = false;         // the X connection broke
    // True only while both grabs are believed to be held; isTapEnabled reports it.
    bool grabbed = false;
    bool running = false;  // its source is on the main run loop
    std::unique_ptr<QSocketNotifier> notifier;
    Cancellable grabCheck;
    // How many drain() calls are on the stack. It is a count because a handler that runs a nested
    // event loop can bring drain() in again.
    int draining = 0;
    // What is held down, so that flags, repeats and drags can be told.
    std::set<unsigned> heldKeys;
    // Holds the program's key codes, while heldKeys holds X key codes.
    std::set<std::uint32_t> heldModifiers;
    std::set<unsigned> heldButtons;

    ~Tap() { close(); }

    bool portValid() const { return installed && !lost; }

    // Both grabs or neither.
    bool grab() {
        // Each grab request waits for the server's reply, during which Xlib may find the
        // connection broken and call connectionLost. That is why lost is tested again after each
        // request.
        if (lost) return false;
        const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int pointer =
            keyboard != GrabSuccess || lost
                ? GrabNotViewable
                : XGrabPointer(display, root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                               GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
        // A reply lost with the connection reads as a success.
        if (pointer != GrabSuccess || lost) {
            // The keyboard may have been granted and the pointer refused; without this the
            // keyboard would stay swallowed by a tap that counts as off.
            releaseGrabs();
            return false;
        }
        grabbed = true;
        return true;
    }

    void releaseGrabs() {
        // The local state is reset before the check for a lost connection, so it is cleared even
        // when nothing can be sent to the server.
        grabbed = false;
        grabCheck.cancel();
        // Once the grabs are gone, the releases of held keys go to other clients. Entries left
        // here would make a later first press look like a repeat, or keep a modifier flag set.
        heldKeys.clear();
        heldModifiers.clear();
        heldButtons.clear();
        if (lost || !display) return;
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        // Ungrab requests have no reply and would wait in Xlib's output buffer; the flush gives
        // the input back now.
        XFlush(display);
    }

    // Can be called repeatedly: the first call leaves display null and later ones return at once.
    // It may run inside the handler, that is, within drain().
    void close() {
        if (!display) return;
        // A notice already posted by disabledBySystem checks this flag and stays silent.
        installed = false;
        running = false;
        if (notifier) {
            notifier->setEnabled(false);
            // Not deleted from inside its own signal.
            if (draining > 0)
                notifier.release()->deleteLater();
            else
                notifier.reset();
        }
        releaseGrabs();
        // The watch was made for this display, so it goes before the display is closed.
        watch.reset();
        XCloseDisplay(display);
        // Makes the loop in drain() stop if the handler closed the tap.
        display = nullptr;
    }

    // Reached both from adding the source and from enabling the tap; the check starts once the tap
    // is running and grabbed, whichever came last. Cancelling first keeps it to one timer.
    void startGrabCheck() {
        grabCheck.cancel();
        if (!running || !grabbed) return;
        grabCheck = mainLoop->every(grabCheckInterval, [weak = weak_from_this()] {
            if (const auto tap = weak.lock()) tap->checkGrabs();
        });
    }

    // Grabbing again is how a client learns it still holds its grabs: X gives an active grab back to
    // its owner, and refuses it while another client holds the device.
    void checkGrabs() {
        if (!grabbed || lost || !display) return;
        if (grab()) {
            // The grab's round trip may have pulled input into Xlib's queue.
            drainQueuedLater();
            return;
        }
        if (!lost) disabledBySystem();  // a lost connection has told the handler already
    }

    // The connection broke (from inside an Xlib call): nothing more can be read or grabbed.
    void connectionLost() {
        if (lost) return;
        // Set before disabledBySystem, so that its releaseGrabs makes no Xlib call on the broken
        // connection.
        lost = true;
        grabbed = false;
        grabCheck.cancel();
        if (notifier) notifier->setEnabled(false);
        disabledBySystem();
    }

    // Tells the handler on the main loop, outside every call into this tap.
    void disabledBySystem() {
        releaseGrabs();
        // By the time the task runs the tap may have been invalidated, so installed is tested then
        // and not when posting. A refused grab and a lost connection send the same notice type.
        mainLoop->post([weak = weak_from_this()] {
            const auto tap = weak.lock();
            if (!tap || !tap->installed || !tap->handler) return;
            InputEvent notice;
            notice.type = EventType::tapDisabledByUserInput;
            tap->handler->handleTapEvent(notice.type, notice);
        });
    }

    // Events that Xlib read while waiting for a reply do not wake the socket notifier.
    void drainQueuedLater() {
        // QueuedAlready counts only what Xlib has already read and does no I/O. A key typed while
        // XGrabKeyboard waits, for example, sits in that queue with the socket already empty.
        if (!display || lost || XEventsQueued(display, QueuedAlready) == 0) return;
        mainLoop->post([weak = weak_from_this()] {
            if (const auto tap = weak.lock()) tap->drain();
        });
    }

    void drain() {
        const auto keepAlive = shared_from_this();  // the handler may invalidate the tap
        ++draining;
        // The conditions are tested anew for each event, since the handler may close the tap or
        // remove its source. XPending reads the socket and can itself discover the break, hence
        // the second look at lost.
        while (display && running && !lost && XPending(display) > 0 && !lost) {
            XEvent event;
            XNextEvent(display, &event);
            deliver(event);
        }
        --draining;
    }

    // X reports the modifier state from just before an event, so a press of shift arrives without
    // its own bit. The held set is updated first and gives the flag at once. Caps lock is a
    // toggle, not a held key, so it is taken from the X state.
    EventFlags flags(unsigned state) const {
        EventFlags result = (state & LockMask) ? EventFlag::capsLock : 0;
        for (const auto code : heldModifiers) result |= modifierFlag(code);
        return result;
    }

    void deliver(const XEvent& x) {
        InputEvent event;
        unsigned state = 0;
        Time time = 0;
        switch (x.type) {
            case KeyPress:
            case KeyRelease: {
                const bool press = x.type == KeyPress;
                // Group 0, level 0 gives the unshifted symbol, so a key keeps its code while shift
                // is down.
                const auto keysym = XkbKeycodeToKeysym(display, static_cast<::KeyCode>(x.xkey.keycode), 0, 0);
                const auto code = X11KeyTable::keyCodeFor(keysym);
                if (code && X11KeyTable::isModifier(*code)) {
                    // A held modifier repeats as presses only; it changes no flag.
                    if (press && !heldModifiers.insert(*code).second) return;
                    if (!press) heldModifiers.erase(*code);
                    event.type = EventType::flagsChanged;
                } else {
                    // insert reports false for a key already held, which marks the press as a
                    // repeat. This relies on detectable auto-repeat; with release and press pairs
                    // each repeat would look like a new press.
                    const bool repeat = press && !heldKeys.insert(x.xkey.keycode).second;
                    if (!press) heldKeys.erase(x.xkey.keycode);
                    event.type = press ? EventType::keyDown : EventType::keyUp;
                    event.autorepeat = repeat ? 1 : 0;
                }
                // A key missing from the table is still delivered, with -1 as its code.
                event.keyCode = code ? static_cast<std::int64_t>(*code) : kUnknownKeyCode;
                state = x.xkey.state;
                time = x.xkey.time;
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const bool press = x.type == ButtonPress;
                const unsigned button = x.xbutton.button;
                state = x.xbutton.state;
                time = x.xbutton.time;
                if (button >= 4 && button <= 7) {
                    // The wheel's clicks come as presses of buttons 4 to 7; their releases mean nothing.
                    if (!press) return;
                    // Button 4 gives +1 and 5 gives -1 on axis 1; 6 gives +1 and 7 gives -1 on
                    // axis 2. Wheel buttons do not enter heldButtons, so scrolling cannot turn
                    // motion into a drag.
                    const std::int64_t step = (button == 4 || button == 6) ? 1 : -1;
                    event.type = EventType::scrollWheel;
                    if (button <= 5) {
                        event.lineDeltaAxis1 = step;
                        event.fixedPtDeltaAxis1 = static_cast<double>(step);
                    } else {
                        event.lineDeltaAxis2 = step;
                        event.fixedPtDeltaAxis2 = static_cast<double>(step);
                    }
                    break;
                }
                if (press)
                    heldButtons.insert(button);
                else
                    heldButtons.erase(button);
                if (button == kLeftButton)
                    event.type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (button == kRightButton)
                    event.type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
                else
                    event.type = press ? EventType::otherMouseDown : EventType::otherMouseUp;
                break;
            }
            case MotionNotify:
                state = x.xmotion.state;
                time = x.xmotion.time;
                // With several buttons held the left one wins, then the right: left and right
                // together drag as left.
                if (heldButtons.count(kLeftButton))
                    event.type = EventType::leftMouseDragged;
                else if (heldButtons.count(kRightButton))
                    event.type = EventType::rightMouseDragged;
                else if (!heldButtons.empty())
                    event.type = EventType::otherMouseDragged;
                else
                    event.type = EventType::mouseMoved;
                break;
            default:
                return;
        }
        event.flags = flags(state);
        // X times are in milliseconds and the result is in nanoseconds: 5 becomes 5,000,000. The
        // cast widens the value before the multiplication.
        event.timestamp = static_cast<std::uint64_t>(time) * 1'000'000;
        // Filtering comes last, so the held sets stay right even for types the mask leaves out.
        if ((mask & eventMaskBit(event.type)) == 0 || !handler) return;
        // What the handler lets through cannot be put back into the stream: it is gone either way.
        handler->handleTapEvent(event.type, event);
    }
};

LinuxEventTaps::LinuxEventTaps(std::shared_ptr<MainLoop> mainLoop, std::optional<std::string> displayName)
    : mainLoop_(std::move(mainLoop)), displayName_(std::move(displayName)) {}

LinuxEventTaps::~LinuxEventTaps() {
    // Closed explicitly because a drain() in progress may still hold a reference and delay the
    // destructor.
    for (auto& [id, tap] : taps_) tap->close();
}

EventMask LinuxEventTaps::requiredMask() {
    EventMask mask = 0;
    for (const auto type : {EventType::keyDown, EventType::keyUp, EventType::flagsChanged,
                            EventType::leftMouseDown, EventType::leftMouseUp, EventType::rightMouseDown,
                            EventType::rightMouseUp, EventType::otherMouseDown, EventType::otherMouseUp,
                            EventType::mouseMoved, EventType::leftMouseDragged, EventType::rightMouseDragged,
                            EventType::otherMouseDragged, EventType::scrollWheel})
        mask |= eventMaskBit(type);
    return mask;
}

bool LinuxEventTaps::isAvailableInSession(EventTapUse use) const {
    if (use != EventTapUse::blockInput) return false;
    // The session does not change under a running program: asked once.
    if (!blockingAvailable_) blockingAvailable_ = isX11Session(SessionEnvironment::current(), displayName_);
    return *blockingAvailable_;
}

std::optional<EventTapRef> LinuxEventTaps::createTap(EventTapLocation location, EventTapPlacement placement,
                                                     EventTapOptions options, EventMask mask,
                                                     EventTapHandler* handler) {
    // The mask may hold more than the required types, but not fewer.
    if (location != EventTapLocation::session || placement != EventTapPlacement::headInsert ||
        options != EventTapOptions::defaultTap || (mask & requiredMask()) != requiredMask() || !handler)
        return std::nullopt;
    // An X server may still answer under Wayland, but a grab there would not cover native Wayland
    // windows.
    if (isWaylandSession(SessionEnvironment::current())) return std::nullopt;

    auto tap = std::make_shared<Tap>();
    tap->mainLoop = mainLoop_;
    tap->mask = mask;
    tap->handler = handler;
    tap->display = XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr);
    if (!tap->display) return std::nullopt;
    // Xlib would otherwise end the whole program when the connection breaks.
    tap->watch = std::make_unique<X11ConnectionWatch>(tap->display, [t = tap.get()] { t->connectionLost(); });
    tap->root = DefaultRootWindow(tap->display);
    // A held key then repeats as presses only.
    XkbSetDetectableAutoRepeat(tap->display, True, nullptr);
    if (!tap->grab()) return std::nullopt;  // the tap closes its connection as it goes

    // Tap and source ids come from the same counter, which starts at 1, so 0 can mean no source.
    const EventTapRef ref{next_++};
    taps_[ref.id] = std::move(tap);
    return ref;
}

// A tap gets one source in its life; a second request is refused.
std::optional<RunLoopSourceRef> LinuxEventTaps::createRunLoopSource(EventTapRef ref) {
    const auto tap = find(ref);
    if (!tap || !tap->portValid() || tap->source != 0) return std::nullopt;
    tap->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(tap->display), QSocketNotifier::Read);
    // A notifier starts enabled, but nothing may be read until the source is on the run loop.
    tap->notifier->setEnabled(false);
    QObject::connect(tap->notifier.get(), &QSocketNotifier::activated, [weak = std::weak_ptr<Tap>(tap)] {
        if (const auto t = weak.lock()) t->drain();
    });
    tap->source = next_++;
    return RunLoopSourceRef{tap->source};
}

void LinuxEventTaps::addSourceToMainRunLoop(RunLoopSourceRef source) {
    const auto tap = findBySource(source);
    if (!tap || !tap->portValid() || tap->running) return;
    tap->running = true;
    tap->notifier->setEnabled(true);
    tap->startGrabCheck();
    // Input has been grabbed since createTap, so some may already be waiting in Xlib's queue.
    tap->drainQueuedLater();
}

// The port stays valid, but the tap is now disabled. Adding the source again does not take the
// grabs back; setTapEnabled does.
void LinuxEventTaps::removeSourceFromMainRunLoop(RunLoopSourceRef source) {
    const auto tap = findBySource(source);
    if (!tap || !tap->running) return;
    tap->running = false;
    if (tap->notifier) tap->notifier->setEnabled(false);
    // Input no longer read must not stay swallowed.
    tap->releaseGrabs();
}

void LinuxEventTaps::setTapEnabled(EventTapRef ref, bool enabled) {
    const auto tap = find(ref);
    if (!tap || !tap->portValid() || tap->grabbed == enabled) return;
    if (!enabled) {
        tap->releaseGrabs();
        return;
    }
    // A refused grab is not reported here; callers learn of it through isTapEnabled.
    if (tap->grab()) {
        tap->startGrabCheck();
        tap->drainQueuedLater();
    }
}

bool LinuxEventTaps::isTapEnabled(EventTapRef ref) const {
    const auto tap = find(ref);
    return tap && tap->portValid() && tap->grabbed;
}

bool LinuxEventTaps::isPortValid(EventTapRef ref) const {
    const auto tap = find(ref);
    return tap && tap->portValid();
}

void LinuxEventTaps::invalidatePort(EventTapRef ref) {
    const auto it = taps_.find(ref.id);
    if (it == taps_.end()) return;
    const auto tap = it->second;
    // Removed from the map first, so lookups fail from here on, while the local reference keeps
    // the tap alive through close().
    taps_.erase(it);
    tap->close();
}

int LinuxEventTaps::connectionSocket(EventTapRef ref) const {
    const auto tap = find(ref);
    return tap && tap->display && !tap->lost ? ConnectionNumber(tap->display) : -1;
}

std::shared_ptr<LinuxEventTaps::Tap> LinuxEventTaps::find(EventTapRef ref) const {
    const auto it = taps_.find(ref.id);
    return it == taps_.end() ? nullptr : it->second;
}

std::shared_ptr<LinuxEventTaps::Tap> LinuxEventTaps::findBySource(RunLoopSourceRef source) const {
    // Taps without a source carry 0, so an id of 0 would otherwise match the first of them.
    if (source.id == 0) return nullptr;
    for (const auto& [id, tap] : taps_)
        if (tap->source == source.id) return tap;
    return nullptr;
}

}  // namespace velmo::platform::linux_impl
