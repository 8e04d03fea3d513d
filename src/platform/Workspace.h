#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Application.h"

namespace velmo::platform {

// One application of the user's session that is running now.
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;  // none where the system has no such identifier
    std::optional<std::string> localizedName;
    int processIdentifier = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;  // only regular ones have a Dock icon
    bool isHidden = false;
    bool isTerminated = false;
    std::optional<std::string> bundlePath;

    RunningApplication() = default;
    RunningApplication(std::optional<std::string> bundleIdentifier, std::optional<std::string> localizedName,
                       int processIdentifier)
        : bundleIdentifier(std::move(bundleIdentifier)),
          localizedName(std::move(localizedName)),
          processIdentifier(processIdentifier) {}

    bool operator==(const RunningApplication&) const = default;
};

// What the program may ask about the other applications of the user: which ones run and which ones
// are installed.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The user's running applications, read afresh at every call.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The bundle identifiers of the running applications, read afresh at every call.
    virtual std::set<std::string> runningBundleIdentifiers() const {
        std::set<std::string> identifiers;
        for (const auto& application : runningApplications())
            if (application.bundleIdentifier && !application.bundleIdentifier->empty())
                identifiers.insert(*application.bundleIdentifier);
        return identifiers;
    }
    // Whether an application with this bundle identifier is installed.
    virtual bool isApplicationInstalled(const std::string& bundleIdentifier) const = 0;
    // The application that has the keyboard focus, or nothing when none is known. Main thread only.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Hides or shows again every window of the application with this process identifier; whether
    // that was done. A workspace that cannot do either does neither. Main thread only.
    virtual bool hide(int /*processIdentifier*/) { return false; }
    virtual bool unhide(int /*processIdentifier*/) { return false; }
    // Asks the window manager to close every window of the process, as its close button would: the
    // application decides (it may ask the user first, or refuse). The number of windows asked; none
    // where windows cannot be reached. Any thread.
    virtual std::size_t closeWindows(int /*processIdentifier*/) { return 0; }
    // Hands a web address to the user's default browser; whether the system took it. The program
    // does not learn whether the page opened. Main thread only.
    virtual bool openURL(const std::string& /*url*/) { return false; }
    // Whether this session lets the program move, minimize and close other applications' windows.
    virtual bool canArrangeWindows() const { return true; }
};

}  // namespace velmo::platform
