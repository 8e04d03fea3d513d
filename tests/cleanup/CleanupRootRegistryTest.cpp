/*
 * Builds a small folder tree on disk for each case, feeds paths to a cleanup root registry and
 * compares what it kept. Paths enter either relative to the home folder or as a full path together
 * with the base folder they must lie below. The tree has to stand before the first path is added,
 * because existence, file type and links decide the outcome. A refused path raises no error, so
 * the list of roots afterwards is the only evidence of what was accepted.
 */
#include "cleanup/CleanupRootRegistry.h"

#include "CatalogHome.h"

#include <gtest/gtest.h>

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
namespace fs = std::filesystem;

// Overlap is settled by order alone: of two nested folders the one added first stays, whether it
// is the outer or the inner one. The order of the adds is therefore part of each case, and sorting
// them would change what is tested.
TEST(CleanupRootRegistry, AdmitsOnlyExistingSafeFoldersAndTheFirstOfOverlappingOnes) {
    struct Add {
        std::string path;  // home-relative, or placed when base is given
        std::string label;
        std::string base = {};  // none: add below the home folder
    };
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        std::vector<Add> adds;
        // Compared as a whole list, so an extra root, a missing one and a changed order all fail.
        std::vector<std::pair<std::string, std::string>> expected;  // path, label in order
    };
    // In the double dot case, Library/Missing does not exist, so looking up the raw path on disk
    // would fail. It is accepted as Library/Caches/Yarn only because the dots are resolved in the
    // text before the disk is asked.
    const Case cases[] = {
        {"a missing folder and a file yield nothing; the next one still registers",
         {"Library/Caches/Yarn"},
         {"Library/Caches/file"},
         {},
         {{"Library/Caches/Missing", "missing"},
          {"Library/Caches/file", "file"},
          {"Library/Caches/Yarn", "yarn"}},
         {{"Library/Caches/Yarn", "yarn"}}},
        {"a symbolic link to a folder, and a folder behind one",
         {"real/Cache"},
         {},
         {{"Library/Caches/Link", "real"}},
         {{"Library/Caches/Link", "link"}, {"Library/Caches/Link/Cache", "behind"}},
         {}},
        {"the same folder again, however it is written",
         {"Library/Caches/Yarn"},
         {},
         {},
         {{"Library/Caches/Yarn", "first"},
          {"Library/Caches/Yarn/.", "dot"},
          {"Library//Caches/Yarn/", "slashes"}},
         {{"Library/Caches/Yarn", "first"}}},
        {"a folder inside an earlier one",
         {"Library/Logs/Velmo"},
         {},
         {},
         {{"Library/Logs", "old logs"}, {"Library/Logs/Velmo", "inner"}},
         {{"Library/Logs", "old logs"}}},
        {"a folder around an earlier one: the earlier, smaller one stays",
         {"Library/Logs/Velmo"},
         {},
         {},
         {{"Library/Logs/Velmo", "inner"}, {"Library/Logs", "old logs"}},
         {{"Library/Logs/Velmo", "inner"}}},
        {"a sibling whose name only begins with an earlier folder's name",
         {"Library/Caches/Yarn", "Library/Caches/Yarn2"},
         {},
         {},
         {{"Library/Caches/Yarn", "yarn"}, {"Library/Caches/Yarn2", "yarn2"}},
         {{"Library/Caches/Yarn", "yarn"}, {"Library/Caches/Yarn2", "yarn2"}}},
        {"the home folder itself and paths that lead out of it",
         {"Library", "../outside"},
         {},
         {},
         {{"", "home"}, {".", "dot"}, {"Library/..", "up"}, {"../outside", "outside"}},
         {}},
        {"a double dot that stays below the home folder is judged by the standardized path",
         {"Library/Caches/Yarn"},
         {},
         {},
         {{"Library/Missing/../Caches/Yarn", "yarn"}},
         {{"Library/Caches/Yarn", "yarn"}}},
        {"a discovered folder must lie below the folder it was found in",
         {"Library/Caches/App", "Library/Application Support/App/Cache", "real/Cache"},
         {},
         {{"Library/Linked", "real"}},
         {{"Library/Caches/App", "outside its base", "Library/Application Support"},
          {"Library/Linked/Cache", "below a linked base", "Library/Linked"},
          {"Library/Application Support/App/Cache", "found", "Library/Application Support"}},
         {{"Library/Application Support/App/Cache", "found"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        h.populate(c.folders, c.files, c.links);
        CleanupRootRegistry registry(h.home);
        for (const Add& add : c.adds) {
            // The values between path and label are the same for every add, so only path, base and
            // label can make cases differ.
            if (add.base.empty())
                registry.add(add.path, 0, {}, {}, add.label);
            else
                registry.addURL(h.place(add.path), h.place(add.base), 0, {}, {}, add.label);
        }
        // Roots are turned back into home-relative paths, since every case has a home folder of
        // its own.
        std::vector<std::pair<std::string, std::string>> registered;
        for (const CleanupRoot& root : registry.roots())
            registered.emplace_back(h.describe(root.url), root.label);
        EXPECT_EQ(registered, c.expected);
    }
}

// Both the home folder, with its trailing slash, and the path, with its trailing dot, are written
// unusually on purpose. Filesystem paths compare element by element, so a stored path that still
// ended in a dot would not equal the plain one expected below.
TEST(CleanupRootRegistry, ARootKeepsTheValuesItWasRegisteredWith) {
    CatalogHome h;
    h.folders({"Library/iTunes/iPhone Software Updates"});
    CleanupRootRegistry registry(h.home.string() + "/");
    registry.add("Library/iTunes/iPhone Software Updates/.", 604800, {"com.example.App"}, {"AMPDevicesAgent"},
                 "cached device firmware", std::set<std::string>{"ipsw"});
    // Stops the test here when nothing was registered, as the next check reads the first element.
    ASSERT_EQ(registry.roots().size(), 1u);
    EXPECT_EQ(registry.roots()[0], (CleanupRoot{h.home / "Library/iTunes/iPhone Software Updates",
                                                604800,
                                                {"com.example.App"},
                                                {"AMPDevicesAgent"},
                                                "cached device firmware",
                                                std::set<std::string>{"ipsw"}}));
}
