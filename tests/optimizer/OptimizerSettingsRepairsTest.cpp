/*
 * Runs the settings repairs against a throwaway home folder and checks both the reported outcome
 * and what is left on disk. A test writes settings files, describes processes and mounts as files
 * below its own proc folder, or prepares the simulated launcher and search engine, then asks the
 * fixture for a repairs object. That object takes the fixture's paths and hook when it is built,
 * so they have to be set first. Moved files are counted in the recovery folder. Two tests work
 * without the fixture: one calls the XML check directly, the other reads the real process table.
 */
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

#include "optimizer/OptimizerSettingsRepairs.h"
#include "optimizer/RunningProcessUse.h"
#include "optimizer/XmlWellFormedness.h"
#include "platform/sim/SimDesktopSearch.h"
#include "platform/sim/SimProcessLauncher.h"
#include "testkit/TempDir.h"

using velmo::optimizer::OptimizerProcessRunner;
using velmo::optimizer::OptimizerRecoveryFolder;
using velmo::optimizer::OptimizerSettingsRepairs;
using velmo::optimizer::OptimizerTaskOutcome;
using velmo::optimizer::RunningProcessUse;
using velmo::platform::DesktopSearch;
using velmo::platform::Locations;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::sim::SimDesktopSearch;
using velmo::platform::sim::SimProcessLauncher;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kValidPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict><key>a</key>"
    "<integer>1</integer></dict></plist>\n";
// Stops after the integer, so neither the dict nor the plist element is closed.
constexpr const char* kBrokenPlist = "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer>";
// Cut off before its root element ends: not XML at all.
constexpr const char* kBrokenXml = "<settings><value>1</value>";
// Declared only in an external DTD that is never read: well-formed all the same.
constexpr const char* kExternalEntityXml =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><body>a&nbsp;b</body></html>\n";

// Members are initialised in the order they are declared, and several are built from earlier ones:
// dir, then home, then locations, then config. Moving a line can make a path read a member that
// does not exist yet. The repairs object keeps a callback that points back here, so the fixture
// has to outlive it.
struct Fixture {
    TempDir dir;
    fs::path home = dir / "home";
    // With HOME as the sole variable, the config folder falls back to ~/.config, which the report
    // texts further down spell out.
    Locations locations = Locations::fromMap({{"HOME", home.string()}});
    fs::path config = locations.configHome();
    // Lies inside home, because the reports print this path in its shortened form, starting with
    // ~.
    fs::path recovery = home / ".local/share/Velmo/Recovery";
    std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
    std::shared_ptr<SimDesktopSearch> search = std::make_shared<SimDesktopSearch>();
    // Read through the runner's callback at the moment it asks, so a change also reaches repairs
    // objects that were built earlier.
    bool defaultsExecutable = true;
    // A process table and mount tables laid out like the system's.
    fs::path proc = dir / "proc";
    // The constructor does not create this file, so tests run without one unless they write it
    // themselves.
    fs::path fstab = dir / "fstab";
    // Called with the file's path between the judgement and the move. It is copied when repairs()
    // runs, so a hook set after that has no effect on the object already returned.
    std::function<void(const fs::path&)> beforeMove;

