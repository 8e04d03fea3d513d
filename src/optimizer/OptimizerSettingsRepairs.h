#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "optimizer/OptimizerProcessRunner.h"
#include "optimizer/OptimizerRecoveryFolder.h"
#include "optimizer/OptimizerTaskOutcome.h"
#include "platform/DesktopSearch.h"
#include "platform/Locations.h"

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
        std::shared_ptr<platform::DesktopSearch> search;
        std::filesystem::path home;
        std::filesystem::path preferencesRoot;  // $XDG_CONFIG_HOME
        std::filesystem::path sharedFileList;   // $XDG_DATA_HOME/recently-used.xbel
        uid_t userID = 0;
        // The system's defaults tool; nothing where the system has none.
        std::optional<std::string> defaultsTool;
        // Where the running processes and the mount table are read, and the volumes that this system
        // mounts, mounted now or not (tests use fixtures).
        std::filesystem::path procRoot = "/proc";
        std::filesystem::path fileSystemTable = "/etc/fstab";
        // Runs after a file was judged broken and before it is moved; tests change the file there.
        std::function<void(const std::filesystem::path&)> beforeMove;
    };

    // The places of this user's session; no defaults tool (this OS has none).
    static Context contextFor(const platform::Locations& locations,
                              std::shared_ptr<const OptimizerProcessRunner> runner,
                              std::shared_ptr<const OptimizerRecoveryFolder> recovery,
                              std::shared_ptr<platform::DesktopSearch> search, uid_t userID);

    explicit OptimizerSettingsRepairs(Context context);

    // Settings files (".plist", ".xml") in the settings folder and its direct sub-folders that their
    // programs' readers refuse are moved to "Preferences", unless their owner (the sub-folder's name,
    // or the file name without extension at the top, matched to running programs without regard to
    // case) runs or the file changed since it was read. A property list is judged by libplist; any
    // other XML only by whether it is XML at all, since its program's own reader is not known here.
    // At most 500 such files are examined per run. The report names each file moved and where it
    // went, and each broken file left where it is and why.
    OptimizerTaskReport repairBrokenPreferences() const;
    // Deletes each legacy override that is set ("1", "true", "yes") with the defaults tool.
    OptimizerTaskOutcome restoreLegacyOverrides() const;
    // Takes the indexer's rules for folders that are gone out of its settings; rules on volumes that
    // are mounted, or meant to be, stay.
    OptimizerTaskOutcome pruneOrphanedSpotlightRules() const;
    // Moves a recent-files list that GLib's bookmark reader refuses to "SharedFileLists", unless a
    // process holds it open or it changed since it was read; the report names where it went.
    OptimizerTaskReport repairSharedFileLists() const;

private:
    enum class Verdict { fine, broken, notJudged };
    struct Judgement {
        Verdict verdict = Verdict::notJudged;
        OptimizerRecoveryFolder::FileIdentity identity;  // of the bytes judged
    };
    Judgement judge(const std::filesystem::path& file) const;
    bool ownerRuns(const std::string& owner) const;
    // Moves a broken file unless it changed since it was judged; where it went.
    std::optional<std::filesystem::path> moveJudged(const std::filesystem::path& file,
                                                    const Judgement& judgement,
                                                    const std::string& category) const;
    // "<file> dipindahin ke <where>".
    std::string movedLine(const std::filesystem::path& file, const std::filesystem::path& target) const;

    Context context_;
};

}  // namespace velmo::optimizer
