/*
 * Pins down, on real files in a temporary home, which applications may be uninstalled and which of
 * their leftovers may go with them. CleanUninstallHome writes the XDG user-dirs file and derives
 * its places from that home, so the answers do not depend on the account that runs the tests. The
 * policy tests are tables, and a SCOPED_TRACE names the row in a failure. The two tests that check
 * paths on disk build their whole tree of files and links before the loop, because one tree serves
 * all rows. The last test uses plain values and no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "optimizer/CleanUninstallHome.h"
#include "optimizer/CleanUninstallModels.h"
#include "optimizer/CleanUninstallPolicy.h"

namespace fs = std::filesystem;
using velmo::optimizer::CleanUninstallError;
using velmo::optimizer::CleanUninstallPolicy;
using velmo::optimizer::InstalledApplication;
using velmo::optimizer::testing::CleanUninstallHome;
namespace testkit = velmo::testkit;

TEST(CleanUninstallPolicy, OnlyIdsThatCannotNameASharedFolderNameFoldersOfLeftovers) {
    // The prefix "org.example." is 12 bytes, so 243 letters bring the id to exactly 255 bytes,
    // which is still accepted; the row with one more letter is refused by every check.
    const std::string longest = "org.example." + std::string(255 - 12, 'a');
    struct Case {
        std::string identifier;
        bool applicationId;  // three elements or more
        bool entryId;        // may name a listed application and its entries
        bool namesFolders;   // names the folders of its leftovers
    };
    // In these rows an id that is an application id or names folders is also an entry id, but not
    // the reverse: "obsidian" has too few elements for an application id, and "cache" may name an
    // entry but not a folder, since others share that name. "Config" is refused like "cache", so
    // capitals do not rescue a shared name.
    const Case cases[] = {
        {"org.example.Tool", true, true, true},
        {"io.github.some_one.Tool-2", true, true, true},
        {longest, true, true, true},
        {longest + "a", false, false, false},  // 256 bytes
        {"org.example", false, true, true},    // two elements
        {"obsidian", false, true, true},
        {"Tool", false, true, true},
        {"ab", false, true, false},  // shorter than three characters
        {"cache", false, true, false},
        {"Config", false, true, false},
        {"share", false, true, false},
        {"applications", false, true, false},
        {"org.example.1Tool", false, false, false},  // an element starting with a digit
        {"2org.example.Tool", false, false, false},
        {"org/example/Tool", false, false, false},
        {"org.example.Tool/..", false, false, false},
        {"..", false, false, false},
        {"org..Tool", false, false, false},
        {".org.example.Tool", false, false, false},
        {"org.example.Tool.", false, false, false},
        {"org.example.*", false, false, false},
        {"org.example.Tööl", false, false, false},
        {"org.example.To ol", false, false, false},
        {"", false, false, false},
    };
    const CleanUninstallHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(CleanUninstallPolicy::isValidIdentifier(c.identifier), c.applicationId);
        EXPECT_EQ(CleanUninstallPolicy::isEntryIdentifier(c.identifier), c.entryId);
        // The home holds none of these files, so relatedPaths has to list candidates by name
        // alone, whether or not they exist. Whether one may be removed is a separate question, put
        // to isSafeRelatedTarget.
        const auto paths = CleanUninstallPolicy::relatedPaths(c.identifier, home.places);
        // No leftover path comes from an id that is not one; its entries come from any that is.
        EXPECT_EQ(paths.empty(), !c.entryId);
        // The Flatpak data folder stands for the folders named after the id. For "ab" the list is
        // not empty, as it has entries, yet it must lack .var/app/ab; for "obsidian" it must hold
        // .var/app/obsidian.
        const bool namesSandbox =
            std::find(paths.begin(), paths.end(), home / ".var/app" / c.identifier) != paths.end();
        EXPECT_EQ(namesSandbox, c.namesFolders);
        EXPECT_EQ(CleanUninstallPolicy::namesOwnFolders(c.identifier), c.namesFolders);
    }
    // The names an application's folders may have besides its id: its program's, its entry's Name.
    for (const auto& [name, own] : std::vector<std::pair<std::string, bool>>{{"Notely", true},
                                                                             {"Visual Studio Code", true},
                                                                             {"notes-cli", true},
                                                                             {"CONFIG", false},
                                                                             {"Icons", false},
                                                                             {"ab", false},
                                                                             {".notely", false},
                                                                             {"AC/DC", false},
                                                                             {"Tab\tName", false},
                                                                             {"", false}}) {
        SCOPED_TRACE(name);
        // Folder names are looser than ids: "Visual Studio Code" passes, while an id with a space
        // is refused above. A slash, a tab, a leading dot, too few characters or a shared name
        // still rules a name out.
        EXPECT_EQ(CleanUninstallPolicy::isOwnFolderName(name), own);
    }
}

TEST(CleanUninstallPolicy, EligibleApplicationsAreTheUsersOwnItemsBelowTheirRoot) {
    CleanUninstallHome home;
    home.program("Applications/Tool/bin/run");
    home.program("Applications/Tool.AppImage");
    home.program("elsewhere/Real/run");
    // The target is a real folder with a program in it, so the link is the only reason to refuse
    // this entry.
    fs::create_directory_symlink(home / "elsewhere/Real", home / "Applications/Linked");
    fs::create_directories(home / ".local/share/flatpak/app/org.example.Flat");
    // A file where a Flatpak has its folder. Its name matches a valid id, so only its kind can
    // fail it.
    home.program(".local/share/flatpak/app/org.example.File");
    // Starts with the same text as the root, so a check that compared strings instead of path
    // elements would accept it.
    home.program("ApplicationsOld/Tool/run");
    home.program(".local/bin/tool");
    home.program(".local/bin/sub/tool");
    fs::create_directories(home / ".local/bin/folder");
    fs::create_directories(home / ".local/share/flatpak/app/Flat");
    // Links in ~/.local/bin, as package managers install for the user.
    home.program(".local/share/pipx/venvs/tool/bin/tool");
    // A relative target is resolved from the link's own folder: from .local/bin it leads to
    // .local/share/pipx/venvs/tool/bin/tool, the file written above.
    fs::create_symlink("../share/pipx/venvs/tool/bin/tool", home / ".local/bin/linked");
    fs::create_symlink("/usr/bin/true", home / ".local/bin/system");
    fs::create_symlink(home / ".local/share/gone", home / ".local/bin/dangling");
    fs::create_symlink(home / ".local/share/pipx", home / ".local/bin/folderlink");
    fs::create_symlink(home / "Applications/Tool.AppImage", home / "Applications/Link.AppImage");
    // A row that leaves out the last members gets the id org.example.Tool and expects a refusal.
    struct Case {
        const char* name;
        fs::path url;
        std::string identifier = "org.example.Tool";
        bool eligible = false;
    };
    // The rules differ by root. ~/Applications takes a folder or a file under an entry id, but no
    // link. ~/.local/bin takes files directly in it, and links that end at a file of the user's. A
    // Flatpak's folder must bear the very id given, and a short id is not enough there: app/Flat
    // is refused under "Flat".
    const Case cases[] = {
        {"a folder", home / "Applications/Tool", "org.example.Tool", true},
        {"written with a trailing separator", home / "Applications/Tool/", "org.example.Tool", true},
        {"an AppImage", home / "Applications/Tool.AppImage", "org.example.Tool", true},
        {"the program's own id", home / "Applications/Tool", "com.quintel.Velmo"},
        {"an id that is not valid", home / "Applications/Tool", "org/Tool"},
        {"a short entry id", home / "Applications/Tool", "tool", true},
        {"a program in ~/.local/bin", home / ".local/bin/tool", "tool", true},
        {"a folder in ~/.local/bin", home / ".local/bin/folder", "tool"},
        {"a link in ~/.local/bin to the user's program", home / ".local/bin/linked", "tool", true},
        {"a link in ~/.local/bin to the system's program", home / ".local/bin/system", "tool"},
        {"a link in ~/.local/bin that leads nowhere", home / ".local/bin/dangling", "tool"},
        {"a link in ~/.local/bin to a folder", home / ".local/bin/folderlink", "tool"},
        {"a link in ~/Applications", home / "Applications/Link.AppImage"},
        {"deeper in ~/.local/bin", home / ".local/bin/sub/tool", "tool"},
        {"a Flatpak's folder under a short id", home / ".local/share/flatpak/app/Flat", "Flat"},
        {"a link to a folder", home / "Applications/Linked"},
        {"missing", home / "Applications/Gone"},
        {"the root itself", home / "Applications"},
        {"a name sharing the root's prefix", home / "ApplicationsOld/Tool"},
        {"outside the roots", home / "elsewhere/Real"},
        {"a Flatpak's folder", home / ".local/share/flatpak/app/org.example.Flat", "org.example.Flat", true},
        {"a Flatpak's folder under another id", home / ".local/share/flatpak/app/org.example.Flat",
         "org.example.Other"},
        {"a file in the Flatpak folder", home / ".local/share/flatpak/app/org.example.File",
         "org.example.File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the program's own id. It makes the row with that id fail on the
        // same folder that passes as org.example.Tool; with nullopt, below, that id passes too.
        EXPECT_EQ(CleanUninstallPolicy::isEligibleApplication(c.url, c.identifier, home.places,
                                                              std::string("com.quintel.Velmo")),
                  c.eligible);
    }
    // Without the program's own id only the rule on ids is left.
    EXPECT_TRUE(CleanUninstallPolicy::isEligibleApplication(home / "Applications/Tool", "com.quintel.Velmo",
                                                            home.places, std::nullopt));

    // ~/Applications itself a link: nothing below it qualifies.
    fs::rename(home / "Applications", home / "elsewhere/Applications");
    // Applications/Tool still leads to the folder that passed in the table, so the root being a
    // link is all that changed. This has to follow the loop, whose rows need the real folder.
    fs::create_directory_symlink(home / "elsewhere/Applications", home / "Applications");
    EXPECT_FALSE(CleanUninstallPolicy::isEligibleApplication(home / "Applications/Tool", "org.example.Tool",
                                                             home.places, std::nullopt));
}

TEST(CleanUninstallPolicy, LeftoversAreTheUsersOwnItemsReachedWithoutLinks) {
    CleanUninstallHome home;
    const std::string id = "org.example.Tool";
    testkit::writeFile(home / ".config" / id / "settings");
    testkit::writeFile(home / ".local/share/applications" / (id + ".desktop"));
    testkit::writeFile(home / ".var/app" / id / "data");
    testkit::writeFile(home / "elsewhere" / id / "cache");
    // Through this link .cache/<id> reaches the existing elsewhere/<id>, so a check that followed
    // links on the way would accept it.
    fs::create_directory_symlink(home / "elsewhere", home / ".cache");
    fs::create_directories(home / ".local/state");
    // The reverse of the .cache case: the folders on the way are real and the last element is the
    // link.
    fs::create_directory_symlink(home / "elsewhere" / id, home / ".local/state" / id);
    testkit::writeFile(home / ".local/share/other/Documents/x");
    // "Dokumen" comes from XDG_DOCUMENTS_DIR in this home's user-dirs file, whereas "Documents" is
    // refused although this home's documents folder has another name.
    testkit::writeFile(home / ".local/share/other/Dokumen/x");
    testkit::writeFile(home / ".local/share/given");
    // Giving a file to another user takes root or CAP_CHOWN. Without it lchown returns -1 and the
    // ASSERT ends this test before any row runs.
    ASSERT_EQ(::lchown((home / ".local/share/given").c_str(), 65534, 65534), 0);
    testkit::writeFile(home / ".configOld" / id);
    testkit::writeFile(home / id);
    // The first flag is the answer when folders are allowed. The desktop entry is a plain file and
    // passes both ways; .config/<id> is a folder and passes only the first. Flags left out mean
    // refused both ways.
    struct Case {
        const char* name;
        fs::path candidate;
        bool safe = false;
        bool safeAsFile = false;  // when folders are refused
    };
    const Case cases[] = {
        {"a folder in the config home", home / ".config" / id, true},
        {"a desktop entry", home / ".local/share/applications" / (id + ".desktop"), true, true},
        {"a Flatpak's data", home / ".var/app" / id, true},
        {"a link on the way", home / ".cache" / id},
        {"a link itself", home / ".local/state" / id},
        {"a protected name on the way", home / ".local/share/other/Documents/x"},
        {"a user folder's name on the way", home / ".local/share/other/Dokumen/x"},
        {"another user's", home / ".local/share/given"},
        {"a base itself", home / ".config"},
        {"a name sharing a base's prefix", home / ".configOld" / id},
        {"directly in home", home / id},
        {"missing", home / ".config/org.example.Gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanUninstallPolicy::isSafeRelatedTarget(c.candidate, home.places, true), c.safe);
        EXPECT_EQ(CleanUninstallPolicy::isSafeRelatedTarget(c.candidate, home.places, false), c.safeAsFile);
    }
    // Only the number of names is fixed here, so adding or dropping one must be matched in this
    // line.
    EXPECT_EQ(CleanUninstallPolicy::protectedUserFolderNames().size(), 9u);
}

TEST(CleanUninstallModels, IdentityAndTexts) {
    const InstalledApplication a{"Tool", "org.example.Tool", "/home/u/Applications/./x/../Tool/"};
    // The id is the path in normal form: "./" goes, "x/.." cancels out and the trailing separator
    // is dropped. The path need not exist.
    EXPECT_EQ(a.id(), "/home/u/Applications/Tool");
    // Equality does not go by id(): two values for the same folder differ when their paths are
    // spelled differently.
    EXPECT_NE(a, (InstalledApplication{"Tool", "org.example.Tool", "/home/u/Applications/Tool"}));
    // The texts shown to the user are compared word for word, so a change of wording has to be
    // made here as well. The unqualified call finds description() through the namespace of its
    // argument.
    EXPECT_EQ(description(CleanUninstallError::applicationStillRunning),
              "Aplikasinya masih jalan. Tutup dulu, lalu coba lagi.");
    EXPECT_EQ(description(CleanUninstallError::applicationChanged),
              "Aplikasinya berubah sejak dipilih. Proses dibatalin biar aman.");
    EXPECT_EQ(description(CleanUninstallError::removalFailed),
              "Aplikasinya belum bisa dihapus. Pastikan udah ditutup dan akunmu punya izin.");
}
