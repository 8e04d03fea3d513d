#pragma once

#include <filesystem>
#include <optional>

#include "platform/linux/HiddenFilesSetting.h"

namespace velmo::platform::linux_impl {

// GNOME Files' hidden-files setting, which it shares with the GTK 4 file choosers, through GSettings:
// "show-hidden" of "org.gtk.gtk4.Settings.FileChooser", copied to the GTK 3 schema where that one is
// installed. Schemas are looked up afresh at every call, on $GSETTINGS_SCHEMA_DIR and the
// "glib-2.0/schemas" folders of the XDG data folders.
class GSettingsHiddenFiles : public HiddenFilesSetting {
public:
    // Without a key file the session's settings backend is used; with one, that key file.
    explicit GSettingsHiddenFiles(std::optional<std::filesystem::path> keyFile = std::nullopt)
        : keyFile_(std::move(keyFile)) {}

    std::string program() const override { return "nautilus"; }
    std::optional<bool> shown() override;
    bool setShown(bool shown) override;
    bool appliesToOpenWindows() const override { return true; }

private:
    std::optional<std::filesystem::path> keyFile_;
};

}  // namespace velmo::platform::linux_impl
