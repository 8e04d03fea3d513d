#pragma once

#include <filesystem>

namespace velmo::platform {

// Hands a verified update package to the installer, which asks the user and installs it.
class PackageOpener {
public:
    virtual ~PackageOpener() = default;
    // True when the installer was started with the package.
    virtual bool open(const std::filesystem::path& package) = 0;
};

}  // namespace velmo::platform
