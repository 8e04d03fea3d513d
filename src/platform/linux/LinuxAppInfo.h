#pragma once

#include "platform/AppInfo.h"

namespace velmo::platform::linux_impl {

// Information values come from the build; arguments from main; the environment from the process.
class LinuxAppInfo : public AppInfo {
public:
    explicit LinuxAppInfo(std::vector<std::string> arguments);

    std::optional<std::string> infoString(std::string_view key) const override;
    std::string bundleIdentifier() const override { return std::string(kBundleIdentifier); }
    std::vector<std::string> arguments() const override { return arguments_; }
    std::optional<std::string> environment(const std::string& name) const override;
    // The executable the kernel started.
    std::optional<std::filesystem::path> programPath() const override;

private:
    std::vector<std::string> arguments_;
};

}  // namespace velmo::platform::linux_impl