    Fixture() {
        fs::create_directories(config);
        // Gives every test a readable mount table that holds just the root, since no indexing rule
        // is judged without one. It also brings the proc folder into being, so a test with no
        // processes has an empty table and not an unreadable one.
        writeFile(proc / "self/mountinfo", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    }

    // Describes a process by the two files the lookup reads. With "viewer-main" and
    // "/usr/lib/viewer/VIEWER", comm holds "viewer-main" and a newline, and cmdline holds the
    // path, a NUL and "--flag". Without a first argument, cmdline begins with the NUL, so the
    // first argument is empty and the process can be matched by its comm name alone.
    void runProcess(int pid, const std::string& name, const std::string& firstArgument = "") const {
        writeFile(proc / std::to_string(pid) / "comm", name + "\n");
        // The NUL is added as a string of length one, because a "\0" literal appended as a C
        // string would add nothing.
        writeFile(proc / std::to_string(pid) / "cmdline", firstArgument + std::string(1, '\0') + "--flag");
    }
    // Mimics the kernel's descriptor links: following fd/7 leads to the file, and so to its device
    // and inode. The descriptor number is fixed, so a second call for the same pid throws because
    // the link is already there.
    void holdOpen(int pid, const fs::path& file) const {
        fs::create_directories(proc / std::to_string(pid) / "fd");
        fs::create_symlink(file, proc / std::to_string(pid) / "fd/7");
    }

    // Builds a fresh object from the fixture's present state. The launcher and the search engine
    // are shared between calls, so what they record adds up over a test. Without a tool path the
    // legacy overrides cannot be restored and report unavailable.
    OptimizerSettingsRepairs repairs(std::optional<std::string> defaultsTool = std::nullopt) {
        auto runner = std::make_shared<OptimizerProcessRunner>(
            launcher, std::map<std::string, std::string>{},
            [this](const std::string&) { return defaultsExecutable; });
        // The current user's id goes both to the recovery folder and to the context, as the files
        // a test writes belong to that user.
        auto context = OptimizerSettingsRepairs::contextFor(
            locations, runner, std::make_shared<OptimizerRecoveryFolder>(home, recovery, ::getuid()), search,
            ::getuid());
        // These assignments come after contextFor so that the test's tool, process table, mount
        // tables and hook replace whatever it filled in.
        context.defaultsTool = std::move(defaultsTool);
        context.procRoot = proc;
        context.fileSystemTable = fstab;
        context.beforeMove = beforeMove;
        return OptimizerSettingsRepairs(context);
    }

    // Counts the direct entries of one category's folder. The folder is absent until something has
    // been moved, and iterating over a missing folder would throw, so that case is answered with 0
    // first.
    std::size_t recovered(const std::string& category) const {
        const auto folder = recovery / category;
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

}  // namespace

// Three broken files lie where the repair looks: two one folder down and one at the top.
// Everything else must survive, either because it parses or because it is outside the repair's
// scope.
TEST(BrokenPreferences, MovesOnlySettingsFilesThatDoNotParse) {
    Fixture f;
    writeFile(f.config / "editor/settings.plist", kBrokenPlist);
    writeFile(f.config / "viewer/layout.xml", kBrokenXml);
    writeFile(f.config / "top.xml", kBrokenXml);
    writeFile(f.config / "fine/a.plist", kValidPlist);
    writeFile(f.config / "fine/b.xml", kExternalEntityXml);
    writeFile(f.config / "fine/c.xml", "<a xmlns:x='u'><x:b/></a>");
    // An external entity is never read: were it read, its broken markup would break the document.
    writeFile(f.dir / "part.txt", "<unclosed");
    // The entity names part.txt by its absolute path, so a parser that did load external entities
    // would really find the file and fail on it.
    writeFile(f.config / "fine/d.xml",
              "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + (f.dir / "part.txt").string() + "\">]><a>&x;</a>");
    // Formats that are never judged, nested too deep, or hidden.
    writeFile(f.config / "app/settings.json", "{ // comment\n }");
    writeFile(f.config / "app/app.ini", "[x\n");
    // Two folders below the config folder, one deeper than viewer/layout.xml, which is moved.
    writeFile(f.config / "app/deeper/x.xml", kBrokenXml);
    writeFile(f.config / ".hidden.xml", kBrokenXml);
    writeFile(f.config / ".hidden/x.xml", kBrokenXml);

    // Files that are out of scope do not count against the run, so the outcome is completed
    // although broken XML remains in deeper and hidden places.
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(f.config / "editor/settings.plist"));
    EXPECT_FALSE(fs::exists(f.config / "viewer/layout.xml"));
    EXPECT_FALSE(fs::exists(f.config / "top.xml"));
    EXPECT_EQ(f.recovered("Preferences"), 3u);
    for (const char* stays : {"fine/a.plist", "fine/b.xml", "fine/c.xml", "fine/d.xml", "app/settings.json",
                              "app/app.ini", "app/deeper/x.xml", ".hidden.xml", ".hidden/x.xml"})
        EXPECT_TRUE(fs::exists(f.config / stays)) << stays;
}

// The owner is the sub-folder, or the file's stem at the top, matched to the kernel's name of a process
// or its first argument's file name without regard to case.
TEST(BrokenPreferences, LeavesTheFileOfARunningOwnerAndSkips) {
    Fixture f;
    // The owner comes from the folder name "velmo" and not from the longer file name.
    writeFile(f.config / "velmo/com.quintel.Velmo.plist", kBrokenPlist);
    writeFile(f.config / "Viewer/view.xml", kBrokenXml);
    writeFile(f.config / "top.xml", kBrokenXml);
    writeFile(f.config / "editor/state.xml", kBrokenXml);
    f.runProcess(100, "velmo");
    // The kernel's name "viewer-main" does not match the folder "Viewer", but the file name of the
    // first argument, "VIEWER", does once case is ignored.
    f.runProcess(101, "viewer-main", "/usr/lib/viewer/VIEWER");
    // Matches top.xml through its stem "top", as a file at the top level has no folder to name its
    // owner.
    f.runProcess(102, "Top");
    // Names are compared whole: "editor-helper" is not "editor", so editor/state.xml has no
    // running owner and is moved.
    f.runProcess(103, "editor-helper", "/usr/bin/editor-helper");
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::skipped);
    for (const char* stays : {"velmo/com.quintel.Velmo.plist", "Viewer/view.xml", "top.xml"})
        EXPECT_TRUE(fs::exists(f.config / stays)) << stays;
    EXPECT_FALSE(fs::exists(f.config / "editor/state.xml"));

