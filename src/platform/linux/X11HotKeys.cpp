#include "platform/linux/X11HotKeys.h"

#include "platform/linux/X11ConnectionWatch.h"

#include <QSocketNotifier>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress…) clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmo::platform::linux_impl {

namespace {

// The program's virtual key codes (those of the key-name table) and the X keysym of the same key.
// Help sits where a PC keyboard has Insert; keypad Clear where it has Num Lock, which is never
// grabbed, so Clear maps to the Clear keysym and is refused where no key produces it.
// clang-format off
constexpr std::array<std::pair<std::uint32_t, unsigned long>, 94> kKeysyms = {{
    {0, XK_a},           {1, XK_s},           {2, XK_d},          {3, XK_f},          {4, XK_h},
    {5, XK_g},           {6, XK_z},           {7, XK_x},          {8, XK_c},          {9, XK_v},
    {11, XK_b},          {12, XK_q},          {13, XK_w},         {14, XK_e},         {15, XK_r},
    {16, XK_y},          {17, XK_t},          {18, XK_1},         {19, XK_2},         {20, XK_3},
    {21, XK_4},          {22, XK_6},          {23, XK_5},         {24, XK_equal},     {25, XK_9},
    {26, XK_7},          {27, XK_minus},      {28, XK_8},         {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},          {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},       {35, XK_p},
    {37, XK_l},          {38, XK_j},          {39, XK_apostrophe}, {40, XK_k},        {41, XK_semicolon},
    {42, XK_backslash},  {43, XK_comma},      {44, XK_slash},     {45, XK_n},         {46, XK_m},
    {47, XK_period},     {49, XK_space},      {50, XK_grave},     {51, XK_BackSpace}, {53, XK_Escape},
    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},   {71, XK_Clear},     {75, XK_KP_Divide},
    {76, XK_KP_Enter},   {78, XK_KP_Subtract}, {81, XK_KP_Equal}, {82, XK_KP_0},      {83, XK_KP_1},
    {84, XK_KP_2},       {85, XK_KP_3},       {86, XK_KP_4},      {87, XK_KP_5},      {88, XK_KP_6},
    {89, XK_KP_7},       {91, XK_KP_8},       {92, XK_KP_9},
    {96, XK_F5},         {97, XK_F6},         {98, XK_F7},        {99, XK_F3},        {100, XK_F8},
    {101, XK_F9},        {103, XK_F11},       {105, XK_F13},      {106, XK_F16},      {107, XK_F14},
    {109, XK_F10},       {111, XK_F12},       {113, XK_F15},      {118, XK_F4},       {120, XK_F2},
    {122, XK_F1},
    {114, XK_Insert},    {115, XK_Home},      {116, XK_Prior},    {117, XK_Delete},   {119, XK_End},
    {121, XK_Next},      {123, XK_Left},      {124, XK_Right},    {125, XK_Down},     {126, XK_Up},
}};
// clang-format on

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

    // Open and not lost: Xlib fails every call on a lost connection, so none is made.
    bool usable() const { return display && !watch->isLost(); }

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
    if (isWaylandSession(session)) return;
    impl_->display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!impl_->display) return;
    Display* display = impl_->display;
    impl_->watch = std::make_unique<X11ConnectionWatch>(display, nullptr);
    impl_->root = DefaultRootWindow(display);
    if (unsigned m = modifierMaskOf(display, XK_Super_L)) impl_->superMask = m;
    if (unsigned m = modifierMaskOf(display, XK_Alt_L)) impl_->altMask = m;
    impl_->numLockMask = modifierMaskOf(display, XK_Num_Lock);
    // A held combination then repeats as presses only, which are dropped until its release.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    impl_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated,
                     [impl = impl_.get()] { impl->drain(); });
}

X11HotKeys::~X11HotKeys() {
    if (!impl_->display) return;
    impl_->notifier.reset();
    for (const auto& [ref, grab] : impl_->grabs) impl_->ungrab(grab.keycode, grab.modifiers);
    impl_->watch.reset();
    XCloseDisplay(impl_->display);
}

bool X11HotKeys::isAvailable() const { return impl_->usable(); }

unsigned long X11HotKeys::keysymFor(std::uint32_t keyCode) {
    for (const auto& [code, keysym] : kKeysyms)
        if (code == keyCode) return keysym;
    return 0;
}

std::optional<HotKeys::HandlerRef> X11HotKeys::installHandler(PressHandler handler) {
    if (!impl_->usable()) return std::nullopt;
    const HandlerRef ref = impl_->next++;
    (*impl_->handlers)[ref] = std::move(handler);
    return ref;
}

void X11HotKeys::removeHandler(HandlerRef handler) { impl_->handlers->erase(handler); }

std::optional<HotKeys::HotKeyRef> X11HotKeys::registerHotKey(HandlerRef handler,
                                                             HotKeyCombination combination,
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
