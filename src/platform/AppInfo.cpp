#include "platform/AppInfo.h"

namespace velmo::platform {

std::string AppInfo::shortVersion() const {
    auto version = infoString(kShortVersionKey);
    return version && !version->empty() ? *version : std::string("0.0.0");
}

std::optional<std::filesystem::path> AppInfo::resourceFolder() const {
    auto program = programPath();
    if (!program) return std::nullopt;
    return (program->parent_path() / ".." / "share" / "velmo").lexically_normal();
}

bool AppInfo::isRunningAutomatedTests() const {
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"})
        if (environment(name)) return true;
    return false;
}

}  // namespace velmo::platform
