#include "platform/linux/X11WindowBackend.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "platform/linux/X11ConnectionWatch.h"

// Xlib last: its macros (None, Bool, Status…) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace velmo::platform::linux_impl {

namespace {

// How long the window manager gets to take a change up before the call returns anyway.
constexpr auto kAnswerLimit = std::chrono::milliseconds(500);

// The root's window lists are any client's to rewrite: only their first entries are looked at, so that
// a list of thousands cannot hold the caller (every window costs the X server a question or more). A
// desktop manages far fewer windows than this.
constexpr long kClientLimit = 512;

// A process identifier a window may name but that is never acted on: 1 and 2 are what a sandbox's own
// processes call themselves (and init's and the kernel's here).
constexpr unsigned long kLowestOwnProcess = 3;

// Requests about windows that went away fail; the caller sees that in the results, so the errors of
// these connections are dropped. Xlib has one error handler for the whole process, and these
// connections are also used off the main thread (the running applications are read by background
// scans), so the handler is installed once, for good, and passes every other connection's errors on
// to the handler that was there before.
std::once_flag gErrorHandlerInstalled;
XErrorHandler gPreviousErrorHandler = nullptr;
std::mutex gConnectionsMutex;
std::set<Display*> gConnections;

int handleError(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(gConnectionsMutex);
        if (gConnections.contains(display)) return 0;
    }
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
}

// EWMH: _NET_MOVERESIZE_WINDOW with x and y given, from a pager-like tool.
constexpr long kNorthWestGravity = 1;
constexpr long kMoveXAndY = (1L << 8) | (1L << 9);
constexpr long kPagerSource = 2;
constexpr long kSourcePager = kPagerSource << 12;

const char* const kAtomNames[] = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_SUPPORTED",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_CLOSE",
    "_NET_WM_ACTION_MOVE",
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_CLOSE_WINDOW",
};

enum AtomIndex {
    supportingCheck,
    supported,
    clientList,
    clientListStacking,
    activeWindow,
    wmPid,
    windowType,
    typeNormal,
    typeDialog,
    typeDock,
    typeDesktop,
    typeUtility,
    typeToolbar,
    typeMenu,
    typeSplash,
    typeDropdownMenu,
    typePopupMenu,
    typeTooltip,
    typeNotification,
    typeCombo,
    typeDnd,
    wmState,
    stateHidden,
    stateSkipTaskbar,
    frameExtents,
    allowedActions,
    actionClose,
    actionMove,
    actionMinimize,
    moveResizeWindow,
    closeWindow,
    atomCount,
};

static_assert(sizeof(kAtomNames) / sizeof(kAtomNames[0]) == atomCount);

// The window classes of the file managers that stand for Finder, compared without case: GNOME Files,
// Thunar, Dolphin, PCManFM (and its Qt port), Nemo and Caja.
constexpr std::string_view kFileManagerClasses[] = {
    "org.gnome.Nautilus", "nautilus", "thunar", "dolphin", "pcmanfm", "pcmanfm-qt", "nemo", "caja"};

bool isFileManagerClass(std::string_view name) {
    return std::any_of(std::begin(kFileManagerClasses), std::end(kFileManagerClasses),
                       [name](std::string_view known) {
                           return known.size() == name.size() &&
                                  std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                                      return std::tolower(static_cast<unsigned char>(a)) ==
                                             std::tolower(static_cast<unsigned char>(b));
                                  });
                       });
}

}  // namespace

struct X11WindowBackend::Connection {
    Display* display = nullptr;
    std::unique_ptr<X11ConnectionWatch> watch;
    Window root = 0;
    Atom atoms[atomCount] = {};
    bool hasResource = false;  // X-Resource 1.2: the process behind a client

    ~Connection() {
        watch.reset();  // just before closing, as the watch asks
        XCloseDisplay(display);
        std::lock_guard lock(gConnectionsMutex);
        gConnections.erase(display);
    }

    bool lost() const { return watch->isLost(); }

