#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "optimizer/OptimizerProcessRunner.h"
#include "optimizer/OptimizerRecoveryFolder.h"
#include "optimizer/OptimizerTaskOutcome.h"
#include "platform/DesktopSearch.h"
#include "platform/Locations.h"
#include "platform/ProcessTable.h"

namespace velmo::optimizer {

// Four tasks of Optimize System that repair the user's own settings: broken settings files of
// other programs, legacy defaults overrides, indexing rules of folders that are gone and a broken
// recent-files list. Damaged files are never deleted: they go to the recovery folder. Every task
// blocks the calling worker thread and never throws.
class OptimizerSettingsRepairs {
public:
    static constexpr std::size_t kPreferenceExaminationLimit = 500;
    // A settings file larger than this is not judged.
    static constexpr std::size_t kLargestJudgedFile = 16 * 1024 * 1024;

    struct Context {
        std::shared_ptr<const OptimizerProcessRunner> runner;
        std::shared_ptr<const OptimizerRecoveryFolder> recovery;
        std::shared_ptr<const platform::ProcessTable> processes;
        std::shared_ptr<platform::DesktopSearch> search;
        std::filesystem::path home;
        std::filesystem::path preferencesRoot;  // $XDG_CONFIG_HOME
        std::filesystem::path sharedFileList;   // $XDG_DATA_HOME/recently-used.xbel
        uid_t userID = 0;
        // The system's defaults tool; nothing where the system has none.
        std::optional<std::string> defaultsTool;
    };

    // The places of this user's session; no defaults tool (this OS has none).
    static Context contextFor(const platform::Locations& locations,
                              std::shared_ptr<const OptimizerProcessRunner> runner,
                              std::shared_ptr<const OptimizerRecoveryFolder> recovery,
                              std::shared_ptr<const platform::ProcessTable> processes,
                              std::shared_ptr<platform::DesktopSearch> search, uid_t userID);

    explicit OptimizerSettingsRepairs(Context context);

    // Settings files (".plist", ".xml") in the settings folder and its direct sub-folders that do
    // not parse are moved to "Preferences", unless their owner (the sub-folder's name, or the file
    // name without extension at the top) runs. At most 500 such files are examined per run.
    OptimizerTaskOutcome repairBrokenPreferences() const;
    // Deletes each legacy override that is set ("1", "true", "yes") with the defaults tool.
    OptimizerTaskOutcome restoreLegacyOverrides() const;
    // Takes the indexer's rules for folders that are gone out of its settings.
    OptimizerTaskOutcome pruneOrphanedSpotlightRules() const;
    // Moves a recent-files list that is not well-formed XML to "SharedFileLists".
    OptimizerTaskOutcome repairSharedFileLists() const;

private:
    enum class Verdict { fine, broken, notJudged };
    Verdict judge(const std::filesystem::path& file) const;
    bool ownerRuns(const std::string& owner) const;

    Context context_;
};

}  // namespace velmo::optimizer