    // A process table that cannot be read counts every owner as running.
    writeFile(f.config / "editor/state.xml", kBrokenXml);
    // No process is called "editor" any more than before; what keeps the file this time is that
    // nobody can tell.
    fs::remove_all(f.proc);
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(fs::exists(f.config / "editor/state.xml"));
}

// Judged broken, then changed by its program before the move: the file is left where it is.
TEST(SettingsRepairs, AFileThatChangedAfterItWasReadStays) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    // The cases change different things about the file. The first keeps the inode and adds one
    // byte, the second keeps the same bytes under a new inode, and the third alters the
    // modification time alone. Comparing just the contents, or just the size, would miss the last
    // two.
    const std::vector<Case> cases = {
        {"rewritten in place", [](const fs::path& file) { writeFile(file, std::string(kBrokenXml) + " "); }},
        {"replaced by a new file",
         [](const fs::path& file) {
             writeFile(file.string() + ".new", kBrokenXml);
             fs::rename(file.string() + ".new", file);
         }},
        {"touched",
         [](const fs::path& file) {
             // Moves the time backwards, so a check that looks for a newer time would not notice;
             // it has to be any difference.
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
         }},
    };
    for (const auto& c : cases) {
        // A new fixture per case, so that neither moved files nor earlier edits leak into the next
        // one.
        Fixture f;
        const auto preference = f.config / "editor/state.xml";
        const auto list = f.home / ".local/share/recently-used.xbel";
        writeFile(preference, kBrokenXml);
        writeFile(list, kBrokenXml);
        // Has to be set before repairs() is called, which copies it into the context.
        f.beforeMove = c.change;
        EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::skipped) << c.name;
        EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::skipped) << c.name;
        EXPECT_TRUE(fs::exists(preference)) << c.name;
        EXPECT_TRUE(fs::exists(list)) << c.name;
        // Both categories are summed, so a single number shows that neither repair moved a thing.
        EXPECT_EQ(f.recovered("Preferences") + f.recovered("SharedFileLists"), 0u) << c.name;
    }
}