    // The 32-bit items of a property of that type, the first `limit` of them; nothing when the window has
    // no such property.
    std::optional<std::vector<unsigned long>> property(Window window, AtomIndex name, Atom type,
                                                       long limit = 65536) const {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::vector<unsigned long>> items;
        if (XGetWindowProperty(display, window, atoms[name], 0, limit, False, type, &actualType, &format,
                               &count, &after, &data) == Success &&
            actualType == type && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib's format-32 layout
            items.emplace(values, values + count);
        }
        if (data) XFree(data);
        return items;
    }

    std::vector<unsigned long> items(Window window, AtomIndex name, Atom type, long limit = 65536) const {
        return property(window, name, type, limit).value_or(std::vector<unsigned long>{});
    }

    bool has(const std::vector<unsigned long>& list, AtomIndex atom) const {
        return std::find(list.begin(), list.end(), atoms[atom]) != list.end();
    }

    // An EWMH window manager runs: the root names a window that names itself again.
    bool managed() const {
        const auto check = items(root, supportingCheck, XA_WINDOW);
        if (check.size() != 1 || check.front() == 0) return false;
        const auto again = items(check.front(), supportingCheck, XA_WINDOW);
        return again.size() == 1 && again.front() == check.front();
    }

    // The first kClientLimit windows of a root list, each once, in its order.
    std::vector<Window> rootList(AtomIndex name) const {
        std::vector<Window> windows;
        std::set<Window> seen;
        for (const unsigned long window : items(root, name, XA_WINDOW, kClientLimit))
            if (window != 0 && seen.insert(window).second) windows.push_back(window);
        return windows;
    }

    // The managed windows (_NET_CLIENT_LIST).
    std::vector<Window> clients() const { return rootList(clientList); }

    bool isClient(Window window) const {
        const auto list = clients();
        return std::find(list.begin(), list.end(), window) != list.end();
    }

    // The process behind each X client, as the server knows it from the client's connection
    // (X-Resource): two questions answer it for every window. A window's XID lies in the range the
    // server gave its client, so the window's client is found from the XID alone.
    struct Owners {
        bool fromServer = false;
        XID idMask = 0;                // the bits that number a resource within its client's range
        std::map<XID, int> processes;  // by the client's resource base
    };

