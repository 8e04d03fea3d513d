/*
 * Builds small fake systems in temporary folders and checks which applications are found there,
 * where they are looked for and which Flatpaks count as running. The listing and the running test
 * lay out their files through the same fixture and hand its places to the object under test, so
 * expectations come from those files and not from the machine. The test of the places themselves
 * passes in environment variables as a map instead. Results are compared as sorted tuples or sets,
 * which keeps the order of discovery out of the checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "platform/linux/XdgInstalledApplications.h"
#include "support/UniqueFd.h"
#include "testkit/InstalledSystem.h"
#include "testkit/TempDir.h"

namespace fs = std::filesystem;
namespace testkit = velmo::testkit;
using velmo::platform::InstalledApplications;
using velmo::platform::linux_impl::XdgInstalledApplications;
using Kind = InstalledApplications::Application::Kind;

namespace {

// What a test compares of an application: kind, id, source, name, program, icon name and Flatpak.
using Seen = std::tuple<Kind, std::string, fs::path, std::string, std::string, std::string, std::string>;

// Flattens each application to a comparable tuple. An absent optional becomes an empty string, so
// the comparison cannot tell absent from empty. The paths are left out and checked separately.
std::vector<Seen> seen(const std::vector<InstalledApplications::Application>& applications) {
    std::vector<Seen> out;
    for (const auto& a : applications)
        out.emplace_back(a.kind, a.identifier, a.source, a.name.value_or(""), a.program.value_or(""),
                         a.iconName.value_or(""), a.flatpak.value_or(""));
    // Tuples sort by kind, then id, then source, and the expected list has to be written in that
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(XdgInstalledApplications, KnowsTheEntriesOfEveryDataFolderTheFlatpaksOfEveryInstallationAndTheSnaps) {
    testkit::TempDir dir;
    const testkit::InstalledSystem system(dir / "home", dir / "root");
    const fs::path notes = system.home / "Applications/Notes/run";
    // The trailing %U is a placeholder for URLs; the expected program is the bare path without it.
    system.entry(system.userData(), "org.example.Notes", "Notes", notes.string() + " %U",
                 "Icon=notes\nPath=" + (system.home / "Applications/Notes").string() + "\n");
    // The user's entry of an id hides the system's from the menu; both are installed.
    system.entry(system.userData(), "chromium", "My Chromium",
                 (system.home / "Applications/chrome-linux/chrome").string());
    system.entry(system.systemData(), "chromium", "Chromium", "/usr/bin/chromium %U", "Icon=chromium\n");
    // A subfolder becomes part of the id, joined with a hyphen: kde4/editor.desktop is expected as
    // "kde4-editor", and plain "editor" is not installed.
    testkit::writeFile(system.systemData() / "applications/kde4/editor.desktop",
                       "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    // Neither this file, which lacks its group header, nor the cache beside it may add an
    // application or stop the listing.
    testkit::writeFile(system.systemData() / "applications/broken.desktop", "Name=no group\n");
    testkit::writeFile(system.systemData() / "applications/mimeinfo.cache", "[MIME Cache]\n");
    // Each Flatpak is expected twice: as the desktop entry it exports and as its folder under app.
    system.flatpak(system.userFlatpaks(), "org.example.Flat", "Flat");
    system.flatpak(system.systemFlatpaks(), "org.mozilla.firefox", "Firefox");
    system.snap("spotify");
    fs::create_directories(system.root / "snap/bin");  // the snaps' commands, no snap

    const fs::path userExports = system.userFlatpaks() / "exports/share/applications";
    const fs::path systemExports = system.systemFlatpaks() / "exports/share/applications";
    // An exported entry starts flatpak itself, so its program says nothing about the application;
    // the id in the last field does.
    const std::string flatpakRun = "/usr/bin/flatpak";
    // The two chromium entries share kind and id, so their source paths decide: the one under home
    // comes before the one under root.
    const std::vector<Seen> expected = {
        {Kind::desktopEntry, "chromium", system.userData() / "applications/chromium.desktop", "My Chromium",
         (system.home / "Applications/chrome-linux/chrome").string(), "", ""},
        {Kind::desktopEntry, "chromium", system.systemData() / "applications/chromium.desktop", "Chromium",
         "/usr/bin/chromium", "chromium", ""},
        {Kind::desktopEntry, "kde4-editor", system.systemData() / "applications/kde4/editor.desktop",
         "Editor", "editor", "", ""},
        {Kind::desktopEntry, "org.example.Flat", userExports / "org.example.Flat.desktop", "Flat", flatpakRun,
         "", "org.example.Flat"},
        {Kind::desktopEntry, "org.example.Notes",
         system.userData() / "applications/org.example.Notes.desktop", "Notes", notes.string(), "notes", ""},
        {Kind::desktopEntry, "org.mozilla.firefox", systemExports / "org.mozilla.firefox.desktop", "Firefox",
         flatpakRun, "", "org.mozilla.firefox"},
        {Kind::flatpak, "org.example.Flat", system.userFlatpaks() / "app/org.example.Flat", "Flat", "", "",
         "org.example.Flat"},
        {Kind::flatpak, "org.mozilla.firefox", system.systemFlatpaks() / "app/org.mozilla.firefox", "Firefox",
         "", "", "org.mozilla.firefox"},
        {Kind::snap, "spotify", system.root / "snap/spotify", "", "", "", ""},
    };
    const XdgInstalledApplications installed(system.places());
    const auto applications = installed.applications();
    EXPECT_EQ(seen(applications), expected);
    // The paths an entry names, for what they protect.
    const auto found = std::find_if(applications.begin(), applications.end(),
                                    [](const auto& a) { return a.identifier == "org.example.Notes"; });
    // Stops the test here, since the next line dereferences the iterator.
    ASSERT_NE(found, applications.end());
    // The program comes first, then the working folder from the entry's Path key.
    EXPECT_EQ(found->paths, (std::vector<fs::path>{notes, system.home / "Applications/Notes"}));

    // The last five must miss. "bin" is a real folder beside the snaps, and "../root/snap/spotify"
    // leads from the home folder to a real snap, so an id must not be taken as a path. The empty
    // id must not match a containing folder either.
    for (const auto& [identifier, isInstalled] : std::vector<std::pair<std::string, bool>>{
             {"chromium", true},
             {"kde4-editor", true},
             {"org.example.Notes", true},
             {"org.example.Flat", true},
             {"org.mozilla.firefox", true},
             {"spotify", true},
             {"bin", false},
             {"editor", false},
             {"org.example.Gone", false},
             {"../root/snap/spotify", false},
             {"", false},
         }) {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(installed.isInstalled(identifier), isInstalled);
    }
}

TEST(XdgInstalledApplications, FindsItsPlacesAsTheDesktopAndFlatpakDo) {
    testkit::TempDir dir;
    // Two installations in one file: the absolute path is expected in the result, the relative one
    // is dropped without losing the other.
    testkit::writeFile(dir / "etc/flatpak/installations.d/extra.conf",
                       "[Installation \"extra\"]\nPath=" + (dir / "extra").string() +
                           "\nDisplayName=Extra\n\n[Installation \"relative\"]\nPath=relative/place\n");
    // Lies in the same folder but is no .conf file, so its path must not turn up.
    testkit::writeFile(dir / "etc/flatpak/installations.d/notes.txt", "Path=/ignored\n");
    using Places = XdgInstalledApplications::Places;
    // One environment and the places expected from it. The vectors are compared in order, with the
    // user's folder first; runtime stays empty when XDG_RUNTIME_DIR is not set.
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<fs::path> dataFolders;
        std::vector<fs::path> installations;
        std::optional<fs::path> runtime;
    };
    const fs::path home = dir / "home";
    // The first case points FLATPAK_CONFIG_DIR at a folder that does not exist, so installations
    // configured on the test machine cannot slip in. In the second, the relative XDG_DATA_HOME
    // falls back to .local/share under HOME, and "a:relative:b" leaves a and b.
    const Case cases[] = {
        {"the defaults",
         {{"HOME", home.string()}, {"FLATPAK_CONFIG_DIR", (dir / "none").string()}},
         {home / ".local/share", "/usr/local/share", "/usr/share"},
         {home / ".local/share/flatpak", "/var/lib/flatpak"},
         std::nullopt},
        {"set places, relative ones ignored",
         {{"HOME", home.string()},
          {"XDG_DATA_HOME", "relative"},
          {"XDG_DATA_DIRS", (dir / "a").string() + ":relative:" + (dir / "b").string()},
          {"FLATPAK_USER_DIR", (dir / "mine").string()},
          {"FLATPAK_SYSTEM_DIR", (dir / "system").string()},
          {"FLATPAK_CONFIG_DIR", (dir / "etc/flatpak").string()},
          {"XDG_RUNTIME_DIR", (dir / "run").string()}},
         {home / ".local/share", dir / "a", dir / "b"},
         {dir / "mine", dir / "system", dir / "extra"},
         dir / "run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Places places = Places::fromEnvironment(c.environment);
        EXPECT_EQ(places.dataFolders, c.dataFolders);
        EXPECT_EQ(places.flatpakInstallations, c.installations);
        EXPECT_EQ(places.runtimeFolder, c.runtime);
    }
}

TEST(XdgInstalledApplications, AFlatpakRunsWhileItsSandboxHoldsItsInstanceOrShowsInAProcess) {
    testkit::TempDir dir;
    const testkit::InstalledSystem system(dir / "home", dir / "root");
    // Writes the info file of one sandbox instance and returns the path of its .ref file, which
    // exists only when withLock is set. Creating the file takes no lock; that happens below, for
    // 1111 alone.
    const auto instance = [&](const std::string& number, const std::string& identifier, bool withLock) {
        const fs::path folder = system.runtime() / ".flatpak" / number;
        testkit::writeFile(folder / "info",
                           "[Application]\nname=" + identifier +
                               "\nruntime=runtime/org.example.Platform/x86_64/1\n\n[Instance]\n"
                               "instance-id=" +
                               number + "\n");
        if (withLock) testkit::writeFile(folder / ".ref");
        return folder / ".ref";
    };
    const fs::path running = instance("1111", "org.example.Running", true);
    instance("2222", "org.example.Ended", true);  // its sandbox let go of the lock
    instance("3333", "org.example.NoLock", false);
    // The lock a sandbox takes on its instance, as bubblewrap's --lock-file does.
    const velmo::support::UniqueFd held(::open(running.c_str(), O_RDONLY | O_CLOEXEC));
    // Zeroed start and length, counted from the file's beginning, cover the whole file however
    // long it grows.
    struct flock lock {};
    // A read lock suits the read-only descriptor; a write lock would be refused on it. The lock
    // belongs to this process and goes when the descriptor closes, so held has to outlive the
    // first query.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held.get(), F_SETLK, &lock), 0);
    // A sandboxed process whose instance folder is gone.
    testkit::writeFile(system.root / "proc/4242/root/.flatpak-info",
                       "[Application]\nname=org.example.Process\n");
    // An ordinary process without .flatpak-info, which must add nothing.
    testkit::writeFile(system.root / "proc/4243/root/etc/hostname", "host\n");

    const XdgInstalledApplications installed(system.places());
    // Running counts through the lock on 1111 and Process through 4242. Ended has a .ref that
    // nobody locks and NoLock has none, so an instance folder alone is not enough.
    EXPECT_EQ(installed.runningFlatpaks(),
              (std::set<std::string>{"org.example.Process", "org.example.Running"}));

    // Only the lock changes: the folder and its .ref stay. Asking the same object again shows that
    // the answer follows the current state and is not kept from the first call.
    lock.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(held.get(), F_SETLK, &lock), 0);
    EXPECT_EQ(installed.runningFlatpaks(), std::set<std::string>{"org.example.Process"});
}