// Covers symbolic links, files with a second hard link and linked folders. Moving one name of such
// a file would separate it from its other name or act on something outside the config folder.
TEST(BrokenPreferences, NeverMovesALinkedFile) {
    Fixture f;
    writeFile(f.dir / "elsewhere.xml", kBrokenXml);
    fs::create_directories(f.config / "tool");
    fs::create_symlink(f.dir / "elsewhere.xml", f.config / "tool/link.xml");
    writeFile(f.config / "tool/hard.xml", kBrokenXml);
    fs::create_hard_link(f.config / "tool/hard.xml", f.dir / "second.xml");
    // Linked preferences are passed over without lowering the outcome. The recent-files list is
    // treated differently: with two links it is refused and its repair reports skipped.
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::is_symlink(f.config / "tool/link.xml"));
    EXPECT_TRUE(fs::exists(f.config / "tool/hard.xml"));
    EXPECT_EQ(f.recovered("Preferences"), 0u);

    // A linked sub-folder is not entered.
    writeFile(f.dir / "other/x.xml", kBrokenXml);
    fs::create_directory_symlink(f.dir / "other", f.config / "linked");
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::exists(f.dir / "other/x.xml"));
}

// The cap holds per run and is not an error. The first run moves 500 of the 600 files and still
// reports completed; those are gone from the folder, so the second run reaches the other 100 and
// the total becomes 600.
TEST(BrokenPreferences, ExaminesAtMostFiveHundredFilesPerRun) {
    Fixture f;
    for (int i = 0; i < 600; ++i) writeFile(f.config / "many" / (std::to_string(i) + ".xml"), kBrokenXml);
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.recovered("Preferences"), 500u);
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.recovered("Preferences"), 600u);
}

TEST(BrokenPreferences, AnUnlistableFolderIsSkipped) {
    Fixture f;
    // Takes away the folder the fixture's constructor made. Not being able to list it is reported
    // as skipped, since nothing could be examined.
    fs::remove_all(f.config);
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::skipped);
}

TEST(SharedFileLists, MovesABrokenRecentFilesList) {
    Fixture f;
    const auto list = f.home / ".local/share/recently-used.xbel";
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);  // none at all

    // A list with no bookmarks is valid and stays, so being empty of entries is not mistaken for
    // being broken.
    writeFile(list, "<?xml version=\"1.0\"?><xbel version=\"1.0\"></xbel>");
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::exists(list));

    writeFile(list, "<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"file:///a\">");
    // Gives the broken list a second name, raising its link count to two.
    fs::create_hard_link(list, f.dir / "second");
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome,
              OptimizerTaskOutcome::skipped);  // refused: two links
    EXPECT_TRUE(fs::exists(list));

    // Back to one link with the same broken bytes, which shows that the link count alone held the
    // move back.
    fs::remove(f.dir / "second");
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_EQ(f.recovered("SharedFileLists"), 1u);
}

