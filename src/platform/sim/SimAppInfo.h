/*
 * An AppInfo whose answers are set at run time. The setters replace fields under a mutex that the
 * getters of those fields also take, so one thread can ask while another changes them. The bundle
 * identifier is a constant and needs no lock.
 */
#pragma once

#include <map>
#include <mutex>

#include "platform/AppInfo.h"

namespace velmo::platform::sim {

class SimAppInfo : public AppInfo {
public:
    SimAppInfo();

    std::optional<std::string> infoString(std::string_view key) const override;
    std::string bundleIdentifier() const override { return std::string(kBundleIdentifier); }
    std::vector<std::string> arguments() const override;
    std::optional<std::string> environment(const std::string& name) const override;
    std::optional<std::filesystem::path> programPath() const override;

    void setInfo(std::string key, std::optional<std::string> value);
    void setArguments(std::vector<std::string> arguments);
    void setEnvironment(std::string name, std::optional<std::string> value);
    void setProgramPath(std::optional<std::filesystem::path> path);

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    // The transparent comparison lets infoString() search by string_view without building a
    // std::string.
    std::map<std::string, std::string, std::less<>> info_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string> environment_;
    std::optional<std::filesystem::path> programPath_;
};

}  // namespace velmo::platform::sim
