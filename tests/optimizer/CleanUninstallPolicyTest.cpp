#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(CleanUninstallPolicy, AcceptsOnlyApplicationIdsThatCannotNameASharedFolder) {
    const std::string longest = "org.example." + std::string(255 - 12, 'a');
    struct Case {
        std::string identifier;
        bool valid;
    };
    const Case cases[] = {
        {"org.example.Tool", true},
        {"io.github.some_one.Tool-2", true},
        {longest, true},
        {longest + "a", false},  // 256 bytes
        {"org.example", false},  // two elements
        {"Tool", false},
        {"org.example.1Tool", false},  // an element starting with a digit
        {"2org.example.Tool", false},
        {"org/example/Tool", false},
        {"org.example.Tool/..", false},
        {"..", false},
        {"org..Tool", false},
        {".org.example.Tool", false},
        {"org.example.Tool.", false},
        {"org.example.*", false},
        {"org.example.Tööl", false},
        {"org.example.To ol", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(CleanUninstallPolicy::isValidIdentifier(c.identifier), c.valid);
        // No leftover path comes from an id that is not valid.
        EXPECT_EQ(CleanUninstallPolicy::relatedPaths(c.identifier, CleanUninstallHome().places).empty(), !c.valid);
    }
}

TEST(CleanUninstallPolicy, EligibleApplicationsAreTheUsersOwnItemsBelowTheirRoot) {
    CleanUninstallHome home;
    home.program("Applications/Tool/bin/run");
    home.program("Applications/Tool.AppImage");
    home.program("elsewhere/Real/run");
    fs::create_directory_symlink(home / "elsewhere/Real", home / "Applications/Linked");
    fs::create_directories(home / ".local/share/flatpak/app/org.example.Flat");
    home.program(".local/share/flatpak/app/org.example.File");
    home.program("ApplicationsOld/Tool/run");
    struct Case {
        const char* name;
        fs::path url;
        std::string identifier = "org.example.Tool";
        bool eligible = false;
    };
    const Case cases[] = {
        {"a folder", home / "Applications/Tool", "org.example.Tool", true},
        {"written with a trailing separator", home / "Applications/Tool/", "org.example.Tool", true},
        {"an AppImage", home / "Applications/Tool.AppImage", "org.example.Tool", true},
        {"the program's own id", home / "Applications/Tool", "com.quintel.Velmo"},
        {"an id that is not valid", home / "Applications/Tool", "Tool"},
        {"a link to a folder", home / "Applications/Linked"},
        {"missing", home / "Applications/Gone"},
        {"the root itself", home / "Applications"},
        {"a name sharing the root's prefix", home / "ApplicationsOld/Tool"},
        {"outside the roots", home / "elsewhere/Real"},
        {"a Flatpak's folder", home / ".local/share/flatpak/app/org.example.Flat", "org.example.Flat", true},
        {"a Flatpak's folder under another id", home / ".local/share/flatpak/app/org.example.Flat", "org.example.Other"},
        {"a file in the Flatpak folder", home / ".local/share/flatpak/app/org.example.File", "org.example.File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanUninstallPolicy::isEligibleApplication(c.url, c.identifier, home.places,
                                                              std::string("com.quintel.Velmo")),
                  c.eligible);
    }
    // Without the program's own id only the rule on ids is left.
    EXPECT_TRUE(CleanUninstallPolicy::isEligibleApplication(home / "Applications/Tool", "com.quintel.Velmo",
                                                            home.places, std::nullopt));

    // ~/Applications itself a link: nothing below it qualifies.
    fs::rename(home / "Applications", home / "elsewhere/Applications");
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
    fs::create_directory_symlink(home / "elsewhere", home / ".cache");
    fs::create_directories(home / ".local/state");
    fs::create_directory_symlink(home / "elsewhere" / id, home / ".local/state" / id);
    testkit::writeFile(home / ".local/share/other/Documents/x");
    testkit::writeFile(home / ".local/share/other/Dokumen/x");
    testkit::writeFile(home / ".local/share/given");
    ASSERT_EQ(::lchown((home / ".local/share/given").c_str(), 65534, 65534), 0);
    testkit::writeFile(home / ".configOld" / id);
    testkit::writeFile(home / id);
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
    EXPECT_EQ(CleanUninstallPolicy::protectedUserFolderNames().size(), 9u);
}

TEST(CleanUninstallModels, IdentityAndTexts) {
    const InstalledApplication a{"Tool", "org.example.Tool", "/home/u/Applications/./x/../Tool/"};
    EXPECT_EQ(a.id(), "/home/u/Applications/Tool");
    EXPECT_NE(a, (InstalledApplication{"Tool", "org.example.Tool", "/home/u/Applications/Tool"}));
    EXPECT_EQ(description(CleanUninstallError::applicationStillRunning),
              "Aplikasinya masih jalan. Tutup dulu, lalu coba lagi.");
    EXPECT_EQ(description(CleanUninstallError::applicationChanged),
              "Aplikasinya berubah sejak dipilih. Proses dibatalin biar aman.");
    EXPECT_EQ(description(CleanUninstallError::removalFailed),
              "Aplikasinya belum bisa dihapus. Pastikan udah ditutup dan akunmu punya izin.");
}
