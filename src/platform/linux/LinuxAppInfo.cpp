/*
 * Answers questions about the running program from build-time macros, the stored arguments, the
 * process environment and the kernel's link to its executable.
 */
#include "platform/linux/LinuxAppInfo.h"

#include <cstdlib>

#ifndef VELMO_SHORT_VERSION
#define VELMO_SHORT_VERSION ""
#endif
#ifndef VELMO_RELEASE_DATE
#define VELMO_RELEASE_DATE ""
#endif

namespace velmo::platform::linux_impl {

LinuxAppInfo::LinuxAppInfo(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::optional<std::string> LinuxAppInfo::infoString(std::string_view key) const {
    std::string value;
    if (key == kShortVersionKey)
        value = VELMO_SHORT_VERSION;
    else if (key == kReleaseDateKey)
        value = VELMO_RELEASE_DATE;
    // An unknown key leaves the value empty, so it gives the same answer as a key the build left
    // empty.
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> LinuxAppInfo::environment(const std::string& name) const {
    // A variable set to an empty text is still returned; only an unset one gives nothing.
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxAppInfo::programPath() const {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

}  // namespace velmo::platform::linux_impl
