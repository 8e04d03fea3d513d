#pragma once

#include <filesystem>
#include <optional>

#include "platform/FileManagerSettings.h"

namespace velmo::platform::linux_impl {

// The hidden-files setting of the GTK file choosers, which GNOME Files shares, through GSettings:
// "show-hidden" of "org.gtk.gtk4.Settings.FileChooser", copied to the GTK 3 schema where that one is
// installed. Schemas are looked up afresh at every toggle, on $GSETTINGS_SCHEMA_DIR and the
// "glib-2.0/schemas" folders of the XDG data folders.
class GioFileManagerSettings : public FileManagerSettings {
public:
    // Without a key file the session's settings backend is used; with one, that key file.
    explicit GioFileManagerSettings(std::optional<std::filesystem::path> keyFile = std::nullopt)
        : keyFile_(std::move(keyFile)) {}

    SettingChange toggleHiddenFiles() override;

private:
    std::optional<std::filesystem::path> keyFile_;
};

}  // namespace velmo::platform::linux_impl