// Any XML but a property list is moved only when it is not XML at all: a strict parser's objections are
// not its program's reader's.
TEST(SettingsReaders, XmlIsJudgedOnlyByWhetherItIsXmlAtAll) {
    // The first comment is not closed on its own line, so it runs on to the "-->" of the next one
    // and contains a second "<!--". XML forbids "--" inside a comment, yet the document is
    // complete. The cut-off rows below reuse this text and cut at its closing tag, at "shred",
    // which lies inside that comment, and after 30 characters, right behind the opening quote of
    // the encoding.
    const std::string policy =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE policymap [\n<!ELEMENT policymap "
        "(policy)*>\n]>\n"
        "<policymap>\n  <!-- <policy domain=\"cache\" name=\"shared-secret\" value=\"passphrase\"/>\n"
        "  <!-- <policy domain=\"system\" name=\"shred\" value=\"2\"/> -->\n"
        "  <policy domain=\"coder\" rights=\"none\" pattern=\"GIF\" />\n</policymap>\n";
    // A row is true when the bytes still look like a complete XML document, however badly formed
    // inside. Rows that contain NUL bytes pass an explicit length, as the string would otherwise
    // end at the first one. In the last row the final end tag closes the inner element and the
    // root stays open, but it carries the root's name and the text is accepted: the check leans
    // towards leaving a file alone.
    const struct {
        const char* name;
        std::string bytes;
        bool xml;
    } rows[] = {
        {"well-formed", "<a><b/></a>", true},
        {"\"--\" inside a comment", policy, true},
        {"an entity no DTD declares", "<a>&nbsp;</a>", true},
        {"a stray end tag", "<a><b></c></a>", true},
        {"an element never closed inside", "<a><br></a>", true},
        {"a second root after the first", "<a/><b/>", true},
        {"Latin-1 without a declaration", "<a>caf\xe9</a>", true},
        {"UTF-16 with its byte order mark", std::string("\xff\xfe<\0a\0/\0>\0", 10), true},
        {"empty", "", false},
        {"white space", " \n\t", false},
        {"a declaration and a comment", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", false},
        {"text", "key=value\n", false},
        {"NUL bytes", std::string("<a>\0\0</a>", 10), false},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         false},
        {"cut off in the root", policy.substr(0, policy.find("</policymap>")), false},
        {"cut off in a comment", policy.substr(0, policy.find("shred")), false},
        {"cut off in the prolog", policy.substr(0, 30), false},
        {"cut off after a nested element of the root's name", "<a><a></a>", true},
    };
    for (const auto& row : rows) EXPECT_EQ(velmo::optimizer::isXmlDocument(row.bytes), row.xml) << row.name;
}

// The result names each file moved and where it went, and each broken file left where it is and why.
TEST(SettingsRepairs, NameWhatTheyMovedAndWhatTheyLeft) {
    Fixture f;
    writeFile(f.config / "editor/state.xml", kBrokenXml);
    writeFile(f.config / "viewer/view.xml", kBrokenXml);
    // The folder name "viewer" now has a running owner, while "editor" has none, so one run yields
    // both a moved and a left file.
    f.runProcess(100, "viewer");
    auto report = f.repairs().repairBrokenPreferences();
    EXPECT_EQ(report.outcome, OptimizerTaskOutcome::skipped);
    EXPECT_EQ(report.reason, "~/.config/viewer/view.xml dilewatin karena viewer masih jalan");
    const auto moved = f.recovery / "Preferences";
    // An assertion and not an expectation, because the next lines dereference the first entry of
    // the folder, which would be undefined if it were empty.
    ASSERT_EQ(f.recovered("Preferences"), 1u);
    // The name in the recovery folder is read back from disk, so the test does not depend on how
    // that name is chosen.
    const auto target = fs::directory_iterator(moved)->path();
    EXPECT_EQ(report.details, std::vector<std::string>{"~/.config/editor/state.xml dipindahin ke "
                                                       "~/.local/share/Velmo/Recovery/Preferences/" +
                                                       target.filename().string()});
    // The move keeps the bytes as they were, so a user can restore the file.
    EXPECT_EQ(readText(target), kBrokenXml);

    const auto list = f.home / ".local/share/recently-used.xbel";
    writeFile(list, kBrokenXml);
    report = f.repairs().repairSharedFileLists();
    EXPECT_EQ(report.outcome, OptimizerTaskOutcome::completed);
    ASSERT_EQ(f.recovered("SharedFileLists"), 1u);
    EXPECT_EQ(report.details,
              std::vector<std::string>{
                  "~/.local/share/recently-used.xbel dipindahin ke "
                  "~/.local/share/Velmo/Recovery/SharedFileLists/" +
                  fs::directory_iterator(f.recovery / "SharedFileLists")->path().filename().string()});
}

// Files that the programs that own them read are never judged broken: the recent-files list by
// GLib's bookmark reader, XML at any depth that libxml2 reads, property lists in a text form that the
// library here does not read.
TEST(SettingsReaders, FilesTheirOwnReadersAcceptStay) {
    Fixture f;
    // GLib writes a title with a control character as a character reference that XML 1.0 refuses,
    // and reads it back.
    const auto list = f.home / ".local/share/recently-used.xbel";
    // GLib writes the list but does not create the folder for it.
    fs::create_directories(list.parent_path());
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    g_bookmark_file_set_title(bookmarks, "file:///tmp/a.txt", "a\x01b");
    // GLib requires an application to be registered for a bookmark that is added.
    g_bookmark_file_add_application(bookmarks, "file:///tmp/a.txt", "editor", "editor %u");
    ASSERT_TRUE(g_bookmark_file_to_file(bookmarks, list.c_str(), nullptr));
    g_bookmark_file_free(bookmarks);
    // Loads the file into a second, empty object to prove that GLib accepts its own output.
    // Without this the test could not claim that the list is one its owner can read.
    bookmarks = g_bookmark_file_new();
    EXPECT_TRUE(g_bookmark_file_load_from_file(bookmarks, list.c_str(), nullptr));
    g_bookmark_file_free(bookmarks);
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::exists(list));

    // Builds 300 nested elements that are all closed again, inside a settings root whose end tag
    // depends on the flag. The two files differ in that tag alone, so depth cannot be what
    // condemns the broken one.
    const auto nested = [](int depth, bool closed) {
        std::string text = "<?xml version=\"1.0\"?><settings>";
        for (int i = 0; i < depth; ++i) text += "<a>";
        for (int i = 0; i < depth; ++i) text += "</a>";
        return closed ? text + "</settings>" : text;
    };
    writeFile(f.config / "deep/settings.xml", nested(300, true));
    writeFile(f.config / "deep/broken.xml", nested(300, false));
    writeFile(f.config / "old/text.plist", "{\n    Name = \"Editor\";\n    Sizes = (1, 2);\n}\n");
    writeFile(f.config / "old/strings.plist", "\"key\" = \"value\";\n");
    // Starts as an XML property list and ends inside the dict, so it does not pass as one of the
    // text forms above.
    writeFile(f.config / "old/broken.plist", std::string("<?xml version=\"1.0\"?><plist><dict><key>a</key>"));
    EXPECT_EQ(f.repairs().repairBrokenPreferences().outcome, OptimizerTaskOutcome::completed);
    for (const char* stays : {"deep/settings.xml", "old/text.plist", "old/strings.plist"})
        EXPECT_TRUE(fs::exists(f.config / stays)) << stays;
    EXPECT_FALSE(fs::exists(f.config / "deep/broken.xml"));
    EXPECT_FALSE(fs::exists(f.config / "old/broken.plist"));

    // What GLib refuses is still moved.
    writeFile(list, "<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"file:///a\">");
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(list));
}

