/*
 * Gives the catalog tests a throwaway home and temporary folder, and turns the service's cleanup
 * roots into rows that can be compared and printed. A test fills the folders, changes the
 * environment or the simulated workspace, and then asks for roots. Each request builds a new
 * service from the environment as it then stands, so changes must come first. One helper turns the
 * tests' short paths into real ones, and another turns them back.
 */
#include "CatalogHome.h"

#include "platform/linux/PosixProcessLauncher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmo::cleanup::testing {

namespace fs = std::filesystem;

// GoogleTest finds this through the namespace of Row and uses it in failure messages. Extensions
// are printed only when the row has a set, so an absent set looks different from an empty one,
// which prints as {}.
void PrintTo(const Row& row, std::ostream* out) {
    auto names = [](const std::set<std::string>& set) {
        std::string text = "{";
        for (const auto& name : set) text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
        return text + "}";
    };
    *out << "{\"" << row.path << "\", \"" << row.label << "\", " << row.age << ", " << names(row.owners)
         << ", " << names(row.processes) << ", " << rawValue(row.category);
    if (row.extensions) *out << ", " << names(*row.extensions);
    *out << "}";
}

// Members are initialised in the order the class declares them: the environment needs both paths,
// and the log needs the environment.
CatalogHome::CatalogHome()
    : home(dir / "home"),
      temporary(dir / "tmp"),
      environment{{"HOME", home.string()}, {"TMPDIR", temporary.string()}},
      workspace(std::make_shared<platform::sim::SimWorkspace>()),
      mainLoop(std::make_shared<platform::sim::SimMainLoop>()),
      processTable(std::make_shared<platform::sim::SimProcessTable>()),
      log(std::make_shared<OptimizerLog>(platform::Locations::fromMap(environment))) {
    fs::create_directories(home);
    fs::create_directories(temporary);
    ::chmod(temporary.c_str(), 0700);
}

void CatalogHome::setVariable(const std::string& name, const std::string& value) {
    // The log was made from the old environment's locations, so it is made anew.
    environment[name] = value;
    log = std::make_shared<OptimizerLog>(platform::Locations::fromMap(environment));
}

fs::path CatalogHome::place(const std::string& path) const {
    if (path.starts_with("$TMP/")) return temporary / path.substr(5);
    if (path.starts_with("/")) return path;
    return home / path;
}

std::string CatalogHome::describe(const fs::path& path) const {
    const std::string text = path.string();
    // The added slash keeps a sibling such as home2 from passing as a path below home.
    if (text.starts_with(home.string() + "/")) return text.substr(home.string().size() + 1);
    if (text.starts_with(temporary.string() + "/"))
        return "$TMP/" + text.substr(temporary.string().size() + 1);
    return text;
}

void CatalogHome::folders(const std::vector<std::string>& paths) const {
    for (const auto& path : paths) fs::create_directories(place(path));
}

void CatalogHome::files(const std::vector<std::string>& paths) const {
    for (const auto& path : paths) testkit::writeFile(place(path));
}

void CatalogHome::links(const std::vector<std::pair<std::string, std::string>>& links) const {
    for (const auto& [link, target] : links) {
        if (!fs::exists(place(target))) fs::create_directories(place(target));
        fs::create_directories(place(link).parent_path());
        fs::create_symlink(place(target), place(link));
    }
}

void CatalogHome::populate(const std::vector<std::string>& folderPaths,
                           const std::vector<std::string>& filePaths,
                           const std::vector<std::pair<std::string, std::string>>& linkPairs) const {
    // Links come last so that targets made here are kept; links() would create a missing target as
    // a folder, even one meant to be a file.
    folders(folderPaths);
    files(filePaths);
    links(linkPairs);
}

CleanupService CatalogHome::service(CleanupService::Options options, CleanupService::Clock now) const {
    return CleanupService(platform::Locations::fromMap(environment), std::move(now), log, workspace, mainLoop,
                          std::make_shared<platform::linux_impl::PosixProcessLauncher>(), processTable,
                          std::move(options));
}

CleanupService::Options CatalogHome::noTools() {
    CleanupService::Options options;
    // Empty search lists keep the host's own package managers out of the results.
    options.tools.searchFolders.clear();
    options.tools.brewExecutables.clear();
    options.tools.environment = CleanupProcessEnvironment::Environment{{"PATH", "/usr/bin:/bin"}};
    return options;
}

std::vector<Row> CatalogHome::describe(const std::vector<CleanupRoot>& roots) const {
    const CleanupService catalog = service();
    std::vector<Row> rows;
    for (const auto& root : roots)
        rows.push_back(Row{describe(root.url), root.label, root.minimumAge, root.ownerBundleIdentifiers,
                           root.ownerProcessNames, catalog.category(root), root.allowedExtensions});
    return rows;
}

std::vector<Row> CatalogHome::roots() const { return describe(service().cleanupRoots()); }

}  // namespace velmo::cleanup::testing
