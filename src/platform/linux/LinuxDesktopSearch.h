#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "platform/DesktopSearch.h"
#include "platform/ProcessLauncher.h"

namespace velmo::platform::linux_impl {

// The indexers' tools by absolute path; tests point them at fixture scripts.
struct LinuxDesktopSearchTools {
    std::string tracker3 = "/usr/bin/tracker3";
    std::string gsettings = "/usr/bin/gsettings";
    std::string balooctl = "/usr/bin/balooctl";
};

// The desktop's indexer: tracker3 when it is installed and its miner's settings schema is known to
// gsettings (the folder settings "index-recursive-directories" and "index-single-directories"),
// else Baloo when balooctl is installed (the folders it is told to include, read from baloofilerc
// and removed one by one with "balooctl config rm includeFolders"). Tracker's miner is asked on the
// session bus (the tools' DBUS_SESSION_BUS_ADDRESS, else the process's own) only while it owns its
// name there, and never with leave to start it: its status check and its SPARQL endpoint.
class LinuxDesktopSearch : public DesktopSearch {
public:
    using Tools = LinuxDesktopSearchTools;

    static constexpr const char* kTrackerSchema = "org.freedesktop.Tracker3.Miner.Files";
    static constexpr const char* kTrackerMiner = "org.freedesktop.Tracker3.Miner.Files";
    static constexpr const char* kBalooRuleList = "includeFolders";

    // environment is the tools' complete environment (gsettings finds its settings through it);
    // configHome is where baloofilerc lives.
    LinuxDesktopSearch(std::shared_ptr<ProcessLauncher> launcher,
                       std::map<std::string, std::string> environment, std::filesystem::path configHome,
                       Tools tools = {});

    Engine engine() override;
    std::optional<std::vector<RuleList>> folderRules() override;
    bool removeFolderRules(const std::string& list, const std::vector<std::string>& removed,
                           const std::vector<std::string>& kept) override;
    bool isRunning() override;
    bool status() override;
    std::optional<std::string> query(const std::string& text) override;

private:
    // Standard output of a run that exited 0 within the time (seconds); nothing otherwise.
    std::optional<std::string> output(const std::string& tool, std::vector<std::string> arguments,
                                      int seconds) const;
    std::optional<std::vector<std::string>> trackerList(const std::string& key) const;
    std::optional<std::vector<std::string>> balooFolders() const;
    bool trackerRuns() const;

    std::shared_ptr<ProcessLauncher> launcher_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path configHome_;
    Tools tools_;
};

}  // namespace velmo::platform::linux_impl
