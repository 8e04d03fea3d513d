#include "platform/linux/LinuxMenuExtrasHost.h"

#include <unistd.h>

#include <filesystem>

#include "platform/linux/ExtrasMenuBarAccessibility.h"
#include "platform/linux/ProcFileSystem.h"

namespace velmo::platform::linux_impl {

std::vector<RunningApplication> LinuxMenuExtrasHost::runningApplications() const {
    const ProcFileSystem proc;
    std::vector<RunningApplication> applications;
    for (const auto& owner : extras_->owners()) {
        RunningApplication application;
        application.processIdentifier = owner.processIdentifier;
        application.localizedName = proc.executableName(owner.processIdentifier);
        std::error_code error;
        const auto executable =
            std::filesystem::read_symlink("/proc/" + std::to_string(owner.processIdentifier) + "/exe", error);
        if (!error) application.bundlePath = executable.string();
        StatusNotifierExtras::Properties first;
        if (extras_->readProperties(owner.items.front(), StatusNotifierExtras::kDefaultTimeoutSeconds,
                                    first) == AccessibilityError::success &&
            first.id && !first.id->empty())
            application.bundleIdentifier = first.id;
        applications.push_back(std::move(application));
    }
    return applications;
}

int LinuxMenuExtrasHost::ownProcessIdentifier() const { return static_cast<int>(::getpid()); }

std::optional<MenuExtraIcon> LinuxMenuExtrasHost::icon(int, const std::string& identifier) const {
    return extras_->icon(identifier);
}

void addStatusItems(Host& host) {
    auto statusItems = StatusNotifierExtras::make(QDBusConnection::sessionBus());
    host.accessibility =
        std::make_shared<ExtrasMenuBarAccessibility>(std::move(host.accessibility), statusItems);
    host.menuExtrasHost = std::make_shared<LinuxMenuExtrasHost>(std::move(statusItems));
}

}  // namespace velmo::platform::linux_impl
