#pragma once

namespace velmo::platform {

// What happened to a file-manager setting that was asked to change.
enum class SettingChange {
    changed,
    unavailable,  // the file manager's settings are not installed
    notWritable,  // the setting may not be changed
};

// The file manager's view settings.
class FileManagerSettings {
public:
    virtual ~FileManagerSettings() = default;
    // Flips whether hidden files are shown; the file manager's windows follow at once.
    virtual SettingChange toggleHiddenFiles() = 0;
};

}  // namespace velmo::platform
