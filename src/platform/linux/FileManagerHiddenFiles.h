#pragma once

#include <QDBusConnection>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/FileManagerSettings.h"
#include "platform/Locations.h"
#include "platform/ProcessTable.h"
#include "platform/linux/HiddenFilesSetting.h"

namespace velmo::platform::linux_impl {

// The hidden-files setting of every file manager installed here (its program on PATH) whose setting
// can be reached: a toggle shows hidden files in all of them, or hides them in all, by the opposite of
// what the first one shows, a running file manager before the others. It changed something only when
// a setting took the new value, and only for new windows when a running file manager that took it
// keeps the view of its open windows.
class FileManagerHiddenFiles : public FileManagerSettings {
public:
    FileManagerHiddenFiles(std::vector<std::shared_ptr<HiddenFilesSetting>> settings,
                           std::vector<std::filesystem::path> searchPath,
                           std::shared_ptr<const ProcessTable> processes);

    SettingChange toggleHiddenFiles() override;

private:
    std::vector<std::shared_ptr<HiddenFilesSetting>> settings_;
    std::vector<std::filesystem::path> searchPath_;
    std::shared_ptr<const ProcessTable> processes_;
};

// The hidden-files settings of Thunar (xfconf on that session bus), GNOME Files and Dolphin, for those
// installed on $PATH.
std::shared_ptr<FileManagerSettings> makeFileManagerSettings(const Locations& locations,
                                                             QDBusConnection sessionBus);

}  // namespace velmo::platform::linux_impl
