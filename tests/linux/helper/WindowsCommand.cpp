// An application with plain X11 windows, as another program of the desktop would show them to the window
// manager: a test arranges them and reads the result back with the desktop's own tools.
#include "HelperCommand.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status…) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct WindowRequest {
    std::string kind;  // normal, noclose, dialog or dock
    unsigned width = 0;
    unsigned height = 0;
};

bool parseWindowRequest(const std::string& text, WindowRequest& request) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    request.kind = text.substr(0, colon);
    const std::string size = text.substr(colon + 1);
    if (request.kind == "dock") {
        request.height = static_cast<unsigned>(std::strtoul(size.c_str(), nullptr, 10));
        return request.height > 0;
    }
    if (request.kind != "normal" && request.kind != "noclose" && request.kind != "dialog") return false;
    const auto x = size.find('x');
    if (x == std::string::npos) return false;
    request.width = static_cast<unsigned>(std::strtoul(size.substr(0, x).c_str(), nullptr, 10));
    request.height = static_cast<unsigned>(std::strtoul(size.substr(x + 1).c_str(), nullptr, 10));
    return request.width > 0 && request.height > 0;
}

void setCardinals(Display* display, Window window, const char* property, Atom type, const long* values,
                  int count) {
    XChangeProperty(display, window, XInternAtom(display, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

void setType(Display* display, Window window, const char* type) {
    const long atom = static_cast<long>(XInternAtom(display, type, False));
    setCardinals(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, &atom, 1);
}

// Once the window manager lists the windows, writes the root's _NET_CLIENT_LIST again as any client
// may: its windows followed by `count` windows of this client that no window manager manages.
void floodClientList(Display* display, Window root, const std::vector<Window>& windows, long count) {
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    XSelectInput(display, root, PropertyChangeMask);
    const auto listed = [&](std::vector<long>& list) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        list.clear();
        if (XGetWindowProperty(display, root, clientList, 0, 1 << 20, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success &&
            type == XA_WINDOW && format == 32)
            list.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        if (data) XFree(data);
        std::set<long> present(list.begin(), list.end());
        for (const Window window : windows)
            if (!present.contains(static_cast<long>(window))) return false;
        return true;
    };
    std::vector<long> list;
    while (!listed(list)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    for (long i = 0; i < count; ++i)
        list.push_back(static_cast<long>(
            XCreateWindow(display, root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr)));
    XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    XSelectInput(display, root, NoEventMask);
    XSync(display, False);
}

// windows [--class NAME] [--no-pid | --pid PID] [--flood COUNT] [--quit-when-closed]
//         KIND:WIDTHxHEIGHT... | dock:HEIGHT
// Maps the windows (class NAME, default "VelmoTestWindows"; with _NET_WM_PID naming this process, or
// PID, unless --no-pid, so that only the X server knows the owner), writes their ids on one line once
// all are mapped (with --flood, once the root's client list holds them and COUNT more), and closes a
// window when the window manager asks it to. A "noclose" window's allowed actions lack closing; a dock
// spans the top of the screen and reserves its height there. Runs until it is ended, or, with
// --quit-when-closed, until its last window was closed (exit status 0). Exit status: 2 usage, 3 no
// display.
int showWindows(const std::vector<std::string>& args) {
    std::string windowClass = "VelmoTestWindows";
    bool withPid = true;
    long pid = static_cast<long>(::getpid());
    long flood = 0;
    bool quitWhenClosed = false;
    std::vector<WindowRequest> requests;
    for (std::size_t i = 0; i < args.size(); ++i) {
        WindowRequest request;
        if (args[i] == "--class" && i + 1 < args.size()) {
            windowClass = args[++i];
        } else if (args[i] == "--no-pid") {
            withPid = false;
        } else if (args[i] == "--pid" && i + 1 < args.size()) {
            pid = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--flood" && i + 1 < args.size()) {
            flood = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--quit-when-closed") {
            quitWhenClosed = true;
        } else if (parseWindowRequest(args[i], request)) {
            requests.push_back(request);
        } else {
            std::fprintf(stderr,
                         "usage: velmo_test_helper windows [--class NAME] [--no-pid | --pid PID] "
                         "[--flood COUNT] [--quit-when-closed] KIND:WxH...\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 3;
    }
    const Window root = DefaultRootWindow(display);
    const long screenWidth = DisplayWidth(display, DefaultScreen(display));
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    std::set<Window> unmapped;
    std::vector<Window> windows;
    std::string ids;
    for (const auto& request : requests) {
        const bool dock = request.kind == "dock";
        const Window window = XCreateSimpleWindow(display, root, dock ? 0 : 10, dock ? 0 : 10,
                                                  dock ? static_cast<unsigned>(screenWidth) : request.width,
                                                  request.height, 0, 0, 0xffffff);
        XSelectInput(display, window, StructureNotifyMask);
        XStoreName(display, window, (windowClass + " " + request.kind).c_str());
        std::string instance = "velmo-test-windows";
        XClassHint hint{instance.data(), windowClass.data()};
        XSetClassHint(display, window, &hint);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        if (withPid) setCardinals(display, window, "_NET_WM_PID", XA_CARDINAL, &pid, 1);
        if (request.kind == "dialog") setType(display, window, "_NET_WM_WINDOW_TYPE_DIALOG");
        if (dock) {
            setType(display, window, "_NET_WM_WINDOW_TYPE_DOCK");
            const long top = static_cast<long>(request.height);
            const long partial[12] = {0, 0, top, 0, 0, 0, 0, 0, 0, screenWidth - 1, 0, 0};
            setCardinals(display, window, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, partial, 12);
            setCardinals(display, window, "_NET_WM_STRUT", XA_CARDINAL, partial, 4);
            XSizeHints hints{};
            hints.flags = USPosition | USSize;
            XSetWMNormalHints(display, window, &hints);
        }
        XMapWindow(display, window);
        unmapped.insert(window);
        windows.push_back(window);
        ids += (ids.empty() ? "" : " ") + std::to_string(window);
    }
    XFlush(display);
    while (!unmapped.empty()) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) unmapped.erase(event.xmap.window);
    }
    // openbox lets every ordinary window close whatever the window asks (Motif hints included), so a
    // window that may not close says so the way the window manager would have: in its allowed actions,
    // which the window manager set while it mapped the window and leaves alone from then on.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].kind != "noclose") continue;
        const long actions[3] = {static_cast<long>(XInternAtom(display, "_NET_WM_ACTION_MOVE", False)),
                                 static_cast<long>(XInternAtom(display, "_NET_WM_ACTION_MINIMIZE", False)),
                                 static_cast<long>(XInternAtom(display, "_NET_WM_ACTION_RESIZE", False))};
        setCardinals(display, windows[i], "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, actions, 3);
    }
    XSync(display, False);
    if (flood > 0) floodClientList(display, root, windows, flood);
    std::printf("%s\n", ids.c_str());
    std::fflush(stdout);

    std::set<Window> open(windows.begin(), windows.end());
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            XDestroyWindow(display, event.xclient.window);
            XFlush(display);
            open.erase(event.xclient.window);
            if (quitWhenClosed && open.empty()) {
                XCloseDisplay(display);
                return 0;
            }
        }
    }
}

}  // namespace

VELMO_HELPER_COMMAND("windows", showWindows);
