/*
 * Checks how a user's applications on Linux are listed, which paths a removal preview shows, and
 * what a removal deletes, keeps or refuses. The tests build a temporary home through Harness,
 * which makes a new service from its current fields on each request and drives a removal on a
 * simulated main loop until an outcome arrives. Reports and outcomes gather in a Run, and the
 * assertions compare them with the files left on disk. Processes and the flatpak tool are
 * simulated unless a test puts real ones into the Harness fields before the removal. Fields
 * changed after a service was made do not reach that service.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "optimizer/CleanUninstallHome.h"
#include "optimizer/CleanUninstallService.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/XdgInstalledApplications.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimWorkspace.h"
#include "support/PathChecks.h"
#include "testkit/ChildProcess.h"
#include "testkit/InstalledSystem.h"
#include "testkit/PrivateMount.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

// POSIX leaves the declaration of this variable to the program. It is passed to posix_spawn so
// that a child gets the test's own environment.
extern char** environ;

namespace velmo::optimizer {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InstalledApplication. Without it, a failed comparison of two lists would not show name, id and
// path in this readable form.
inline void PrintTo(const InstalledApplication& application, std::ostream* out) {
    *out << application.name << " (" << application.bundleIdentifier << ") " << application.url;
}

}  // namespace velmo::optimizer

namespace {

namespace fs = std::filesystem;
namespace testkit = velmo::testkit;
using velmo::optimizer::CleanUninstallError;
using velmo::optimizer::CleanUninstallFacilities;
using velmo::optimizer::CleanUninstallResult;
using velmo::optimizer::CleanUninstallService;
using velmo::optimizer::InstalledApplication;
using velmo::platform::ProcessRequest;
using velmo::platform::sim::SimMainLoop;
using velmo::platform::sim::SimProcessLauncher;
using velmo::platform::sim::SimProcessTable;
using velmo::platform::sim::SimWorkspace;

// Serves both as the key under which simulated handlers and recorded calls are looked up and as
// the path of the real tool, so the two kinds of test agree on one program.
constexpr const char* kFlatpak = "/usr/bin/flatpak";

// What one removal reported on the main loop, in order.
struct Run {
    // Fraction and text of each progress call, kept in order of arrival, so a test can compare the
    // whole sequence and not just the last state.
    std::vector<std::pair<double, std::string>> reports;
    // A list rather than a single value, so that a completion called twice is noticed: result()
    // and error() both expect exactly one element.
    std::vector<CleanUninstallService::Outcome> outcomes;
    int misplaced = 0;  // reports after the completion, or off the main thread

    // Drops the texts, for a test that compares the fractions with a tolerance, which equality on
    // the pairs would not allow.
    std::vector<double> fractions() const {
        std::vector<double> out;
        for (const auto& report : reports) out.push_back(report.first);
        return out;
    }
    // Uses EXPECT_EQ and ADD_FAILURE because the fatal ASSERT macros need a function that returns
    // void. After a failure the caller goes on with an empty result, so its own expectations may
    // fail as well.
    CleanUninstallResult result() const {
        EXPECT_EQ(outcomes.size(), 1u);
        if (outcomes.empty() || !std::holds_alternative<CleanUninstallResult>(outcomes.front())) {
            ADD_FAILURE() << "no result";
            return {};
        }
        return std::get<CleanUninstallResult>(outcomes.front());
    }
    // Gives nullopt when the run ended with a result. That is no failure here; the caller's
    // comparison with an expected error is what fails.
    std::optional<CleanUninstallError> error() const {
        EXPECT_EQ(outcomes.size(), 1u);
        if (outcomes.empty() || !std::holds_alternative<CleanUninstallError>(outcomes.front())) return std::nullopt;
        return std::get<CleanUninstallError>(outcomes.front());
    }
};

// A temporary home with a simulated main loop, process table and tools.
struct Harness : velmo::optimizer::testing::CleanUninstallHome {
    // The collaborators are shared pointers because the service and the test both use them: the
    // test sets them up and reads them while the service works with them.
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
    std::shared_ptr<SimProcessTable> processes = std::make_shared<SimProcessTable>();
    // What the service gets, at first the same object as `processes`. A test that needs real
    // processes replaces this field. Members are initialized in the order of declaration, so it
    // must stay below `processes`, or it would copy a pointer that is not set yet.
    std::shared_ptr<const velmo::platform::ProcessTable> table = processes;
    std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
    // The launcher the service gets, kept apart from `launcher` in the same way, so that one test
    // can put in real tools. It has to be declared after `launcher`.
    std::shared_ptr<velmo::platform::ProcessLauncher> tools = launcher;
    // The system's installed applications, below the temporary folder.
    testkit::InstalledSystem system{home, dir / "root"};
    // False makes every path count as executable, so the tests with a simulated flatpak also run
    // on a machine that has none. True leaves the facilities' default check in place.
    bool realTools = false;
    // How long the last run waited on the main loop's clock.
    std::chrono::milliseconds waited{0};
    // The language decides which localized name is expected: with id_ID the line Name[id] wins
    // over the plain Name in the first test. The test with the real flatpak replaces the whole
    // map.
    std::map<std::string, std::string> environment{{"LANG", "id_ID.UTF-8"}};

    // Builds a new service from the fields as they are now. A change to `table`, `tools` or
    // `environment` therefore works for the next call, but not for a service already made.
    std::unique_ptr<CleanUninstallService> service() const {
        CleanUninstallFacilities facilities;
        facilities.mainLoop = loop;
        facilities.launcher = tools;
        facilities.processes = table;
        facilities.workspace = workspace;
        facilities.installed =
            std::make_shared<velmo::platform::linux_impl::XdgInstalledApplications>(system.places());
        facilities.environment = environment;
        // The id that stands for the running program itself. The first test writes an entry with
        // this id and expects it to be missing from the list.
        facilities.currentBundleIdentifier = "com.quintel.Velmo";
        if (!realTools) facilities.isExecutable = [](const std::string&) { return true; };  // the launcher decides
        return std::make_unique<CleanUninstallService>(places, facilities);
    }

    // Removes the application with what the preview shows, or the given approved paths. Whenever the run
    // waits on the main loop's clock, `tick` is told how long the run has waited so far, and the clock
    // moves on 100 ms.
    Run uninstall(const InstalledApplication& application, std::optional<std::vector<fs::path>> approved = {},
                  const std::function<void(std::chrono::milliseconds)>& tick = nullptr) {
        // Held in a local so that the service outlives the whole loop below, including the last
        // runUntilIdle.
        const auto uninstaller = service();
        // Both callbacks hold a share, so the Run stays valid for as long as either of them is
        // kept, even past the end of this method.
        auto run = std::make_shared<Run>();
        // Without given paths the preview is made at this moment, so what is approved matches the
        // disk. Tests about changes after the preview pass an older list instead.
        uninstaller->uninstall(
            application, approved ? *approved : uninstaller->removalPreview(application),
            [run, this](double fraction, const std::string& text) {
                // A misplaced report is counted and still recorded, so the sequence a test
                // compares shows it too.
                if (!run->outcomes.empty() || !loop->isMainThread()) ++run->misplaced;
                run->reports.emplace_back(fraction, text);
            },
            [run, this](CleanUninstallService::Outcome outcome) {
                // Only the thread is checked here. A second completion shows through the size of
                // `outcomes`.
                if (!loop->isMainThread()) ++run->misplaced;
                run->outcomes.push_back(std::move(outcome));
            });
        // Taken from the simulated clock, so a wait of five seconds costs the test no five seconds
        // of real time.
        const auto started = loop->continuousNow();
        // Each round lets the loop work until the removal has ended or is waiting for a timer,
        // then moves the clock on by one step. Real time plays no part in how long the removal
        // believes it has waited.
        while (true) {
            const bool moved = loop->runUntil(
                [&] {
                    // Without a pending timer the value becomes zero, which does not count as
                    // waiting, so the loop goes on until an outcome or a timer turns up.
                    return !run->outcomes.empty() ||
                           loop->nextDeadline().value_or(std::chrono::nanoseconds(0)) >
                               std::chrono::nanoseconds(0);
                },
                std::chrono::seconds(60));
            // A run that neither ends nor sets a timer within the limit is reported here, and the
            // next line leaves the loop, so a stuck removal fails the test rather than hanging it.
            if (!moved) ADD_FAILURE() << "the run neither ended nor waited";
            if (!moved || !run->outcomes.empty()) break;
            // Called before the clock moves, so the first call gets 0 ms and a change made by the
            // tick is in place when the next timer fires. For a tick that acts at 1200 ms, the
            // change is made before the clock goes on to 1300 ms.
            if (tick)
                tick(std::chrono::duration_cast<std::chrono::milliseconds>(loop->continuousNow() - started));
            loop->advance(std::chrono::milliseconds(100));
        }
        // Read before the loop runs idle, so that whatever is still queued after the outcome is
        // not counted as waiting.
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(loop->continuousNow() - started);
        // Lets calls that were queued behind the completion arrive, since otherwise a report that
        // came too late would not reach the check of `misplaced`.
        loop->runUntilIdle();
        EXPECT_EQ(run->misplaced, 0);
        return *run;
    }

    // The listed application of that id.
    InstalledApplication listed(const std::string& identifier) const {
        // Returns the first match in list order. A Flatpak and an entry may share an id, so a test
        // with such a pair has to check the url of what it got.
        for (const auto& application : service()->installedApplications())
            if (application.bundleIdentifier == identifier) return application;
        // A missing id is a failure of the test, but the method still returns an empty application
        // because an ASSERT is not possible here.
        ADD_FAILURE() << identifier << " is not listed";
        return {};
    }

    // A folder application started by its entry, with a file of the given size.
    InstalledApplication folderApplication(const std::string& identifier, const std::string& folder) {
        // The 10000 bytes give the program an allocated size for the byte totals. The last part of
        // the id should equal the folder's name, as in org.example.Tool and Tool, for the whole
        // folder to be the item.
        program("Applications/" + folder + "/bin/run", std::string(10000, 'x'));
        // %U is a field code for the files to open. It is no part of the program's path, so
        // listing has to cut it off.
        entry(identifier, (home / "Applications" / folder / "bin/run").string() + " %U");
        return listed(identifier);
    }

    // A Flatpak of the user's installation with its exported entry.
    void flatpak(const std::string& identifier, const std::string& name) const {
        // Goes to the installation below the temporary home. Tests that need a Flatpak for
        // everyone call the system helper with systemFlatpaks() instead.
        system.flatpak(system.userFlatpaks(), identifier, name);
    }
};

// The allocated bytes of every regular file at or below the path, as the removal counts them.
std::int64_t allocated(const fs::path& path) {
    // lstat looks at a link itself, so neither a link nor its target adds anything. st_blocks
    // counts units of 512 bytes on Linux, and thus gives the space used on disk rather than the
    // length of the file. A missing path counts as 0.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return st.st_blocks * 512;
    std::int64_t total = 0;
    // By default the iterator lists links to folders without entering them, so a linked documents
    // folder is not added to the total. It needs a folder to start from and throws for other kinds
    // of file.
    for (const auto& item : fs::recursive_directory_iterator(path))
        if (::lstat(item.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_blocks * 512;
    return total;
}

// Looks at the link itself, so a link whose target is missing still counts as present. With plain
// fs::exists, a link left behind after its target was deleted would pass as removed.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

}  // namespace

// Puts accepted and rejected entries side by side in one home and compares the complete list, so
// an entry that should be left out fails the test just as a missing one does.
TEST(CleanUninstallService, ListsTheUsersOwnApplicationsByLocalizedName) {
    Harness home;
    home.program("Applications/Folder/bin/run");
    home.entry("org.example.Folder", (home / "Applications/Folder/bin/run").string() + " %U",
               "Name[id]=Map Aplikasi\n");
    // The quotes around the path in Exec must be taken off before the path is looked up. An
    // AppImage is a single file, and the expected url is that file rather than its folder.
    home.program("Applications/Image.AppImage");
    home.entry("org.example.Image", "\"" + (home / "Applications/Image.AppImage").string() + "\"");
    home.entry("org.example.beta", (home / "Applications/Image.AppImage").string() + "x");  // no such item
    // The program lies two folders down, yet the expected item is all of Suite, because that
    // folder is directly in Applications and bears the last part of the id.
    home.program("Applications/Suite/Tool/run");
    home.entry("org.example.Suite", (home / "Applications/Suite/Tool/run").string());
    // Two entries, one program in a folder named for neither: the program alone, listed once, under the
    // entry read last.
    home.program("Applications/Shared/run");
    // Both entries pass the folder rule no better than the other: Shared matches neither One nor
    // Two, so the url is the file `run` itself.
    home.entry("org.example.One", (home / "Applications/Shared/run").string());
    home.entry("org.example.Two", (home / "Applications/Shared/run").string());
    // Left out: the program's own id, an Exec outside the user's application folders, a link, an id
    // with a character that ids do not hold, an entry that is no application, a program named through
    // $PATH.
    home.entry("com.quintel.Velmo", (home / "Applications/Folder/bin/run").string());
    home.entry("org.example.Outside", "/usr/bin/true");
    // The program really exists and can run. What keeps it out of the list is the link on the way
    // to it, not a missing file.
    home.program("elsewhere/Linked/run");
    fs::create_directory_symlink(home / "elsewhere/Linked", home / "Applications/Linked");
    home.entry("org.example.Linked", (home / "Applications/Linked/run").string());
    home.entry("org.example.Sp ace", (home / "Applications/Folder/bin/run").string());
    testkit::writeFile(home / ".local/share/applications/org.example.Link.desktop",
                       "[Desktop Entry]\nType=Link\nName=Link\nURL=" + (home / "Applications/Folder").string() + "\n");
    home.entry("org.example.Path", "run");
    // Exec names a path that exists but is a folder, so a check for mere existence would wrongly
    // let this entry through.
    fs::create_directories(home / "Applications/Plain");
    home.entry("org.example.FileLink", (home / "Applications/Plain").string());  // a folder, not an AppImage
    // Flatpaks of the user: named by their exported entry, else by their id.
    home.flatpak("org.example.Flat", "beta");
    // Has no exported entry, so there is no name to read and the id takes its place.
    fs::create_directories(home / ".local/share/flatpak/app/org.example.Bare");
    // A name that starts with a dot is not taken for an application, although it lies where the
    // Flatpaks do.
    fs::create_directories(home / ".local/share/flatpak/app/.hidden.example.Tool");

    // The order is by name without regard to case: "beta" comes before "Map Aplikasi", while an
    // order by bytes would put the capital M first. The url column shows the three kinds of item:
    // a folder, a single file and a Flatpak's folder.
    const std::vector<InstalledApplication> expected = {
        {"beta", "org.example.Flat", home / ".local/share/flatpak/app/org.example.Flat"},
        {"Map Aplikasi", "org.example.Folder", home / "Applications/Folder"},
        {"org.example.Bare", "org.example.Bare", home / ".local/share/flatpak/app/org.example.Bare"},
        {"org.example.Image", "org.example.Image", home / "Applications/Image.AppImage"},
        {"org.example.Suite", "org.example.Suite", home / "Applications/Suite"},
        {"org.example.Two", "org.example.Two", home / "Applications/Shared/run"},
    };
    EXPECT_EQ(home.service()->installedApplications(), expected);

    // The fixtures are entries as the desktop's own validator reads them.
    const std::string validate = "desktop-file-validate " + (home / ".local/share/applications/org.example.Folder.desktop").string() +
                                 " " + (home / ".local/share/applications/org.example.Image.desktop").string() + " " +
                                 (home / ".local/share/flatpak/app/org.example.Flat/current/active/export/share/"
                                         "applications/org.example.Flat.desktop").string() + " >&2";
    // The shell returns a nonzero status when the validator is missing as well, so the test needs
    // that tool to be installed.
    EXPECT_EQ(std::system(validate.c_str()), 0);
}

// An order by bytes would give Beta, Gamma, alpha, beta and fail on the first name. Ignoring case,
// the two spellings of beta land at positions 1 and 2.
TEST(CleanUninstallService, NamesThatDifferInCaseSortNextToEachOther) {
    Harness home;
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"org.example.A", "Beta"}, {"org.example.B", "alpha"}, {"org.example.C", "beta"}, {"org.example.D", "Gamma"}}) {
        home.program("Applications/" + id + "/run");
        home.entry(id, (home / "Applications" / id / "run").string());
        // Overwrites the file the helper has just written, because here the name has to differ
        // from the id.
        testkit::writeFile(home / ".local/share/applications" / (id + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                               (home / "Applications" / id / "run").string() + "\n");
    }
    std::vector<std::string> names;
    for (const auto& application : home.service()->installedApplications()) names.push_back(application.name);
    // Fatal, because the indexes below would read past the end of a shorter list. Positions 1 and
    // 2 are not checked, as Beta and beta tie when case is ignored.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "alpha");
    EXPECT_EQ(names[3], "Gamma");
}

// The smallest complete removal: one file, one entry, and the exact reports in between.
TEST(CleanUninstallService, RemovesAnAppImageAndItsEntry) {
    Harness home;
    home.program("Applications/Tool.AppImage", std::string(20000, 'x'));
    home.entry("org.example.Tool", (home / "Applications/Tool.AppImage").string());
    const auto application = home.listed("org.example.Tool");
    const auto entry = home / ".local/share/applications/org.example.Tool.desktop";
    // The item comes first in a preview, before what is left over from it. Another test relies on
    // this when it drops the first path.
    EXPECT_EQ(home.service()->removalPreview(application),
              (std::vector<fs::path>{home / "Applications/Tool.AppImage", entry}));
    // Has to be measured before the removal, since afterwards the files are gone and the sum would
    // be 0.
    const auto bytes = allocated(home / "Applications/Tool.AppImage") + allocated(entry);

    const auto run = home.uninstall(application);
    EXPECT_EQ(run.result(), (CleanUninstallResult{"org.example.Tool", bytes, 0}));
    // The closing step is reported even though nothing runs the file. The entry is the one
    // leftover, so the leftover step goes straight to 0.95.
    EXPECT_EQ(run.reports, (std::vector<std::pair<double, std::string>>{
                               {0.08, "Lagi nutup org.example.Tool\u2026"},
                               {0.2, "Lagi hapus org.example.Tool\u2026"},
                               {0.95, "Lagi bersihin file sisanya\u2026"}}));
    EXPECT_FALSE(present(home / "Applications/Tool.AppImage"));
    EXPECT_FALSE(present(entry));
}

TEST(CleanUninstallService, RemovesAFolderWithItsLeftoversButNothingALinkInsidePointsTo) {
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    // A folder that bears the full id is a leftover under .config as well as under .var/app.
    testkit::writeFile(home / ".config/org.example.Tool/settings.ini", "a=1");
    testkit::writeFile(home / ".var/app/org.example.Tool/data/big", std::string(50000, 'x'));
    testkit::writeFile(home / ".config/systemd/user/org.example.Tool.service", "[Service]\n");
    testkit::writeFile(home / ".config/systemd/user/org.example.Toolbox.service", "[Service]\n");  // another id
    testkit::writeFile(home / "Dokumen/report.txt", "mine");
    // The link lies inside a folder that will be deleted. The removal has to delete the link and
    // must not go through it, or the report would be lost.
    fs::create_directory_symlink(home / "Dokumen", home / ".var/app/org.example.Tool/data/documents");
    // Order matters in the comparison: first the item, then the data folders, then the desktop
    // entry and last the systemd unit.
    const std::vector<fs::path> expectedPreview = {
        home / "Applications/Tool",
        home / ".config/org.example.Tool",
        home / ".var/app/org.example.Tool",
        home / ".local/share/applications/org.example.Tool.desktop",
        home / ".config/systemd/user/org.example.Tool.service",
    };
    EXPECT_EQ(home.service()->removalPreview(application), expectedPreview);
    std::int64_t bytes = 0;
    // Links add nothing to the sum, so the expected bytes leave out the contents of Dokumen. A
    // removal that counted through the link would report more.
    for (const auto& path : expectedPreview) bytes += allocated(path);

    const auto run = home.uninstall(application);
    EXPECT_EQ(run.result(), (CleanUninstallResult{"org.example.Tool", bytes, 0}));
    // Four leftovers share the range up to 0.95 in equal steps of 0.175. The values fit 0.25 + 0.7
    // * i / 4, which gives 0.425 for the first and 0.95 for the fourth; with a single leftover the
    // same rule gives 0.95 at once.
    const std::vector<double> expectedFractions = {0.08, 0.2, 0.425, 0.6, 0.775, 0.95};
    // Fatal, so that the loop below cannot index past the end of a shorter list.
    ASSERT_EQ(run.fractions().size(), expectedFractions.size());
    for (std::size_t i = 0; i < expectedFractions.size(); ++i)
        EXPECT_NEAR(run.fractions()[i], expectedFractions[i], 1e-9) << i;
    for (const auto& path : expectedPreview) EXPECT_FALSE(present(path)) << path;
    EXPECT_EQ(testkit::readText(home / "Dokumen/report.txt"), "mine");
    // Its name starts with org.example.Tool as well, so a comparison by prefix would have taken
    // it.
    EXPECT_TRUE(present(home / ".config/systemd/user/org.example.Toolbox.service"));
}

// Goes through the ways closing can end: the program quits in time, stays, has no window, or
// cannot be examined. In the last three nothing may be deleted.
TEST(CleanUninstallService, ARunningApplicationsWindowsAreAskedToCloseAndItIsWaitedForUpToFiveSeconds) {
    using std::chrono::milliseconds;
    const std::string closing = "Lagi nutup org.example.Tool\u2026";
    struct Case {
        const char* name;
        std::size_t windows;                  // of the process that runs the application
        // Empty for a program that does not quit. Otherwise the tick clears the process table once
        // this much simulated time has passed.
        std::optional<milliseconds> quitsAt;  // after the run started
        bool unreadable;
        std::optional<CleanUninstallError> error;
        // The reports up to the point where the cases differ. After a success further ones follow
        // for the leftovers, so there only the beginning is compared.
        std::vector<std::pair<double, std::string>> firstReports;
        // A range, because the clock moves in steps of 100 ms. A program that quits at 1200 ms is
        // noticed at a later check, and the limit of 1400 ms leaves two steps for that.
        milliseconds waitedAtLeast;
        milliseconds waitedAtMost;
    };
    const Case cases[] = {
        {"closes its windows and quits after 1.2 s",
         2,
         milliseconds(1200),
         false,
         std::nullopt,
         {{0.08, closing}, {0.2, "Lagi hapus org.example.Tool\u2026"}},
         milliseconds(1200),
         milliseconds(1400)},
        {"does not quit",
         1,
         std::nullopt,
         false,
         CleanUninstallError::applicationStillRunning,
         {{0.08, closing}, {0.08, "org.example.Tool masih jalan setelah diminta tutup."}},
         milliseconds(5000),
         milliseconds(5100)},
        {"shows no window that could be asked",
         0,
         std::nullopt,
         false,
         CleanUninstallError::applicationStillRunning,
         {{0.08, "org.example.Tool masih jalan, dan nggak ada jendelanya yang bisa diminta tutup."}},
         milliseconds(0),
         milliseconds(0)},
        {"cannot be told",
         1,
         std::nullopt,
         true,
         CleanUninstallError::applicationStillRunning,
         {{0.08, "Nggak bisa ngecek apakah org.example.Tool masih jalan."}},
         milliseconds(0),
         milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness home;
        const auto application = home.folderApplication("org.example.Tool", "Tool");
        testkit::writeFile(home / ".config/org.example.Tool/settings.ini");
        // The pid links the two simulated parts: the table says that 4242 runs the file, and the
        // workspace says how many windows 4242 has.
        home.processes->setRunningFiles({home / "Applications/Tool/bin/run"}, 4242);
        home.processes->setUnreadable(c.unreadable);
        home.workspace->setWindowCount(4242, c.windows);
        // Emptying the table is how the simulated program quits. Cases without `quitsAt` leave it
        // as it is, so the removal either gives up after five seconds or ends at once.
        const auto run = home.uninstall(application, std::nullopt, [&](milliseconds waited) {
            if (c.quitsAt && waited >= *c.quitsAt) home.processes->setRunningFiles({});
        });
        if (c.error) {
            EXPECT_EQ(run.error(), c.error);
        } else {
            EXPECT_EQ(run.result().skippedItems, 0);
        }
        // Fatal, because the range built below from the first reports would otherwise run past the
        // end.
        ASSERT_GE(run.reports.size(), c.firstReports.size());
        EXPECT_EQ(
            std::vector(run.reports.begin(), run.reports.begin() + static_cast<long>(c.firstReports.size())),
            c.firstReports);
        if (c.error) {
            // After a failure nothing may follow the message, so here the number of reports must
            // match exactly.
            EXPECT_EQ(run.reports.size(), c.firstReports.size());
        }
        EXPECT_GE(home.waited, c.waitedAtLeast);
        EXPECT_LE(home.waited, c.waitedAtMost);
        // One request for the process, however many windows it has. It is recorded with zero
        // windows too, since that is how the removal learns that there was none to ask. When the
        // table cannot be read no process is known, so no one is asked.
        EXPECT_EQ(home.workspace->closeRequests(),
                  c.unreadable ? std::vector<int>{} : std::vector<int>{4242});
        // Both files must still be there after an error and gone after a success, so whether an
        // error is expected is the value to compare with.
        EXPECT_EQ(present(home / "Applications/Tool/bin/run"), c.error.has_value());
        EXPECT_EQ(present(home / ".config/org.example.Tool/settings.ini"), c.error.has_value());
    }
    // Another program of the same name elsewhere does not count.
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    // Tool2 begins with the characters of Tool, so comparing paths as plain text would take this
    // process for one of the application. The comparison has to respect whole path components.
    home.processes->setRunningFiles({home / "Applications/Tool2/bin/run"});
    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    EXPECT_TRUE(home.workspace->closeRequests().empty());
}

// Decides how much a removal may take. The folder counts when it lies directly in Applications, is
// named for the application and holds no other application's program; otherwise just the program
// file goes.
TEST(CleanUninstallService, TheItemIsTheApplicationsOwnFolderElseItsProgramAlone) {
    Harness home;
    // A folder of games: Tetris's program lies two levels down, beside the user's saves.
    home.program("Applications/Games/tetris/run");
    // The reason for the narrow choice: taking all of Games would delete these saves, which belong
    // to the user and not to Tetris.
    testkit::writeFile(home / "Applications/Games/saves/slot1", "mine");
    home.entry("org.example.Tetris", (home / "Applications/Games/tetris/run").string());
    // A folder named for its application (its version in the name), directly in ~/Applications.
    home.program("Applications/Tool-1.2/bin/tool");
    home.entry("org.example.Tool", (home / "Applications/Tool-1.2/bin/tool").string());
    // A folder named for an application that holds another application's program too.
    home.program("Applications/Office/bin/writer");
    home.program("Applications/Office/bin/calc");
    home.entry("org.example.Office", (home / "Applications/Office/bin/writer").string());
    home.entry("org.example.Calc", (home / "Applications/Office/bin/calc").string());
    // The inner folder `tetris` does bear the name, but it is not directly in Applications, so
    // only its program is taken. Office has a fitting name and still yields a single file because
    // calc belongs to a second entry. The suffix -1.2 does not keep a folder from matching Tool.
    const std::vector<InstalledApplication> expected = {
        {"org.example.Calc", "org.example.Calc", home / "Applications/Office/bin/calc"},
        {"org.example.Office", "org.example.Office", home / "Applications/Office/bin/writer"},
        {"org.example.Tetris", "org.example.Tetris", home / "Applications/Games/tetris/run"},
        {"org.example.Tool", "org.example.Tool", home / "Applications/Tool-1.2"},
    };
    EXPECT_EQ(home.service()->installedApplications(), expected);

    // The application is looked up again before each removal, so what is passed on reflects the
    // disk after the one before.
    EXPECT_EQ(home.uninstall(home.listed("org.example.Tetris")).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Games/tetris/run"));
    EXPECT_EQ(testkit::readText(home / "Applications/Games/saves/slot1"), "mine");
    EXPECT_EQ(home.uninstall(home.listed("org.example.Office")).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Office/bin/writer"));
    // The second program of the shared folder has to survive, as its own entry still starts it.
    EXPECT_TRUE(present(home / "Applications/Office/bin/calc"));
    EXPECT_EQ(home.uninstall(home.listed("org.example.Tool")).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Tool-1.2"));
}

// Checks both limits on leftovers: a similar id is not enough, and even an exact match is kept
// when another entry's program lies inside it.
TEST(CleanUninstallService, LeftoversMatchTheIdExactlyAndNothingAnotherEntryNamesIsOne) {
    Harness home;
    const auto application = home.folderApplication("org.example.Notes", "Notes");
    const fs::path units = home / ".config/systemd/user";
    // Written in the order the preview lists them, which is by path: a dot sorts before @, so the
    // template unit comes last. The list is appended to the expected paths below as it stands.
    const std::vector<fs::path> ownUnits = {
        units / "org.example.Notes.service", units / "org.example.Notes.service.d",
        units / "org.example.Notes.timer", units / "org.example.Notes@.service"};
    // The second element is a folder for drop-in files and gets a file inside it. The index is
    // tied to the order of `ownUnits` above, so a new unit must not be put before it.
    for (const auto& unit : ownUnits)
        testkit::writeFile(unit == ownUnits[1] ? unit / "override.conf" : unit, "[Unit]\n");
    // Each breaks the rule in its own way: a longer id after a dot, a longer last part, an ending
    // that is no unit type, and a template of the longer id.
    const fs::path othersUnits[] = {units / "org.example.Notes.Sync.service",
                                    units / "org.example.NotesX.service", units / "org.example.Notes.conf",
                                    units / "org.example.Notes.Sync@.service"};
    for (const auto& unit : othersUnits) testkit::writeFile(unit, "[Unit]\n");
    testkit::writeFile(home / ".config/org.example.Notes/settings.ini");
    // Another application keeps its program in a folder of Notes' id.
    home.program(".local/share/org.example.Notes/sync/notes-sync");
    home.entry("org.example.Notes.Sync", (home / ".local/share/org.example.Notes/sync/notes-sync").string());

    // The folder under .local/share is missing here on purpose, since org.example.Notes.Sync uses
    // it.
    std::vector<fs::path> expected = {home / "Applications/Notes", home / ".config/org.example.Notes",
                                      home / ".local/share/applications/org.example.Notes.desktop"};
    expected.insert(expected.end(), ownUnits.begin(), ownUnits.end());
    EXPECT_EQ(home.service()->removalPreview(application), expected);

    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    for (const auto& path : expected) EXPECT_FALSE(present(path)) << path;
    for (const auto& unit : othersUnits) EXPECT_TRUE(present(unit)) << unit;
    EXPECT_TRUE(present(home / ".local/share/org.example.Notes/sync/notes-sync"));
    EXPECT_TRUE(present(home / ".local/share/applications/org.example.Notes.Sync.desktop"));
}

// Entries without a reversed domain in their id are common for programs a user installs by hand.
// Their short names match more by chance, so the test pins down where the program may lie and
// which folders the name may claim.
TEST(CleanUninstallService, AShortEntryIdIsListedForTheUsersOwnProgramAndNamesOnlyFoldersOfItsWholeName) {
    Harness home;
    home.program("Applications/Obsidian.AppImage");
    home.entry("obsidian", (home / "Applications/Obsidian.AppImage").string());
    home.program(".local/bin/notes-cli");
    home.entry("notes.cli", (home / ".local/bin/notes-cli").string());
    home.program("Applications/cache.AppImage");
    home.entry("cache", (home / "Applications/cache.AppImage").string());
    home.program("Applications/ab.AppImage");
    home.entry("ab", (home / "Applications/ab.AppImage").string());
    // Not the user's own programs: left out.
    home.entry("tool", "/usr/bin/true");
    // Lies in the home and can be run, but bin directly below the home is not one of the folders
    // looked at.
    home.program("bin/mine");
    home.entry("mine", (home / "bin/mine").string());
    // Programs count directly in .local/bin, not in a folder below it.
    home.program(".local/bin/deeper/thing");
    home.entry("thing", (home / ".local/bin/deeper/thing").string());
    // Folders that tempt a loose match: another case, a longer name, and names that are too
    // general or too short. .cache/cache and .config/ab equal their ids exactly and are still not
    // to be offered.
    for (const char* folder : {".config/obsidian/data.json", ".config/Obsidian/x", ".cache/obsidian-old/x",
                               ".cache/cache/x", ".config/ab/x", ".local/state/notes.cli/x"})
        testkit::writeFile(home / folder, "x");

    std::vector<std::string> listed;
    for (const auto& application : home.service()->installedApplications())
        listed.push_back(application.bundleIdentifier);
    EXPECT_EQ(listed, (std::vector<std::string>{"ab", "cache", "notes.cli", "obsidian"}));

    const auto entry = [&](const std::string& id) {
        return home / ".local/share/applications" / (id + ".desktop");
    };
    // Two separate folders that differ only in case are both offered, the capital one first
    // because its letter has the lower byte value. obsidian-old is missing, as a name has to match
    // whole.
    EXPECT_EQ(home.service()->removalPreview(home.listed("obsidian")),
              (std::vector<fs::path>{home / "Applications/Obsidian.AppImage", home / ".config/Obsidian",
                                     home / ".config/obsidian", entry("obsidian")}));
    // The dot belongs to the name here, so the folder matched is notes.cli and not cli.
    EXPECT_EQ(home.service()->removalPreview(home.listed("notes.cli")),
              (std::vector<fs::path>{home / ".local/bin/notes-cli", home / ".local/state/notes.cli",
                                     entry("notes.cli")}));
    // A shared folder's name, or a name shorter than three characters, names no folder.
    EXPECT_EQ(home.service()->removalPreview(home.listed("cache")),
              (std::vector<fs::path>{home / "Applications/cache.AppImage", entry("cache")}));
    EXPECT_EQ(home.service()->removalPreview(home.listed("ab")),
              (std::vector<fs::path>{home / "Applications/ab.AppImage", entry("ab")}));

    EXPECT_EQ(home.uninstall(home.listed("obsidian")).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Obsidian.AppImage"));
    EXPECT_FALSE(present(home / ".config/obsidian"));
    EXPECT_FALSE(present(home / ".config/Obsidian"));
    EXPECT_TRUE(present(home / ".cache/obsidian-old/x"));
}

// Uses a real child process and the table that reads /proc, to check that a program below the
// folder is recognized and holds up a removal.
TEST(CleanUninstallService, SeesAProcessThatRunsAProgramFromTheFolder) {
    Harness home;
    fs::create_directories(home / "Applications/Tool/bin");
    // A copy is needed so that the file the process runs lies inside the application's folder.
    // Starting /bin/sleep itself would show a path outside it.
    fs::copy_file("/bin/sleep", home / "Applications/Tool/bin/tool");
    fs::permissions(home / "Applications/Tool/bin/tool", fs::perms::owner_all);
    home.entry("org.example.Tool", (home / "Applications/Tool/bin/tool").string());
    const auto application = home.listed("org.example.Tool");
    // Replaces what the service gets. The main loop and the workspace stay simulated, so the wait
    // for the program to quit takes simulated time.
    home.table = std::make_shared<velmo::platform::linux_impl::ProcProcessTable>();

    // posix_spawn takes pointers to non-const characters, which string literals do not give. The
    // strings have to live until the call returns.
    std::string program = (home / "Applications/Tool/bin/tool").string();
    std::string seconds = "60";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The child runs the copy once it has replaced the image of this process.
    const velmo::platform::linux_impl::ProcProcessTable table;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Just after the spawn the child may not show the new program yet. Comparing with true keeps
    // waiting on both false and "cannot be told", and the deadline stops the wait after ten
    // seconds.
    while (table.runsFileAt(home / "Applications/Tool") != true && std::chrono::steady_clock::now() < deadline) {
    }
    // The question can be asked for the file itself or for a folder above it, at any of the three
    // depths tried here.
    EXPECT_EQ(table.runsFileAt(home / "Applications/Tool/bin/tool"), true);
    EXPECT_EQ(table.runsFileAt(home / "Applications/Tool/bin"), true);
    EXPECT_EQ(table.runsFileAt(home / "Applications"), true);
    // Nothing ends the sleep before the kill further down, so the removal has to give up and leave
    // the file in place.
    EXPECT_EQ(home.uninstall(application).error(), CleanUninstallError::applicationStillRunning);
    EXPECT_TRUE(present(home / "Applications/Tool/bin/tool"));

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been reaped by waitpid, so its entry under /proc is gone and the answer is a
    // definite false.
    EXPECT_EQ(table.runsFileAt(home / "Applications/Tool"), false);
    // For a path that does not exist there is no answer, which is different from "nothing runs
    // it". The removal treats such an unknown as still running, as the case "cannot be told"
    // shows.
    EXPECT_EQ(table.runsFileAt(home / "Applications/Gone"), std::nullopt);
    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Tool"));
}

// The approved list is a limit and not an order: a path must be in it and must still pass the
// checks at the time of deletion.
TEST(CleanUninstallService, DeletesOnlyWhatWasShownAndStillPassesItsChecks) {
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    testkit::writeFile(home / ".config/org.example.Tool/settings.ini");
    testkit::writeFile(home / ".cache/org.example.Tool/cache.bin");
    const auto approved = home.service()->removalPreview(application);
    // The program's folder, the settings, the cache and the desktop entry.
    ASSERT_EQ(approved.size(), 4u);
    // After the preview: the cache swapped for a link to the user's documents, and state that is new.
    testkit::writeFile(home / "Dokumen/cache.bin", "mine");
    fs::remove_all(home / ".cache/org.example.Tool");
    // The path is still an approved one, but what stands there is now a link. Deleting through it
    // would take the user's documents.
    fs::create_directory_symlink(home / "Dokumen", home / ".cache/org.example.Tool");
    testkit::writeFile(home / ".local/state/org.example.Tool/history");

    const auto result = home.uninstall(application, approved).result();
    // Just the swapped cache counts as skipped. The new state folder was not in the approved list,
    // so it is left alone without being counted.
    EXPECT_EQ(result.skippedItems, 1);
    // The link is left as well, not merely the documents it leads to.
    EXPECT_TRUE(present(home / ".cache/org.example.Tool"));
    EXPECT_EQ(testkit::readText(home / "Dokumen/cache.bin"), "mine");
    EXPECT_TRUE(present(home / ".local/state/org.example.Tool/history"));
    EXPECT_FALSE(present(home / ".config/org.example.Tool"));
    EXPECT_FALSE(present(home / "Applications/Tool"));
}

// Refuses the whole removal when the application no longer matches what the user agreed to, before
// anything is closed or deleted.
TEST(CleanUninstallService, AnApplicationNotShownOrChangedSinceIsNotTouched) {
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    testkit::writeFile(home / ".config/org.example.Tool/settings.ini");
    const auto approved = home.service()->removalPreview(application);
    struct Case {
        const char* name;
        std::vector<fs::path> approved;
        // Empty when the case differs only in its approved paths; the loop then skips the call.
        std::function<void()> change = {};
    };
    // The cases share one home and build on each other: the entry that the third case deletes is
    // the one the second case rewrote. Reordering them changes what they check.
    const Case cases[] = {
        {"the application not among the approved paths", {approved.begin() + 1, approved.end()}},
        {"its entry now starts another item", approved,
         [&] {
             home.program("Applications/Other/run");
             home.entry("org.example.Tool", (home / "Applications/Other/run").string());
         }},
        {"its entry gone", approved, [&] { fs::remove(home / ".local/share/applications/org.example.Tool.desktop"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change) c.change();
        // `application` is the value read before the changes, which stands for a choice made in an
        // older list.
        const auto run = home.uninstall(application, c.approved);
        EXPECT_EQ(run.error(), CleanUninstallError::applicationChanged);
        // No progress at all, not even the closing step, shows that the refusal comes before the
        // removal starts.
        EXPECT_TRUE(run.reports.empty());
        EXPECT_TRUE(present(home / "Applications/Tool/bin/run"));
        EXPECT_TRUE(present(home / ".config/org.example.Tool/settings.ini"));
    }
}

TEST(CleanUninstallService, AnotherUsersItemIsNotRemovedNorAreItsLeftovers) {
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    testkit::writeFile(home / ".config/org.example.Tool/settings.ini");
    // Changing an owner takes the right to do so (CAP_CHOWN), and without it the test fails here.
    // The iterator does not return the folder it starts from, so that one is changed separately
    // below.
    for (const auto& item : fs::recursive_directory_iterator(home / "Applications/Tool"))
        ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown((home / "Applications/Tool").c_str(), 65534, 65534), 0);

    const auto run = home.uninstall(application);
    // The settings and the entry still belong to the user and could be deleted, but they stay
    // because the application itself could not be removed.
    EXPECT_EQ(run.error(), CleanUninstallError::removalFailed);
    EXPECT_TRUE(present(home / "Applications/Tool/bin/run"));
    EXPECT_TRUE(present(home / ".config/org.example.Tool/settings.ini"));
    EXPECT_TRUE(present(home / ".local/share/applications/org.example.Tool.desktop"));
}

TEST(CleanUninstallService, ALeftoverWithAMountInsideKeepsWhatTheMountShows) {
    // Before any thread of the test starts.
    const std::string unavailable = testkit::PrivateMount::enterNamespace();
    // Without a namespace of its own the test could not mount anything, so the reason is given and
    // the test is skipped.
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    testkit::writeFile(home / "elsewhere/bound.txt", "kept");
    testkit::writeFile(home / ".config/org.example.Tool/settings.ini");
    // The place to mount on has to exist before the mount is made.
    fs::create_directories(home / ".config/org.example.Tool/mounted");
    // Declared after the Harness and therefore destroyed before it, so that the mount object is
    // gone when the temporary home is cleared away.
    testkit::PrivateMount bind(home / "elsewhere", home / ".config/org.example.Tool/mounted");

    const auto result = home.uninstall(application).result();
    // The leftover counts once, as a whole, although part of it was deleted: settings.ini goes,
    // while the mounted folder and what it shows stay.
    EXPECT_EQ(result.skippedItems, 1);
    EXPECT_EQ(testkit::readText(home / ".config/org.example.Tool/mounted/bound.txt"), "kept");
    EXPECT_FALSE(present(home / ".config/org.example.Tool/settings.ini"));
    EXPECT_FALSE(present(home / "Applications/Tool"));
}

// The service must ask flatpak whether the application runs before it asks for the removal, and
// must check the folder afterwards rather than rely on the exit status.
TEST(CleanUninstallService, AFlatpakIsRemovedOnlyByItsOwnToolAndOnlyWhenNotRunning) {
    const std::string id = "org.example.Flat";
    // Works in three steps because the folder is not known yet when the cases are written: output
    // and status are fixed first, the folder of the case's own home next, and the innermost
    // function then answers the requests.
    const auto ps = [](std::string output, int status = 0) {
        return [output, status](const fs::path& folder) {
            return [output, status, folder](const ProcessRequest& request) {
                // A request for the list of instances gets the prepared output. Every other
                // request acts as the removal and deletes the folder, as the real tool would.
                if (request.arguments.front() == "ps") return SimProcessLauncher::exited(status, output);
                fs::remove_all(folder);
                return SimProcessLauncher::exited(0);
            };
        };
    };
    // When `ps` fails, the state is unknown and counts as running. In the last case the tool
    // reports success for everything but deletes nothing, so the status 0 must not be taken as
    // proof.
    const std::vector<std::pair<const char*, std::pair<std::function<SimProcessLauncher::Handler(const fs::path&)>,
                                                        std::optional<CleanUninstallError>>>>
        cases = {
            {"not running", {ps("org.example.Other\n"), std::nullopt}},
            {"running", {ps("org.example.Other\norg.example.Flat\n"), CleanUninstallError::applicationStillRunning}},
            {"its instances cannot be listed", {ps("", 1), CleanUninstallError::applicationStillRunning}},
            {"the tool leaves the folder",
             {[](const fs::path&) {
                  return [](const ProcessRequest&) { return SimProcessLauncher::exited(0); };
              },
              CleanUninstallError::removalFailed}},
        };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        Harness home;
        home.flatpak(id, "Flat");
        testkit::writeFile(home / ".var/app" / id / "config/settings");
        const fs::path folder = home / ".local/share/flatpak/app" / id;
        // Set before the first use of the service in this case, and bound to the folder inside
        // this case's temporary home.
        home.launcher->setHandler(kFlatpak, c.first(folder));
        const auto application = home.listed(id);
        const auto run = home.uninstall(application);
        if (c.second) {
            EXPECT_EQ(run.error(), c.second);
            // The application's data goes only after the Flatpak itself, so it has to survive
            // every failed case.
            EXPECT_TRUE(present(home / ".var/app" / id / "config/settings"));
        } else {
            EXPECT_EQ(run.result().skippedItems, 0);
            EXPECT_FALSE(present(folder));
            EXPECT_FALSE(present(home / ".var/app" / id));
        }
        const auto calls = home.launcher->argumentsOf(kFlatpak);
        ASSERT_FALSE(calls.empty());
        // The running check must be the first call. --columns=application gives one id per line
        // with nothing else to parse.
        EXPECT_EQ(calls.front(), (std::vector<std::string>{"ps", "--columns=application"}));
        // A run that stops at the check has no second call. Where there is one it must be the
        // removal, limited to the user's installation and free of questions that no one could
        // answer.
        if (calls.size() > 1) {
            EXPECT_EQ(calls[1], (std::vector<std::string>{"uninstall", "--user", "--noninteractive", "-y", id}));
        }
    }
}

// Builds, installs, runs and removes a tiny application with the real tool, so the commands and
// their output are checked against what flatpak does and not just against the simulation.
TEST(CleanUninstallService, RemovesARealFlatpakInstalledForTheUserOnceItHasStopped) {
    if (!velmo::support::isExecutableFile(kFlatpak)) GTEST_SKIP() << "flatpak is not installed";
    Harness home;
    const std::string id = "org.example.Hello";
    const fs::path work = home.dir / "build";
    fs::create_directories(home.dir / "run");
    // The runtime directory has to belong to the user alone, which the XDG base directory
    // specification demands of XDG_RUNTIME_DIR.
    fs::permissions(home.dir / "run", fs::perms::owner_all);
    // Replaces the whole environment, so that flatpak keeps its user installation, settings and
    // cache inside the temporary home. The service gets the same map and therefore looks in the
    // same places.
    home.environment = {{"HOME", home.home.string()},
                        {"XDG_DATA_HOME", (home.home / ".local/share").string()},
                        {"XDG_CONFIG_HOME", (home.home / ".config").string()},
                        {"XDG_CACHE_HOME", (home.home / ".cache").string()},
                        {"XDG_RUNTIME_DIR", (home.dir / "run").string()},
                        {"PATH", "/usr/bin:/bin"}};
    // Uses EXPECT because the function returns a value. A failed step does not stop the test here;
    // the HasFailure check after the installation does.
    const auto run = [&](std::vector<std::string> arguments) {
        const auto result = testkit::runProgram(std::move(arguments), home.environment, std::chrono::seconds(120));
        EXPECT_EQ(result.status, 0) << result.output;
        return result;
    };

    // A static program that waits, in an application on a runtime that holds nothing, exported to a
    // local repository and installed from it.
    fs::create_directories(work / "app/files/bin");
    // pause() sleeps until a signal arrives, so the application stays alive until it is ended on
    // purpose.
    testkit::writeFile(work / "hello.c", "#include <unistd.h>\nint main(void) { pause(); return 0; }\n");
    // Linked statically because the runtime below has no C library or loader that the program
    // could use.
    const auto compiled = testkit::runProgram(
        {"/usr/bin/cc", "-static", "-O2", "-o", (work / "app/files/bin/hello").string(), (work / "hello.c").string()});
    if (compiled.status != 0) GTEST_SKIP() << "no static program can be built here: " << compiled.output;
    fs::create_directories(work / "runtime/usr/bin");
    fs::create_directories(work / "runtime/files");
    // The runtime line here and in the application's metadata must name the same architecture and
    // branch, or the installation would not find what it depends on.
    testkit::writeFile(work / "runtime/metadata",
                       "[Runtime]\nname=org.example.Platform\nruntime=org.example.Platform/x86_64/1\n"
                       "sdk=org.example.Platform/x86_64/1\n");
    testkit::writeFile(work / "app/metadata",
                       "[Application]\nname=" + id + "\nruntime=org.example.Platform/x86_64/1\n"
                       "sdk=org.example.Platform/x86_64/1\ncommand=hello\n");
    // flatpak exports entries whose file name begins with the application's id, so the name of
    // this file is not free to choose.
    testkit::writeFile(work / "app/export/share/applications" / (id + ".desktop"),
                       "[Desktop Entry]\nType=Application\nName=Hello\nExec=hello\n");
    const std::string repo = (work / "repo").string();
    // The runtime goes in with branch 1, the last part of its name in the metadata. Both exports
    // have to be in the repository before the installation, which takes the runtime from there
    // too.
    run({kFlatpak, "build-export", "--runtime", repo, (work / "runtime").string(), "1"});
    run({kFlatpak, "build-export", repo, (work / "app").string(), "stable"});
    // The repository built here is not signed, so the check for signatures is switched off for
    // this remote.
    run({kFlatpak, "--user", "remote-add", "--no-gpg-verify", "local", "file://" + repo});
    run({kFlatpak, "--user", "install", "-y", "--noninteractive", "local", id});
    // Stops here if a build or install step went wrong, since everything below needs the installed
    // application.
    ASSERT_FALSE(HasFailure());

    // From here on the service starts real programs. The installation above went through `run` and
    // does not depend on these two fields.
    home.tools = std::make_shared<velmo::platform::linux_impl::PosixProcessLauncher>();
    home.realTools = true;
    const auto application = home.listed(id);
    EXPECT_EQ(application.name, "Hello");

    // Looks for the id anywhere in the output, which is enough because this environment holds no
    // second application with a longer id.
    const auto isListedByPs = [&] {
        return run({kFlatpak, "ps", "--columns=application"}).output.find(id) != std::string::npos;
    };
    {
        testkit::ChildProcess instance({{kFlatpak, "run", id}, home.environment, -1, home.dir / "run.log", -1, SIGTERM});
        ASSERT_EQ(instance.startProblem(), "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Each round starts `flatpak ps` and waits for it, so the loop needs no pause of its own.
        // The deadline of 30 seconds covers a slow start of the sandbox.
        while (!isListedByPs() && std::chrono::steady_clock::now() < deadline) {
        }
        // Sandboxes need user namespaces (or a set-user-id bwrap); without them nothing can run.
        if (!isListedByPs()) GTEST_SKIP() << "flatpak cannot run an application here: " << instance.logText();
        // Gives the application data, so that the end of the test can show that it goes with the
        // application.
        testkit::writeFile(home / ".var/app" / id / "config/settings");

        // The real `ps` output names the id, so the removal must stop and leave the installation
        // as it is.
        EXPECT_EQ(home.uninstall(application).error(), CleanUninstallError::applicationStillRunning);
        EXPECT_TRUE(present(home / ".local/share/flatpak/app" / id));
        // Its sandbox holds its instance: the installed applications see it run, as the clean-up asks.
        const velmo::platform::linux_impl::XdgInstalledApplications installed(
            velmo::platform::linux_impl::XdgInstalledApplications::Places::fromEnvironment(home.environment));
        EXPECT_TRUE(installed.runningFlatpaks().contains(id));
        EXPECT_TRUE(installed.isInstalled(id));
        // The sandbox outlives the launcher's process; its own tool ends it.
        run({kFlatpak, "kill", id});
        instance.stop(SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // After the kill the instance may stay listed for a moment, and a removal in that time would
    // be refused as still running.
    while (isListedByPs() && std::chrono::steady_clock::now() < deadline) {
    }

    EXPECT_FALSE(velmo::platform::linux_impl::XdgInstalledApplications(
                     velmo::platform::linux_impl::XdgInstalledApplications::Places::fromEnvironment(home.environment))
                     .runningFlatpaks()
                     .contains(id));

    const auto removal = home.uninstall(application);
    EXPECT_EQ(removal.result().skippedItems, 0);
    // Asks flatpak itself, because a deleted folder alone would not prove that the tool's own list
    // is empty.
    EXPECT_EQ(run({kFlatpak, "--user", "list", "--app", "--columns=application"}).output, "");
    EXPECT_FALSE(present(home / ".local/share/flatpak/app" / id));
    EXPECT_FALSE(present(home / ".var/app" / id));
}

TEST(CleanUninstallService, ALeftoverIsOfferedOnlyWhenNoOtherInstalledApplicationClaimsIt) {
    // A user's copy of a browser: its entry shares its id with the installed browser's, its folders
    // their names.
    struct Case {
        // `install` adds the competing application, `kept` holds what must then survive, and
        // `offered` is what the preview must show besides the item and its entry.
        const char* name;
        std::string identifier;  // of the user's entry
        std::function<void(Harness&)> install;
        std::vector<std::string> kept;     // what another application claims
        std::vector<std::string> offered;  // leftovers that are the copy's alone
    };
    // Folders named exactly like the short id. Each case puts them either under `offered` or under
    // `kept`, never divided between the two.
    const auto chromiumData = std::vector<std::string>{".config/chromium", ".cache/chromium"};
    // A claim can come from an equal id, from the program's file name, from a Flatpak's name or
    // from a snap. For .var/app the claim comes from a Flatpak of that id, no matter whether it is
    // installed for the user or for everyone.
    const Case cases[] = {
        {"nothing else installed", "chromium", [](Harness&) {}, {}, chromiumData},
        {"Debian's chromium, same id",
         "chromium",
         [](Harness& h) {
             h.system.entry(h.system.systemData(), "chromium", "Chromium", "/usr/bin/chromium %U");
         },
         chromiumData,
         {}},
        {"another id whose program is named chromium",
         "chromium",
         [](Harness& h) {
             h.system.entry(h.system.systemData(), "chromium-browser", "Web",
                            "/usr/lib/chromium/chromium %U");
         },
         chromiumData,
         {}},
        {"a system Flatpak whose name is Chromium",
         "chromium",
         [](Harness& h) { h.system.flatpak(h.system.systemFlatpaks(), "org.chromium.Chromium", "Chromium"); },
         chromiumData,
         {}},
        {"a snap of that name", "chromium", [](Harness& h) { h.system.snap("chromium"); }, chromiumData, {}},
        {"no Flatpak of the id",
         "org.mozilla.firefox",
         [](Harness&) {},
         {},
         {".var/app/org.mozilla.firefox"}},
        {"the Flatpak of the id installed for the user",
         "org.mozilla.firefox",
         [](Harness& h) { h.system.flatpak(h.system.userFlatpaks(), "org.mozilla.firefox", "Firefox"); },
         {".var/app/org.mozilla.firefox"},
         {}},
        {"the Flatpak of the id installed for everyone",
         "org.mozilla.firefox",
         [](Harness& h) { h.system.flatpak(h.system.systemFlatpaks(), "org.mozilla.firefox", "Firefox"); },
         {".var/app/org.mozilla.firefox"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness home;
        const bool chromium = c.identifier == "chromium";
        const fs::path folder = home / (chromium ? "Applications/chrome-linux" : "Applications/firefox");
        // The helper expects a path relative to the home, so the absolute folder is turned back
        // into one.
        home.program(folder.lexically_relative(home.home) / (chromium ? "chrome" : "firefox"),
                     std::string(20000, 'x'));
        testkit::writeFile(folder / "libEGL.so", std::string(20000, 'x'));
        home.entry(c.identifier, (folder / (chromium ? "chrome" : "firefox")).string() + " %U");
        // All three sets of data are written in every case. The firefox cases therefore also show
        // that chromium's folders are not offered, and the other way round.
        testkit::writeFile(home / ".config/chromium/Default/Bookmarks", "{\"roots\":{}}");
        testkit::writeFile(home / ".cache/chromium/Default/Cache/Cache_Data/f_000001", "cache");
        testkit::writeFile(home / ".var/app/org.mozilla.firefox/.mozilla/firefox/a1.default/logins.json",
                           "{}");
        // Runs before the list is first read, so the competing application is present for both the
        // preview and the removal.
        c.install(home);

        // The copy's folder is its own (named for its program), and so is its entry.
        const auto listed = home.service()->installedApplications();
        // Searched by url, because when the Flatpak is installed for the user two listed
        // applications share the id and `listed` might return the other one.
        const auto copy = std::find_if(listed.begin(), listed.end(), [&](const auto& a) { return a.url == folder; });
        ASSERT_NE(copy, listed.end());
        const InstalledApplication application = *copy;
        EXPECT_EQ(application.bundleIdentifier, c.identifier);
        std::vector<fs::path> expected{folder};
        for (const auto& path : c.offered) expected.push_back(home / path);
        expected.push_back(home / ".local/share/applications" / (c.identifier + ".desktop"));
        EXPECT_EQ(home.service()->removalPreview(application), expected);

        EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
        for (const auto& path : expected) EXPECT_FALSE(present(path)) << path;
        for (const auto& path : c.kept) EXPECT_TRUE(present(home / path)) << path;
        // Checks the contents as well, so a profile that was deleted and created anew would not
        // pass.
        if (!c.kept.empty() && chromium) {
            EXPECT_EQ(testkit::readText(home / ".config/chromium/Default/Bookmarks"), "{\"roots\":{}}");
        }
    }
}

// The mirror image of the case before: here the Flatpak is removed and the copy in Applications
// holds the shared id.
TEST(CleanUninstallService, AUserFlatpakLeavesWhatAnotherApplicationOfItsIdHolds) {
    Harness home;
    home.flatpak("org.mozilla.firefox", "Firefox");
    testkit::writeFile(home / ".var/app/org.mozilla.firefox/.mozilla/firefox/a1.default/logins.json", "{}");
    // The user's own entry of that id starts a copy in ~/Applications, not the Flatpak.
    home.program("Applications/firefox/firefox");
    home.entry("org.mozilla.firefox", (home / "Applications/firefox/firefox").string());
    const fs::path flatpak = home / ".local/share/flatpak/app/org.mozilla.firefox";
    // An empty answer with status 0 to `ps` means that nothing runs. Any other request deletes the
    // folder in place of the real tool.
    home.launcher->setHandler(kFlatpak, [&](const ProcessRequest& request) {
        if (request.arguments.front() != "ps") fs::remove_all(flatpak);
        return SimProcessLauncher::exited(0);
    });
    const auto application = home.listed("org.mozilla.firefox");
    // Fatal, because two applications share the id. The rest makes sense only if the Flatpak was
    // the one returned.
    ASSERT_EQ(application.url, flatpak);
    // The data folder and the user's entry are missing from the preview, since the copy uses the
    // same id and still needs them.
    EXPECT_EQ(home.service()->removalPreview(application), std::vector<fs::path>{flatpak});
    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    EXPECT_TRUE(present(home / ".var/app/org.mozilla.firefox/.mozilla/firefox/a1.default/logins.json"));
    EXPECT_TRUE(present(home / ".local/share/applications/org.mozilla.firefox.desktop"));

    // Its own exported entries and an autostart entry made for it do not hold its folders.
    Harness alone;
    alone.flatpak("org.example.Flat", "Flat");
    testkit::writeFile(alone / ".var/app/org.example.Flat/config/settings");
    testkit::writeFile(
        alone / ".config/autostart/org.example.Flat.desktop",
        "[Desktop Entry]\nType=Application\nName=Flat\nExec=/usr/bin/flatpak run org.example.Flat\n"
        "X-Flatpak=org.example.Flat\n");
    // With no other application of that id, the data folder is offered, and so is the autostart
    // entry. That entry names the same id and starts the Flatpak, so it counts as part of it and
    // not as a claim by someone else.
    EXPECT_EQ(alone.service()->removalPreview(alone.listed("org.example.Flat")),
              (std::vector<fs::path>{alone / ".local/share/flatpak/app/org.example.Flat",
                                     alone / ".var/app/org.example.Flat",
                                     alone / ".config/autostart/org.example.Flat.desktop"}));
}

TEST(CleanUninstallService, LeftoverFoldersAreNamedLikeTheApplicationInAnyCaseAndWhole) {
    Harness home;
    home.program("Applications/Notely/notely-app");
    home.entry("org.example.Notely", (home / "Applications/Notely/notely-app").string());
    // Written again so that the name differs from the id. Three words can now name a folder: the
    // id, the name Notely and the program's file name notely-app.
    testkit::writeFile(home / ".local/share/applications/org.example.Notely.desktop",
                       "[Desktop Entry]\nType=Application\nName=Notely\nExec=" +
                           (home / "Applications/Notely/notely-app").string() + "\n");
    // One folder for each of these words, mostly in another case: NOTELY-APP matches the program,
    // org.example.notely the id.
    const std::vector<std::string> own = {".config/Notely", ".config/org.example.notely",
                                          ".local/share/NOTELY-APP", ".local/state/notely"};
    // A suffix after a dash or a dot, and a name that is too short, must not match. Under
    // systemd/user the lower-case spelling is not offered either, although .config accepts it for
    // a folder.
    const std::vector<std::string> others = {".config/Notely-backup", ".cache/notely.old", ".cache/Note",
                                             ".config/systemd/user/org.example.notely.service"};
    for (const auto& path : own) testkit::writeFile(home / path / "data");
    for (const auto& path : others) testkit::writeFile(home / path / "data");
    testkit::writeFile(home / ".config/systemd/user/org.example.Notely.service", "[Service]\n");

    // The leftovers follow the order of `own`: .config first, with the capital N before the small
    // o, then .local/share and .local/state.
    std::vector<fs::path> expected{home / "Applications/Notely"};
    for (const auto& path : own) expected.push_back(home / path);
    expected.push_back(home / ".local/share/applications/org.example.Notely.desktop");
    expected.push_back(home / ".config/systemd/user/org.example.Notely.service");
    EXPECT_EQ(home.service()->removalPreview(home.listed("org.example.Notely")), expected);
}

TEST(CleanUninstallService, AnAppImagesIconsGoWithIt) {
    Harness home;
    home.program("Applications/Notely-1.2.AppImage");
    // Written by hand because the entry needs a name of its own and an Icon line. The file name of
    // the icon, without its ending, has to equal that Icon value.
    testkit::writeFile(home / ".local/share/applications/org.example.Notely.desktop",
                       "[Desktop Entry]\nType=Application\nName=Notely\nExec=" +
                           (home / "Applications/Notely-1.2.AppImage").string() +
                           "\nIcon=appimagekit_0a1b_Notely\n");
    const fs::path icons = home / ".local/share/icons/hicolor";
    // Two ways for an icon to belong to the application: by the Icon value of its entry, or by its
    // id. The second is blocked further down by another entry that shows it.
    const std::vector<fs::path> own = {icons / "256x256/apps/appimagekit_0a1b_Notely.png",
                                       icons / "scalable/apps/org.example.Notely.svg"};
    for (const auto& icon : own) testkit::writeFile(icon, "icon");
    // Named like the application but neither by its Icon value nor by its id, so it stays. Icon
    // names this plain are easily shared.
    testkit::writeFile(icons / "48x48/apps/notely.png", "another's");
    testkit::writeFile(icons / "48x48/apps/appimagekit_0a1b_Notely.png.bak", "not an icon");
    // An icon another entry shows by name is not the AppImage's to take.
    home.program("Applications/Other.AppImage");
    home.entry("org.example.Other", (home / "Applications/Other.AppImage").string(),
               "Icon=org.example.Notely\n");

    const auto application = home.listed("org.example.Notely");
    // own[1] is missing although it bears the id, because org.example.Other would lose its icon.
    EXPECT_EQ(home.service()->removalPreview(application),
              (std::vector<fs::path>{home / "Applications/Notely-1.2.AppImage",
                                     home / ".local/share/applications/org.example.Notely.desktop", own[0]}));
    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    EXPECT_FALSE(present(own[0]));
    EXPECT_TRUE(present(own[1]));
    EXPECT_TRUE(present(icons / "48x48/apps/notely.png"));
}

// Programs installed by package managers are often links in .local/bin. The package behind a link
// goes too, but only when this program is the one that leads into it.
TEST(CleanUninstallService, AProgramLinkedFromTheUsersPackagesIsListedWithItsPackage) {
    Harness home;
    // npm install -g --prefix ~/.local: the link leads into the package's own folder.
    home.program(".local/lib/node_modules/notes-cli/bin/cli.js", "#!/usr/bin/env node\n");
    testkit::writeFile(home / ".local/lib/node_modules/notes-cli/package.json", "{\"name\":\"notes-cli\"}");
    testkit::writeFile(home / ".local/lib/node_modules/other/package.json", "{}");
    fs::create_directories(home / ".local/bin");
    // The target is relative to the folder the link is in, so from .local/bin it leads to
    // .local/lib. Reading it relative to the working directory would miss the package.
    fs::create_symlink("../lib/node_modules/notes-cli/bin/cli.js", home / ".local/bin/notes");
    home.entry("notes-cli", (home / ".local/bin/notes").string());
    // pipx: two programs lead into one environment, so it is no program's alone.
    home.program(".local/share/pipx/venvs/black/bin/black");
    home.program(".local/share/pipx/venvs/black/bin/blackd");
    fs::create_symlink(home / ".local/share/pipx/venvs/black/bin/black", home / ".local/bin/black");
    fs::create_symlink(home / ".local/share/pipx/venvs/black/bin/blackd", home / ".local/bin/blackd");
    home.entry("black", (home / ".local/bin/black").string());
    // Not the user's own program: left out.
    fs::create_symlink("/usr/bin/true", home / ".local/bin/truth");
    home.entry("truth", (home / ".local/bin/truth").string());
    // The link exists but its target does not, so there is no program to list.
    fs::create_symlink(home / ".local/share/gone", home / ".local/bin/dangling");
    home.entry("dangling", (home / ".local/bin/dangling").string());

    std::vector<std::string> listed;
    for (const auto& application : home.service()->installedApplications())
        listed.push_back(application.bundleIdentifier);
    EXPECT_EQ(listed, (std::vector<std::string>{"black", "notes-cli"}));

    const auto notes = home.listed("notes-cli");
    // The item is the link the entry starts, not the file it leads to. The package appears as a
    // separate path in the preview.
    EXPECT_EQ(notes.url, home / ".local/bin/notes");
    EXPECT_EQ(home.service()->removalPreview(notes),
              (std::vector<fs::path>{home / ".local/bin/notes", home / ".local/lib/node_modules/notes-cli",
                                     home / ".local/share/applications/notes-cli.desktop"}));
    const auto black = home.listed("black");
    // The environment is missing here because blackd leads into it as well, and removing it would
    // break that program.
    EXPECT_EQ(
        home.service()->removalPreview(black),
        (std::vector<fs::path>{home / ".local/bin/black", home / ".local/share/applications/black.desktop"}));

    // The link itself adds nothing, since only regular files are counted. So the expected total is
    // the package plus the entry.
    const auto bytes = allocated(home / ".local/lib/node_modules/notes-cli") +
                       allocated(home / ".local/share/applications/notes-cli.desktop");
    EXPECT_EQ(home.uninstall(notes).result(), (CleanUninstallResult{"notes-cli", bytes, 0}));
    EXPECT_FALSE(present(home / ".local/bin/notes"));
    EXPECT_FALSE(present(home / ".local/lib/node_modules/notes-cli"));
    // A neighbour in node_modules must stay, which shows that the removal stops at the package's
    // own folder.
    EXPECT_TRUE(present(home / ".local/lib/node_modules/other/package.json"));
    EXPECT_EQ(home.uninstall(black).result().skippedItems, 0);
    EXPECT_FALSE(present(home / ".local/bin/black"));
    EXPECT_TRUE(present(home / ".local/share/pipx/venvs/black/bin/black"));
    EXPECT_TRUE(present(home / ".local/bin/blackd"));
}

TEST(CleanUninstallService, OnlyTheApplicationsOwnProcessesAreAskedToClose) {
    // A file manager's thumbnailer maps a library of the application's folder: it is not the
    // application, so its windows are not asked to close and it is not waited for.
    struct Case {
        const char* name;
        bool applicationRuns;
        std::vector<int> asked;
    };
    // The second case expects no request at all, even though process 777 has windows and uses a
    // file of the application.
    const Case cases[] = {{"the application runs too", true, {4242}}, {"only the other process", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness home;
        const auto application = home.folderApplication("org.example.Tool", "Tool");
        home.program("Applications/Tool/lib/libthumbs.so");
        // Running a file and mapping one are set separately, so the two processes can be told
        // apart: 4242 runs the program, 777 merely has the library loaded.
        if (c.applicationRuns) home.processes->setRunningFiles({home / "Applications/Tool/bin/run"}, 4242);
        home.processes->setMappedFiles({home / "Applications/Tool/lib/libthumbs.so"}, 777);
        home.workspace->setWindowCount(4242, 1);
        // Gives the other process windows that could be asked, so an empty request list is due to
        // the choice of process and not to a lack of windows.
        home.workspace->setWindowCount(777, 3);
        const auto run = home.uninstall(application, std::nullopt, [&](std::chrono::milliseconds) {
            home.processes->setRunningFiles({});  // quits once asked
        });
        EXPECT_EQ(run.result().skippedItems, 0);
        EXPECT_EQ(home.workspace->closeRequests(), c.asked);
        EXPECT_FALSE(present(home / "Applications/Tool"));
    }
}

// The same rule with real processes: a library loaded by another program must not count as the
// application running.
TEST(CleanUninstallService, AProcessThatOnlyMapsALibraryOfTheFolderDoesNotKeepItFromBeingRemoved) {
    // The library's place depends on the distribution and the architecture, so the first path that
    // exists is used.
    const fs::path libraries[] = {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                  "/lib/aarch64-linux-gnu/libm.so.6", "/usr/lib64/libm.so.6",
                                  "/lib64/libm.so.6"};
    const auto library = std::find_if(std::begin(libraries), std::end(libraries),
                                      [](const fs::path& path) { return fs::exists(path); });
    if (library == std::end(libraries)) GTEST_SKIP() << "no math library to map";
    Harness home;
    const auto application = home.folderApplication("org.example.Tool", "Tool");
    fs::create_directories(home / "Applications/Tool/lib");
    fs::copy_file(*library, home / "Applications/Tool/lib/libtoolmath.so.6");
    // A table for the test's own questions. The service gets a second one through the Harness.
    const velmo::platform::linux_impl::ProcProcessTable table;
    home.table = std::make_shared<velmo::platform::linux_impl::ProcProcessTable>();

    // Another program that loads the application's library, as a plugin host would.
    std::string program = "/bin/sleep";
    std::string seconds = "60";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    // LD_PRELOAD makes the dynamic loader map the library into a program that knows nothing of it.
    // It is the child's whole environment, so nothing else has an influence.
    std::string preload = "LD_PRELOAD=" + (home / "Applications/Tool/lib/libtoolmath.so.6").string();
    char* envp[] = {preload.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp), 0);
    // An unreadable table and a table without the pid both give false, so the loop below keeps
    // waiting in either case.
    const auto mapped = [&] {
        const auto processes = table.processesRunningFileAt(home / "Applications/Tool");
        return processes && processes->contains(pid);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mapped() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(mapped());
    // An empty set and not nullopt: the table could be read, and no process runs a program from
    // the folder. The same process does turn up when mapped files are asked for, as the line above
    // shows.
    EXPECT_EQ(table.processesRunningProgramAt(home / "Applications/Tool"), std::set<int>{});
    // value_or turns an unreadable table into an empty set, so the count is then 0 and the
    // expectation fails without an access to a missing value.
    EXPECT_EQ(table.processesRunningProgramAt("/bin/sleep").value_or(std::set<int>{}).count(pid), 1u);

    EXPECT_EQ(home.uninstall(application).result().skippedItems, 0);
    EXPECT_FALSE(present(home / "Applications/Tool"));
    // The table alone must already have ruled out the child, so the workspace is not asked to
    // close anything.
    EXPECT_TRUE(home.workspace->closeRequests().empty());
    // Signal 0 is not delivered and just checks that the process can be signalled. On Linux a
    // deleted file stays usable for a process that has it mapped, so removing the folder does not
    // take the library away from it.
    EXPECT_EQ(::kill(pid, 0), 0);  // it runs on with the library it loaded
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
