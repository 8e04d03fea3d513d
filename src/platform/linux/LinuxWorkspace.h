#pragma once

#include <filesystem>
#include <memory>

#include "platform/InstalledApplications.h"
#include "platform/Workspace.h"
#include "platform/linux/ProcFileSystem.h"
#include "platform/linux/X11WindowBackend.h"

namespace velmo::platform::linux_impl {

// Running applications are the user's own processes as /proc lists them, each named after its
// executable, together with any other process that owns windows of the session. What the window
// manager shows of a process's windows decides the rest: it is regular when one of its windows is an
// ordinary one, accessory when all are docks, desktops or kept out of the taskbar, hidden when all are
// minimized; a process without windows is prohibited (no user interface). The frontmost application
// owns the active window. Linux has no bundle identifiers for processes: only the owner of a file
// manager's windows (GNOME Files, Thunar, Dolphin, PCManFM, Nemo or Caja), which stands for Finder
// here, carries Finder's. The running identifiers also hold the application ids of the Flatpaks whose
// sandboxes run, and an application is installed under its desktop entry's id, its Flatpak id or its
// snap's name, as the installed applications tell. Hiding minimizes all of an application's windows
// and showing maps them again. Without windows (no backend, no X11 session or no window manager) there
// is no frontmost application and nothing can be hidden.
class LinuxWorkspace : public Workspace {
public:
    // procRoot is the process table to read; tests point it at a folder laid out like /proc. Without
    // the installed applications nothing is installed and no Flatpak runs.
    explicit LinuxWorkspace(std::filesystem::path procRoot = "/proc",
                            std::shared_ptr<X11WindowBackend> windows = nullptr,
                            std::shared_ptr<const InstalledApplications> installed = nullptr);

    std::vector<RunningApplication> runningApplications() const override;
    std::set<std::string> runningBundleIdentifiers() const override;
    bool isApplicationInstalled(const std::string& bundleIdentifier) const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool hide(int processIdentifier) override;
    bool unhide(int processIdentifier) override;
    // _NET_CLOSE_WINDOW to each of the process's managed windows that the window manager lets close.
    std::size_t closeWindows(int processIdentifier) override;
    // Through the desktop's URL handler (xdg-open).
    bool openURL(const std::string& url) override;
    // Through the window backend, in an X11 session only.
    bool canArrangeWindows() const override;

private:
    std::vector<X11WindowBackend::Application> windowOwners() const;

    ProcFileSystem table_;
    std::shared_ptr<X11WindowBackend> windows_;
    std::shared_ptr<const InstalledApplications> installed_;
};

}  // namespace velmo::platform::linux_impl