    Owners owners() const {
        Owners found;
        if (!hasResource) return found;
        int clientCount = 0;
        XResClient* clients = nullptr;
        if (!XResQueryClients(display, &clientCount, &clients)) return found;
        if (clientCount > 0) found.idMask = clients[0].resource_mask;
        if (clients) XFree(clients);
        XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};  // client 0: all of them
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (found.idMask == 0 || XResQueryClientIds(display, 1, &every, &count, &values) != Success)
            return found;
        found.fromServer = true;
        for (long i = 0; i < count; ++i) {
            const pid_t pid = XResGetClientPid(&values[i]);
            if (pid > 0)
                found.processes.emplace(values[i].spec.client & ~found.idMask, static_cast<int>(pid));
        }
        XResClientIdsDestroy(count, values);
        return found;
    }

    // The window's process: the one the X server names as its client's. Only where the server cannot
    // tell (no X-Resource, a client that did not connect through a local socket) is it what the window
    // says of itself (_NET_WM_PID). Numbers a sandbox gives its own processes are never taken.
    std::optional<int> processOf(Window window, const Owners& owners) const {
        unsigned long pid = 0;
        const auto found = owners.processes.find(window & ~owners.idMask);
        if (owners.fromServer && found != owners.processes.end())
            pid = static_cast<unsigned long>(found->second);
        else if (const auto named = items(window, wmPid, XA_CARDINAL); !named.empty())
            pid = named.front();
        if (pid < kLowestOwnProcess || pid > 0x7fffffff) return std::nullopt;
        return static_cast<int>(pid);
    }

    WindowKind kindOf(Window window, bool* dockOrDesktop = nullptr) const {
        if (dockOrDesktop) *dockOrDesktop = false;
        // The first type the window names that is known; none known: a normal window.
        for (const unsigned long type : items(window, windowType, XA_ATOM)) {
            if (type == atoms[typeNormal]) return WindowKind::normal;
            if (type == atoms[typeDialog]) return WindowKind::dialog;
            for (int other = typeDock; other <= typeDnd; ++other) {
                if (type != atoms[other]) continue;
                if (dockOrDesktop) *dockOrDesktop = other == typeDock || other == typeDesktop;
                return WindowKind::other;
            }
        }
        return WindowKind::normal;
    }

    bool isHidden(Window window) const { return has(items(window, wmState, XA_ATOM), stateHidden); }

    // Whether the window manager understands the request: it lists it in _NET_SUPPORTED. One that does
    // not would leave the request unanswered.
    bool supports(AtomIndex request) const { return has(items(root, supported, XA_ATOM), request); }

    // Whether the window manager allows the action: listed, or no list at all.
    bool allows(Window window, AtomIndex action) const {
        const auto list = property(window, allowedActions, XA_ATOM);
        return !list || has(*list, action);
    }

    // WM_CLASS: the instance or the class names a file manager.
    bool isFileManager(Window window) const {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(display, window, &hint)) return false;
        const bool found = (hint.res_class && isFileManagerClass(hint.res_class)) ||
                           (hint.res_name && isFileManagerClass(hint.res_name));
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return found;
    }

    std::optional<Frame> frameOf(Window window) const {
        Window child = 0, rootOfWindow = 0;
        int x = 0, y = 0, relativeX = 0, relativeY = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, window, &rootOfWindow, &relativeX, &relativeY, &width, &height, &border,
                          &depth))
            return std::nullopt;
        if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
        auto extents = items(window, frameExtents, XA_CARDINAL);  // left, right, top, bottom
        extents.resize(4, 0);
        const auto l = static_cast<long>(extents[0]), r = static_cast<long>(extents[1]),
                   t = static_cast<long>(extents[2]), b = static_cast<long>(extents[3]);
        return Frame{x - l, y - t, static_cast<long>(width) + l + r, static_cast<long>(height) + t + b};
    }

    // The window's child of the root: the window manager's frame around it, or the window itself.
    Window toplevelOf(Window window) const {
        Window current = window;
        for (int depth = 0; depth < 64; ++depth) {
            Window rootOfTree = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, current, &rootOfTree, &parent, &children, &count)) return window;
            if (children) XFree(children);
            if (parent == 0 || parent == root) return current;
            current = parent;
        }
        return window;
    }

    void discardEvents() {
        while (!lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }

    // Sends the request with the windows watched, then waits until an event makes done(event) true, the
    // state check says so, or the limit passes. The windows are left unwatched again.
    void requestAndAwait(const std::vector<Window>& watched, long mask, const std::function<void()>& request,
                         const std::function<bool(const XEvent&)>& doneByEvent,
                         const std::function<bool()>& doneByState) {
        for (const Window window : watched) XSelectInput(display, window, mask);
        XSync(display, False);
        discardEvents();
        request();
        XFlush(display);
        const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
        bool done = false;
        while (!done && !lost()) {
            while (!done && !lost() && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                done = doneByEvent(event);
            }
            if (done || lost() || doneByState()) break;
            if (XPending(display) > 0) continue;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        }
        if (lost()) return;
        for (const Window window : watched) XSelectInput(display, window, NoEventMask);
        XSync(display, False);
        discardEvents();
    }

    void sendToRoot(Window window, AtomIndex message, long l0, long l1 = 0, long l2 = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atoms[message];
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    AccessibilityError setMinimized(Window window, bool minimized) {
        if (isHidden(window) == minimized) return AccessibilityError::success;
        if (minimized && !allows(window, actionMinimize)) return AccessibilityError::cannotComplete;
        bool sent = true;
        requestAndAwait(
            {window}, PropertyChangeMask,
            [&] {
                // Mapping an iconic window again asks the window manager to bring it back (ICCCM).
                if (minimized)
                    sent = XIconifyWindow(display, window, DefaultScreen(display)) != 0;
                else
                    XMapWindow(display, window);
            },
            [](const XEvent&) { return false; }, [&] { return isHidden(window) == minimized; });
        if (lost() || !sent) return AccessibilityError::cannotComplete;
        return AccessibilityError::success;
    }
};

X11WindowBackend::X11WindowBackend(std::optional<std::string> displayName, SessionEnvironment environment)
    : displayName_(std::move(displayName)), environment_(std::move(environment)) {
    std::call_once(gErrorHandlerInstalled, [] { gPreviousErrorHandler = XSetErrorHandler(handleError); });
}

X11WindowBackend::~X11WindowBackend() = default;

bool X11WindowBackend::isAvailableInSession() const {
    const auto& name = displayName_ ? displayName_ : environment_.display;
    return !isWaylandSession(environment_) && name && !name->empty();
}

std::unique_ptr<X11WindowBackend::Connection> X11WindowBackend::connect() {
    if (isWaylandSession(environment_)) return nullptr;
    const auto& name = displayName_ ? displayName_ : environment_.display;
    if (!name || name->empty()) return nullptr;
    Display* display = XOpenDisplay(name->c_str());
    if (!display) return nullptr;
    {
        std::lock_guard lock(gConnectionsMutex);
        gConnections.insert(display);
    }
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    connection->watch = std::make_unique<X11ConnectionWatch>(display, nullptr);
    connection->root = DefaultRootWindow(display);
    XInternAtoms(display, const_cast<char**>(kAtomNames), atomCount, False, connection->atoms);
    int event = 0, error = 0, major = 0, minor = 0;
    connection->hasResource = XResQueryExtension(display, &event, &error) &&
                              XResQueryVersion(display, &major, &minor) &&
                              (major > 1 || (major == 1 && minor >= 2));
    return connection;
}

X11WindowBackend::Connection* X11WindowBackend::usable() {
    if (connection_ && connection_->lost()) connection_.reset();  // a new server may be there now
    if (!connection_) connection_ = connect();
    if (!connection_ || !connection_->managed()) return nullptr;
    return connection_.get();
}

namespace {

// Each call holds the connection alone.
using Call = std::lock_guard<std::mutex>;

}  // namespace

std::vector<X11WindowBackend::Application> X11WindowBackend::applications() {
    Call call(mutex_);
    std::vector<Application> found;
    auto* c = usable();
    if (!c) return found;
    std::map<int, std::size_t> index;
    const auto owners = c->owners();
    for (const Window window : c->clients()) {
        const auto pid = c->processOf(window, owners);
        if (!pid) continue;
        auto [it, added] = index.try_emplace(*pid, found.size());
        if (added) found.push_back({*pid, false, true, false});
        Application& application = found[it->second];
        bool dockOrDesktop = false;
        c->kindOf(window, &dockOrDesktop);
        const auto state = c->items(window, wmState, XA_ATOM);
        if (!dockOrDesktop && !c->has(state, stateSkipTaskbar)) application.regular = true;
        if (!c->has(state, stateHidden)) application.hidden = false;
        if (c->isFileManager(window)) application.fileManager = true;
    }
    XSync(c->display, False);
    return found;
}

std::optional<int> X11WindowBackend::activeProcess() {
    Call call(mutex_);
    auto* c = usable();
    if (!c) return std::nullopt;
    const auto active = c->items(c->root, activeWindow, XA_WINDOW);
    if (active.empty() || active.front() == 0 || !c->isClient(active.front())) return std::nullopt;
    return c->processOf(active.front(), c->owners());
}

std::optional<std::vector<X11WindowBackend::WindowId>> X11WindowBackend::windowsOf(int processIdentifier) {
    Call call(mutex_);
    auto* c = usable();
    if (!c) return std::nullopt;
    const auto clients = c->clients();
    auto stacking = c->rootList(clientListStacking);  // bottom to top
    std::reverse(stacking.begin(), stacking.end());
    const auto owners = c->owners();
    std::vector<WindowId> windows;
    const auto take = [&](Window window) {
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) return;
        if (std::find(clients.begin(), clients.end(), window) == clients.end()) return;
        if (c->processOf(window, owners) == processIdentifier) windows.push_back(window);
    };
    for (const Window window : stacking) take(window);
    for (const Window window : clients) take(window);  // any the stacking order misses, last
    return windows;
}