TEST(SharedFileLists, AListThatAProcessHoldsOpenStays) {
    Fixture f;
    const auto list = f.home / ".local/share/recently-used.xbel";
    writeFile(list, "<xbel version=\"1.0\"><bookmark>");
    // The program's name plays no part here; the open descriptor is what protects the list.
    f.runProcess(300, "anything");
    f.holdOpen(300, list);
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(fs::exists(list));

    // Stands for the process having ended: with its folder gone, nothing holds the list open and
    // the same file is moved.
    fs::remove_all(f.proc / "300");
    EXPECT_EQ(f.repairs().repairSharedFileLists().outcome, OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(list));
}

TEST(RunningProcessUse, ReadsThisSystemsProcessTable) {
    TempDir dir;
    writeFile(dir / "list.xbel", "x");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "list.xbel").c_str(), &st), 0);
    // Built without a path, it reads the system's own table, in contrast to the last line of this
    // test.
    const RunningProcessUse table;
    EXPECT_EQ(table.holdsOpen(st.st_dev, st.st_ino), false);
    // This process opens the file itself and then has to find its own descriptor in the table.
    const int fd = ::open((dir / "list.xbel").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(table.holdsOpen(st.st_dev, st.st_ino), true);
    ::close(fd);

    std::string ownName = program_invocation_short_name;
    // Upper case shows that case is ignored. The kernel keeps 15 characters of a process name, so
    // a longer test program can be recognised only through its first argument. The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    for (auto& c : ownName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(table.runsProgramNamed(ownName), true);
    EXPECT_EQ(table.runsProgramNamed("no-such-program-runs-here"), false);
    // A missing table gives no answer instead of false, which lets callers treat every owner as
    // running.
    EXPECT_EQ(RunningProcessUse(dir / "missing").runsProgramNamed("x"), std::nullopt);
}

