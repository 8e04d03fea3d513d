#include "platform/AppInfo.h"

namespace velmo::platform {

std::string AppInfo::shortVersion() const {
    auto version = infoString(kShortVersionKey);
    return version && !version->empty() ? *version : std::string("0.0.0");
}

bool AppInfo::isRunningAutomatedTests() const {
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"})
        if (environment(name)) return true;
    return false;
}

}  // namespace velmo::platform
