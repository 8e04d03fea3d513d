#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "optimizer/StandardFolderRepairReport.h"
#include "platform/Locations.h"
#include "support/UnitFile.h"

namespace velmo::optimizer {

// The optimizer's static rules.
struct OptimizerMaintenancePolicy {
    struct StandardFolder {
        std::string name;  // shown in issue texts
        std::filesystem::path path;

        bool operator==(const StandardFolder&) const = default;
    };

    // Runs right after a folder's bits were changed, with the folder's descriptor; tests use it to
    // make the verification fail.
    using FolderChangeHook = std::function<void(int fd)>;

    // A legacy defaults override: removed when it is set.
    struct LegacyOverride {
        const char* domain;
        const char* key;
    };
    static constexpr std::array<LegacyOverride, 5> legacyOverrides{{
        {"NSGlobalDomain", "NSAppSleepDisabled"},
        {"NSGlobalDomain", "NSDisabledAutomaticTermination"},
        {"com.apple.frameworks.diskimages", "skip-verify"},
        {"com.apple.frameworks.diskimages", "skip-verify-locked"},
        {"com.apple.frameworks.diskimages", "skip-verify-remote"},
    }};

    // The home folder ("Home"), the user folders of user-dirs.dirs (desktop, documents, downloads,
    // videos, music, pictures, public) and the four XDG base folders that hold the user's settings,
    // data, caches and state. A user folder that resolves to the home folder is switched off and
    // left out, and a folder already listed is not listed twice. Each is named by its path below the
    // home folder, else by its full path.
    static std::vector<StandardFolder> standardFolders(const platform::Locations& locations);

    // Makes sure that each standard folder grants its owner read, write and search: only missing
    // owner bits are added, through a descriptor opened on the very folder examined, and a change
    // that does not verify is undone on the same descriptor. Never throws.
    static StandardFolderRepairReport repairStandardFolderAccess(const platform::Locations& locations,
                                                                 uid_t userID,
                                                                 const FolderChangeHook& afterChange = {});
    static StandardFolderRepairReport repairStandardFolderAccess(const std::filesystem::path& home,
                                                                 const std::vector<StandardFolder>& folders,
                                                                 uid_t userID,
                                                                 const FolderChangeHook& afterChange = {});

    // A settings file of another program that the optimizer may judge: a ".plist" or ".xml" file
    // directly in the settings folder or in one of its direct sub-folders, a regular file (no
    // symbolic link) of the user with exactly one hard link.
    static bool isThirdPartyPreference(const std::filesystem::path& file,
                                       const std::filesystem::path& preferencesRoot, uid_t userID);

    // An indexing rule that names a folder that is gone: an absolute path strictly below the home
    // folder whose lstat answers "no such file" while its parent folder exists. Aliases ("&DOCUMENTS",
    // "$HOME"), paths outside the home folder and any lookup that fails otherwise keep the rule, and
    // so does a path at or below one of the mount points (those mounted now and those where volumes
    // are meant to be mounted) that lie below the home folder: its folder may be absent only because
    // its volume is not mounted now.
    static bool isOrphanedSearchRule(const std::string& rule, const std::filesystem::path& home,
                                     const std::vector<std::filesystem::path>& mountPoints);

    // The program a user service starts: the first word of the effective first "ExecStart=" of its
    // [Service] section, with the prefixes "@-:+!" dropped, quotes and escapes resolved and "%h" and
    // "%%" expanded. Nothing when there is none, when it is relative or when it holds any other
    // specifier (it cannot be verified here).
    static std::optional<std::string> launchAgentProgram(const support::UnitFile& unit,
                                                         const std::filesystem::path& home);
};

}  // namespace velmo::optimizer
