/*
 * Works out the version, resource folder, bundle and test-host answers from the virtual reads
 * infoString, programPath and environment, keeping no state of its own.
 */
#include "platform/AppInfo.h"

namespace velmo::platform {

std::string AppInfo::shortVersion() const {
    auto version = infoString(kShortVersionKey);
    return version && !version->empty() ? *version : std::string("0.0.0");
}

std::optional<std::filesystem::path> AppInfo::resourceFolder() const {
    auto program = programPath();
    if (!program) return std::nullopt;
    // Worked out on the path's text alone: /opt/v/bin/velmo gives /opt/v/share/velmo, whether or
    // not that folder exists.
    return (program->parent_path() / ".." / "share" / "velmo").lexically_normal();
}

std::optional<std::filesystem::path> AppInfo::bundlePath() const {
    const auto program = programPath();
    if (!program) return std::nullopt;
    const auto bin = program->lexically_normal().parent_path();
    const auto contents = bin.parent_path();
    const auto bundle = contents.parent_path();
    if (bin.filename() != "bin" || contents.filename() != "Contents" || bundle.extension() != ".app" ||
        bundle.stem().empty())
        return std::nullopt;
    return bundle;
}

bool AppInfo::isRunningAutomatedTests() const {
    // One variable that is present is enough; its value is not looked at.
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"})
        if (environment(name)) return true;
    return false;
}

}  // namespace velmo::platform