TEST(LegacyOverrides, DeletesOnlyTheOverridesThatAreSet) {
    Fixture f;
    // Two of these count as set: "1" and " YES ", so surrounding white space and case do not
    // matter. "0" and "false" are left alone, as is the absent key, whose read exits with 1.
    const std::map<std::string, std::string> values{
        {"NSAppSleepDisabled", "1\n"},
        {"NSDisabledAutomaticTermination", "0\n"},
        {"skip-verify", " YES \n"},
        {"skip-verify-locked", "false"},
    };  // skip-verify-remote is absent
    f.launcher->setHandler("/usr/bin/defaults", [&](const ProcessRequest& request) -> ProcessResult {
        const auto& args = request.arguments;
        if (args.at(0) == "read") {
            const auto it = values.find(args.at(2));
            return it == values.end() ? SimProcessLauncher::exited(1, "", "does not exist")
                                      : SimProcessLauncher::exited(0, it->second);
        }
        // Any call that is not a read ends here. The delete of skip-verify fails and the other one
        // succeeds, and the whole run is expected to report skipped.
        return SimProcessLauncher::exited(args.at(2) == "skip-verify" ? 1 : 0);
    });
    EXPECT_EQ(f.repairs("/usr/bin/defaults").restoreLegacyOverrides(), OptimizerTaskOutcome::skipped);
    std::vector<std::vector<std::string>> deletes;
    for (const auto& args : f.launcher->argumentsOf("/usr/bin/defaults"))
        if (args.at(0) == "delete") deletes.push_back(args);
    EXPECT_EQ(deletes, (std::vector<std::vector<std::string>>{
                           {"delete", "NSGlobalDomain", "NSAppSleepDisabled"},
                           {"delete", "com.apple.frameworks.diskimages", "skip-verify"},
                       }));
    EXPECT_EQ(f.launcher->argumentsOf("/usr/bin/defaults").size(), 7u);  // five reads, two deletes
}

TEST(LegacyOverrides, UnavailableWithoutTheToolAndSkippedWhenItCannotRun) {
    Fixture f;
    EXPECT_EQ(f.repairs().restoreLegacyOverrides(), OptimizerTaskOutcome::unavailable);
    // The tool is now named but may not be executed, which is a different answer from having no
    // tool at all.
    f.defaultsExecutable = false;
    EXPECT_EQ(f.repairs("/usr/bin/defaults").restoreLegacyOverrides(), OptimizerTaskOutcome::skipped);
    // Covers both calls above: neither of them got as far as starting a process.
    EXPECT_TRUE(f.launcher->requests().empty());
}

TEST(IndexingRules, RemovesOnlyRulesOfFoldersThatAreGone) {
    Fixture f;
    const std::string home = f.home.string();
    fs::create_directories(f.home / "Projects");
    writeFile(f.home / "Projects/notes.txt");
    fs::create_directories(f.dir / "outside");
    f.search->setEngine(DesktopSearch::Engine::tracker3);
    // Of the first list, two rules go: "/gone" and "/also gone/", whose parent, the home folder,
    // exists while they do not. The others stay because they are symbolic, relative, contain "..",
    // lie outside home, still exist, or have a parent that is itself missing or not a folder.
    f.search->setRules({
        {"index-recursive-directories",
         {"&DOCUMENTS", "$HOME", home + "/Projects", home + "/gone", home + "/missing/child",
          home + "/Projects/../gone", f.dir.path().string() + "/vanished", home, "relative/gone",
          home + "/also gone/", home + "/Projects/notes.txt/child"}},
        {"index-single-directories", {home + "/only-gone"}},
        {"unchanged", {"&DOWNLOAD"}},
    });
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    // A removal holds the key, the rules taken out and the rules that remain, in their first order
    // and spelling, trailing slash included. The key "unchanged" does not appear, so a list that
    // loses nothing is not written.
    EXPECT_EQ(f.search->removals(),
              (std::vector<SimDesktopSearch::Removal>{
                  {"index-recursive-directories",
                   {home + "/gone", home + "/also gone/"},
                   {"&DOCUMENTS", "$HOME", home + "/Projects", home + "/missing/child",
                    home + "/Projects/../gone", f.dir.path().string() + "/vanished", home, "relative/gone",
                    home + "/Projects/notes.txt/child"}},  // "not a folder" is not "gone"
                  {"index-single-directories", {home + "/only-gone"}, {}},
              }));

    // Nothing left to prune: nothing written.
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    // The record covers both runs, so a count that is still 2 means the second one wrote nothing.
    EXPECT_EQ(f.search->removals().size(), 2u);
}

