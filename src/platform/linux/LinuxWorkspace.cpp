/*
 * Answers questions about applications by joining two sources on the process id: the process table
 * supplies names and tells whether a process still exists, the window backend supplies activation
 * policy, hidden state and the active process. Each query takes a fresh snapshot of both, and
 * describe() merges one process with its window owner, if it has one. Without a backend the window
 * queries come back empty, false or zero, while the process list still works.
 */
#include "platform/linux/LinuxWorkspace.h"

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <map>

namespace velmo::platform::linux_impl {

namespace {

constexpr const char* kFinderBundleIdentifier = "com.apple.finder";

// A null owner means the process shows no windows, which makes it prohibited. The owner is only
// read during the call, so a pointer into a caller's local list is enough.
RunningApplication describe(int pid, std::optional<std::string> name,
                            const X11WindowBackend::Application* owner) {
    RunningApplication application{std::nullopt, std::move(name), pid};
    if (!owner) {
        application.activationPolicy = ActivationPolicy::prohibited;
        return application;
    }
    application.activationPolicy = owner->regular ? ActivationPolicy::regular : ActivationPolicy::accessory;
    application.isHidden = owner->hidden;
    if (owner->fileManager) application.bundleIdentifier = kFinderBundleIdentifier;
    return application;
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::filesystem::path procRoot, std::shared_ptr<X11WindowBackend> windows,
                               std::shared_ptr<const InstalledApplications> installed)
    : table_(std::move(procRoot)), windows_(std::move(windows)), installed_(std::move(installed)) {}

std::vector<X11WindowBackend::Application> LinuxWorkspace::windowOwners() const {
    return windows_ ? windows_->applications() : std::vector<X11WindowBackend::Application>{};
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    const auto owners = windowOwners();
    std::map<int, const X11WindowBackend::Application*> byProcess;
    // The map points into owners, which must stay unchanged and alive as long as the map is used.
    for (const auto& owner : owners) byProcess[owner.processIdentifier] = &owner;

    // Other users' processes are not ours, unless they show windows in this session.
    std::vector<RunningApplication> applications;
    for (const int pid : table_.ownProcesses()) {
        auto name = table_.executableName(pid);
        if (!name) continue;  // ended meanwhile
        const auto owner = byProcess.find(pid);
        applications.push_back(
            describe(pid, std::move(name), owner == byProcess.end() ? nullptr : owner->second));
        // What stays in the map is the owners not yet listed. With own processes 10 and 20 and
        // window owners 20 and 30, this loop adds 10 as prohibited and 20 with its window state,
        // and the next loop adds only 30.
        if (owner != byProcess.end()) byProcess.erase(owner);
    }
    // Walks the list instead of the map, so these entries keep the backend's order.
    for (const auto& owner : owners) {
        if (!byProcess.contains(owner.processIdentifier)) continue;
        // A process id that /proc does not know belongs to no process here.
        if (auto name = table_.executableName(owner.processIdentifier))
            applications.push_back(describe(owner.processIdentifier, std::move(name), &owner));
    }
    return applications;
}

std::set<std::string> LinuxWorkspace::runningBundleIdentifiers() const {
    std::set<std::string> identifiers;
    if (installed_) identifiers = installed_->runningFlatpaks();
    const auto owners = windowOwners();
    if (std::any_of(owners.begin(), owners.end(), [](const auto& owner) { return owner.fileManager; }))
        identifiers.insert(kFinderBundleIdentifier);
    return identifiers;
}

bool LinuxWorkspace::isApplicationInstalled(const std::string& bundleIdentifier) const {
    return installed_ && installed_->isInstalled(bundleIdentifier);
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() const {
    if (!windows_) return std::nullopt;
    const auto pid = windows_->activeProcess();
    if (!pid) return std::nullopt;
    auto name = table_.executableName(*pid);
    if (!name) return std::nullopt;
    // Asked after the active process, so its windows may have gone in between; the application is
    // then still returned, but as prohibited.
    const auto owners = windowOwners();
    const auto owner = std::find_if(owners.begin(), owners.end(), [&](const auto& application) {
        return application.processIdentifier == *pid;
    });
    return describe(*pid, std::move(name), owner == owners.end() ? nullptr : &*owner);
}

bool LinuxWorkspace::hide(int processIdentifier) { return windows_ && windows_->hide(processIdentifier); }

bool LinuxWorkspace::unhide(int processIdentifier) { return windows_ && windows_->unhide(processIdentifier); }

// Counts the close requests that succeeded, not the windows that actually closed: three windows of
// which one refuses give 2. No backend and no window list both give 0.
std::size_t LinuxWorkspace::closeWindows(int processIdentifier) {
    const auto windows = windows_ ? windows_->windowsOf(processIdentifier) : std::nullopt;
    if (!windows) return 0;
    std::size_t asked = 0;
    for (const auto window : *windows)
        if (windows_->close(window) == AccessibilityError::success) ++asked;
    return asked;
}

bool LinuxWorkspace::canArrangeWindows() const { return windows_ && windows_->isAvailableInSession(); }

bool LinuxWorkspace::openURL(const std::string& url) {
    // StrictMode turns a malformed string into an invalid URL, which is refused instead of being
    // repaired.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace velmo::platform::linux_impl
