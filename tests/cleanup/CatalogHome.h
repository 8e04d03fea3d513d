#pragma once

#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupRoot.h"
#include "cleanup/CleanupService.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimWorkspace.h"

#include "testkit/TempDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmo::cleanup::testing {

// A catalog root as the tests spell it: the path relative to the home folder, "$TMP/…" below the
// temporary folder or absolute elsewhere, with the category the service gives it.
struct Row {
    std::string path;
    std::string label;
    double age = 0;
    std::set<std::string> owners;
    std::set<std::string> processes;
    CleanupCategory category = CleanupCategory::applicationCaches;
    std::optional<std::set<std::string>> extensions = std::nullopt;

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out);

// A temporary home folder ("home") beside a private temporary folder ("tmp", mode 0700) that
// $TMPDIR names, with a simulated workspace.
class CatalogHome {
public:
    CatalogHome();

    testkit::TempDir dir;
    std::filesystem::path home;
    std::filesystem::path temporary;
    std::map<std::string, std::string> environment;
    std::shared_ptr<platform::sim::SimWorkspace> workspace;
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop;
    std::shared_ptr<platform::sim::SimProcessTable> processTable;
    std::shared_ptr<OptimizerLog> log;

    // Sets a variable of the home's environment (before the service is made).
    void setVariable(const std::string& name, const std::string& value);

    // "$TMP/x" below the temporary folder, an absolute path as it is, anything else below home.
    std::filesystem::path place(const std::string& path) const;
    std::string describe(const std::filesystem::path& path) const;

    void folders(const std::vector<std::string>& paths) const;
    void files(const std::vector<std::string>& paths) const;
    // Each link (placed) points at its target (placed), which is made as a folder when missing.
    void links(const std::vector<std::pair<std::string, std::string>>& links) const;
    // The folders, then the files, then the links.
    void populate(const std::vector<std::string>& folderPaths, const std::vector<std::string>& filePaths,
                  const std::vector<std::pair<std::string, std::string>>& linkPairs) const;

    // A service on this home with the real process launcher; by default no package manager is
    // looked for anywhere.
    CleanupService service(
        CleanupService::Options options = noTools(),
        CleanupService::Clock now = [] { return std::chrono::system_clock::now(); }) const;
    static CleanupService::Options noTools();
    std::vector<Row> roots() const;
    std::vector<Row> describe(const std::vector<CleanupRoot>& roots) const;
};

}  // namespace velmo::cleanup::testing
