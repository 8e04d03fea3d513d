#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

inline constexpr std::string_view kBundleIdentifier = "com.quintel.Velmo";
inline constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
inline constexpr std::string_view kReleaseDateKey = "VMOReleaseDate";

// What the program knows about itself: its information values, launch arguments and environment.
class AppInfo {
public:
    virtual ~AppInfo() = default;

    // An information value of the build ("CFBundleShortVersionString", "VMOReleaseDate"), if any.
    virtual std::optional<std::string> infoString(std::string_view key) const = 0;
    virtual std::string bundleIdentifier() const = 0;
    virtual std::vector<std::string> arguments() const = 0;
    // Read anew at every call.
    virtual std::optional<std::string> environment(const std::string& name) const = 0;

    // The program's own executable, when known.
    virtual std::optional<std::filesystem::path> programPath() const { return std::nullopt; }
    // The folder of the program's resources: "../share/velmo" from the executable's folder, in the
    // build tree and when installed alike.
    std::optional<std::filesystem::path> resourceFolder() const;
    // The running copy's bundle: the "*.app" folder of a program in its "Contents/bin", else
    // nothing (the build tree, a copy elsewhere).
    std::optional<std::filesystem::path> bundlePath() const;

    // The short version, "0.0.0" when the build has none.
    std::string shortVersion() const;
    // Whether an automated test host runs this process, judged by its three environment variables.
    bool isRunningAutomatedTests() const;
};

}  // namespace velmo::platform