// A rule below a mount point, or below a volume's folder while the volume is not mounted, is kept:
// only a rule whose folder is gone from a parent that is there is removed.
TEST(IndexingRules, KeepsRulesOfVolumesThatAreNotMountedNow) {
    Fixture f;
    const std::string home = f.home.string();
    // The mount folders exist and are empty, so by the parent test alone the rules below them
    // would look gone. Only the mount tables can save them.
    for (const char* folder : {"mnt/usb", "My Disk", "disk", "Music"})
        fs::create_directories(f.home / folder);
    // Mixes what a real table may contain: a comment, leading blanks, a tab as separator, a swap
    // line without a mount point, and a space written as \040, so that "/My\040Disk" has to be
    // read as "/My Disk".
    writeFile(f.fstab,
              "# <file system> <mount point> <type> <options> <dump> <pass>\n"
              "UUID=1 / ext4 errors=remount-ro 0 1\n"
              "UUID=2 " +
                  home +
                  "/mnt/usb ext4 noauto,user 0 0\n"
                  "  LABEL=data\t" +
                  home +
                  "/My\\040Disk vfat noauto 0 0\n"
                  "UUID=3 none swap sw 0 0\n");
    // Replaces the fixture's table with one where home/disk is mounted at present, a mount that
    // fstab does not list.
    writeFile(f.proc / "self/mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 8:17 / " +
                  home + "/disk rw - ext4 /dev/sdb1 rw\n");
    f.search->setEngine(DesktopSearch::Engine::tracker3);
    // The rule that should go is last, because the expectation below takes all but the last
    // element as the ones kept.
    const std::vector<std::string> rules = {home + "/mnt/usb/Photos", home + "/My Disk/Docs",
                                            home + "/disk/gone", home + "/Music/gone"};
    f.search->setRules({{"index-recursive-directories", rules}});
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    EXPECT_EQ(
        f.search->removals(),
        (std::vector<SimDesktopSearch::Removal>{
            {"index-recursive-directories", {home + "/Music/gone"}, {rules.begin(), rules.end() - 1}}}));

    // Without a readable mount table no rule can be judged.
    fs::remove(f.proc / "self/mountinfo");
    f.search->setRules({{"index-recursive-directories", {home + "/Music/gone"}}});
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    // Still the one removal from before: the rule that was dropped a moment ago is now kept.
    EXPECT_EQ(f.search->removals().size(), 1u);
}

TEST(IndexingRules, OutcomeFollowsTheIndexer) {
    Fixture f;
    // The fixture sets no engine, and without one there is nothing to prune.
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::unavailable);

    f.search->setEngine(DesktopSearch::Engine::baloo);
    f.search->setRulesUnreadable(true);
    // Rules that cannot be read lead to no removal and are not counted as a failure.
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);

    f.search->setRulesUnreadable(false);
    f.search->setRules({{"includeFolders", {f.home.string() + "/gone"}}});
    // The rule qualifies for removal, since home exists and "gone" does not, but writing the
    // shorter list fails, and that is what makes the run skipped.
    f.search->setRemovalSucceeds(false);
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::skipped);
}
