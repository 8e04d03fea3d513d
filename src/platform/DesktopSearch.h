#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// The desktop's file-search indexer, as far as the optimizer needs it: the folders it is told to
// index, a health check and one query. The check and the query talk only to an indexer that runs
// already, since asking one that does not would start it. Every call blocks the calling worker
// thread.
class DesktopSearch {
public:
    enum class Engine { none, tracker3, baloo };

    // One setting that names folders to index, with its entries as stored (aliases included).
    struct RuleList {
        std::string name;
        std::vector<std::string> rules;

        bool operator==(const RuleList&) const = default;
    };

    virtual ~DesktopSearch() = default;

    // The indexer that serves this user; none when no indexer is installed and set up.
    virtual Engine engine() = 0;
    // Every folder setting of the indexer. Nothing when there is no indexer or a setting cannot be
    // read.
    virtual std::optional<std::vector<RuleList>> folderRules() = 0;
    // Takes the removed entries out of one setting; kept is what must remain, in order. True only
    // when the indexer took the change.
    virtual bool removeFolderRules(const std::string& list, const std::vector<std::string>& removed,
                                   const std::vector<std::string>& kept) = 0;
    // Whether the indexer's service runs now; asking this starts nothing.
    virtual bool isRunning() = 0;
    // Whether the running indexer answers its status check; false when it does not run.
    virtual bool status() = 0;
    // The running indexer's answer to one query in its own language, as it sends it; nothing when it
    // does not run or cannot answer.
    virtual std::optional<std::string> query(const std::string& text) = 0;
};

}  // namespace velmo::platform
