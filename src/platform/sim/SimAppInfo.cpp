/*
 * Serves application metadata, arguments, environment variables and the program path from memory.
 * Getters and setters take the same mutex, and the getters return copies, so a result stays valid
 * when another thread replaces the stored value.
 */
#include "platform/sim/SimAppInfo.h"

namespace velmo::platform::sim {

// Until a test changes them, the only argument is "velmo" and the short version reads "1.0.0".
SimAppInfo::SimAppInfo() : arguments_{"velmo"} { info_[std::string(kShortVersionKey)] = "1.0.0"; }

std::optional<std::string> SimAppInfo::infoString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = info_.find(key);
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> SimAppInfo::arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
}

std::optional<std::string> SimAppInfo::environment(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

void SimAppInfo::setInfo(std::string key, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    // An empty string is stored and read back as a value; only nullopt removes the key, and
    // removing an absent key does nothing.
    if (value)
        info_[std::move(key)] = *value;
    else
        info_.erase(key);
}

void SimAppInfo::setArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(mutex_);
    arguments_ = std::move(arguments);
}

// Changes this map only; the environment of the running process stays as it is.
void SimAppInfo::setEnvironment(std::string name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        environment_[std::move(name)] = *value;
    else
        environment_.erase(name);
}

std::optional<std::filesystem::path> SimAppInfo::programPath() const {
    std::lock_guard lock(mutex_);
    return programPath_;
}

void SimAppInfo::setProgramPath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    programPath_ = std::move(path);
}

}  // namespace velmo::platform::sim
