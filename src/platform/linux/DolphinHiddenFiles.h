#pragma once

#include <filesystem>

#include "platform/linux/HiddenFilesSetting.h"

namespace velmo::platform::linux_impl {

// Dolphin's hidden-files setting. Dolphin keeps it per folder, unless "Use common display style for
// all folders" is on ("GlobalViewProps" in the group "General" of dolphinrc): then it is
// "HiddenFilesShown" in the group "Settings" of the common view properties. Only then is there a
// setting to change. Dolphin reads it when it opens a folder; every other line of both files is kept.
class DolphinHiddenFiles : public HiddenFilesSetting {
public:
    // configHome holds dolphinrc, dataHome Dolphin's "dolphin/view_properties".
    DolphinHiddenFiles(std::filesystem::path configHome, std::filesystem::path dataHome)
        : configHome_(std::move(configHome)), dataHome_(std::move(dataHome)) {}

    std::string program() const override { return "dolphin"; }
    std::optional<bool> shown() override;
    bool setShown(bool shown) override;
    bool appliesToOpenWindows() const override { return false; }  // read as a folder opens

    std::filesystem::path viewPropertiesPath() const;

private:
    bool usesCommonViewProperties() const;

    std::filesystem::path configHome_;
    std::filesystem::path dataHome_;
};

}  // namespace velmo::platform::linux_impl