AccessibilityError X11WindowBackend::onClient(WindowId window,
                                              const std::function<AccessibilityError(Connection&)>& act) {
    Call call(mutex_);
    auto* c = usable();
    if (!c) return AccessibilityError::cannotComplete;
    if (!c->isClient(window)) return AccessibilityError::invalidUIElement;
    return act(*c);
}

AccessibilityError X11WindowBackend::frame(WindowId window, Frame& frame) {
    return onClient(window, [&](Connection& c) {
        const auto found = c.frameOf(window);
        if (!found) return AccessibilityError::invalidUIElement;
        frame = *found;
        return AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::move(WindowId window, long x, long y) {
    return onClient(window, [&](Connection& c) {
        const auto before = c.frameOf(window);
        if (!before) return AccessibilityError::invalidUIElement;
        if (before->x == x && before->y == y) return AccessibilityError::success;
        if (!c.supports(moveResizeWindow) || !c.allows(window, actionMove))
            return AccessibilityError::cannotComplete;
        const Window frame = c.toplevelOf(window);
        c.requestAndAwait(
            {window, frame}, StructureNotifyMask,
            [&] {
                c.sendToRoot(window, moveResizeWindow, kNorthWestGravity | kMoveXAndY | kSourcePager, x, y);
            },
            // The window manager may place it elsewhere than asked (keeping it on screen): any move counts.
            [&](const XEvent& event) {
                return event.type == ConfigureNotify &&
                       (event.xconfigure.window == frame || event.xconfigure.window == window);
            },
            [&] {
                const auto now = c.frameOf(window);
                return now && now->x == x && now->y == y;
            });
        return c.lost() ? AccessibilityError::cannotComplete : AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::isMinimized(WindowId window, bool& minimized) {
    return onClient(window, [&](Connection& c) {
        minimized = c.isHidden(window);
        return AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::setMinimized(WindowId window, bool minimized) {
    return onClient(window, [&](Connection& c) { return c.setMinimized(window, minimized); });
}

AccessibilityError X11WindowBackend::kind(WindowId window, WindowKind& kind) {
    return onClient(window, [&](Connection& c) {
        kind = c.kindOf(window);
        return AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::isFileManagerWindow(WindowId window, bool& fileManager) {
    return onClient(window, [&](Connection& c) {
        fileManager = c.isFileManager(window);
        return AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::canClose(WindowId window, bool& closable) {
    return onClient(window, [&](Connection& c) {
        closable = c.allows(window, actionClose);
        return AccessibilityError::success;
    });
}

AccessibilityError X11WindowBackend::close(WindowId window) {
    return onClient(window, [&](Connection& c) {
        if (!c.supports(closeWindow) || !c.allows(window, actionClose))
            return AccessibilityError::cannotComplete;
        c.sendToRoot(window, closeWindow, CurrentTime, kPagerSource);
        XSync(c.display, False);
        return c.lost() ? AccessibilityError::cannotComplete : AccessibilityError::success;
    });
}

bool X11WindowBackend::hide(int processIdentifier) {
    const auto windows = windowsOf(processIdentifier);
    if (!windows || windows->empty()) return false;
    bool all = true;
    for (const WindowId window : *windows)
        all = setMinimized(window, true) == AccessibilityError::success && all;
    return all;
}

bool X11WindowBackend::unhide(int processIdentifier) {
    const auto windows = windowsOf(processIdentifier);
    if (!windows || windows->empty()) return false;
    bool all = true;
    for (const WindowId window : *windows)
        all = setMinimized(window, false) == AccessibilityError::success && all;
    return all;
}

}  // namespace velmo::platform::linux_impl
