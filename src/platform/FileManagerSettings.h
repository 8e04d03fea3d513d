#pragma once

namespace velmo::platform {

// What happened to a file-manager setting that was asked to change.
enum class SettingChange {
    changed,
    // Changed, but a file manager that took it and runs uses it only in the windows it opens from
    // now on; its open windows keep their own view.
    changedForNewWindows,
    unavailable,  // the file manager's settings are not installed
    notWritable,  // the setting may not be changed
};

// The file manager's view settings.
class FileManagerSettings {
public:
    virtual ~FileManagerSettings() = default;
    // Flips whether hidden files are shown, and says whether the open windows follow.
    virtual SettingChange toggleHiddenFiles() = 0;
};

}  // namespace velmo::platform
