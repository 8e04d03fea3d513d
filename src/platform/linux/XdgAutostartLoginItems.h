#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/LoginItems.h"

namespace velmo::platform::linux_impl {

// The application as an XDG autostart entry, "com.quintel.Velmo.desktop" in the user's autostart
// folder, started by the session at login with the running program's path. Whatever has that name is
// the application's own, whichever copy it starts. The entry counts as enabled only while it is not
// hidden or switched off and names the running program; otherwise it is outdated, so that switching
// on writes it anew for the running copy and switching off removes it. It is written atomically and
// owner-only, into the folder as it is; removing it never follows a link.
class XdgAutostartLoginItems : public LoginItems {
public:
    static constexpr const char* kEntryName = "com.quintel.Velmo.desktop";
    using ProgramPath = std::function<std::optional<std::filesystem::path>()>;

    // autostartFolder is $XDG_CONFIG_HOME/autostart; programPath answers the running program's path.
    XdgAutostartLoginItems(std::filesystem::path autostartFolder, ProgramPath programPath);

    LoginItemStatus status() const override;
    void registerApp() override;
    void unregisterApp() override;

    std::filesystem::path entryPath() const { return folder_ / kEntryName; }
    // The entry for a program, or nothing for a path that an autostart reader would not take back
    // unchanged (relative, not UTF-8, a control character, a "%", an executable that was removed).
    static std::optional<std::string> entryFor(const std::filesystem::path& program);
    // The Exec value that starts exactly the program: quoted, with the quoting and string escapes.
    static std::string execValue(const std::string& program);

private:
    std::filesystem::path folder_;
    ProgramPath programPath_;
};

}  // namespace velmo::platform::linux_impl
