/*
 * Checks which autostart entries and systemd user units the startup audits object to. A test
 * writes such files into a throwaway home, runs an audit and compares the outcome: completed when
 * nothing is wrong, skipped when a program that would start is missing or a file cannot be read or
 * parsed. Table tests empty the folder before each case, so a single entry decides the result. The
 * last two tests hand the same kind of files to desktop-file-validate, dex and systemd-analyze,
 * which have to be installed in /usr/bin.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "optimizer/OptimizerStartupAudits.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "testkit/TempDir.h"

using velmo::optimizer::OptimizerStartupAudits;
using velmo::optimizer::OptimizerTaskOutcome;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr auto kCompleted = OptimizerTaskOutcome::completed;
constexpr auto kSkipped = OptimizerTaskOutcome::skipped;

// The programs in bin lie outside home, and one folder has a space in its name to make quoting
// necessary. The audit's mount check points back to this object, so the fixture has to outlive the
// audits it returns.
struct Fixture {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path config = home / ".config";
    fs::path autostart = config / "autostart";
    fs::path units = config / "systemd/user";
    fs::path media = dir / "media";
    fs::path bin = dir / "bin";
    fs::path spacedBin = dir / "My Tools";
    // The folders that count as mounted. The audit's callback looks here whenever it asks, so a
    // test attaches a disk by inserting its path.
    std::set<fs::path> mounted;

    // Creates the programs but neither the autostart nor the unit folder, as the tests for missing
    // folders depend on their absence.
    Fixture() {
        fs::create_directories(home / "bin");
        // The folder named "100%" is there for the unit test in which "%%" has to be read as a
        // single percent sign.
        for (const auto& program : {bin / "tool", spacedBin / "run", home / "bin/tool", dir / "100%/tool"}) {
            writeFile(program, "#!/bin/sh\nexit 0\n");
            fs::permissions(program, fs::perms::owner_all);
        }
    }

    // The autostart and unit folders are not passed; the audits find them below configHome. The
    // search path holds just bin, so whether a bare program name is found does not depend on the
    // machine.
    OptimizerStartupAudits audits() {
        OptimizerStartupAudits::Context context;
        context.home = home;
        context.configHome = config;
        context.searchPath = bin.string();
        context.removableMediaRoots = {media};
        context.isMountPoint = [this](const fs::path& folder) { return mounted.contains(folder); };
        return OptimizerStartupAudits(context);
    }

    // Supplies the group header and the required keys around the lines under test. Cases that need
    // an unparsable file leave this helper out and write their key with no group above it.
    static std::string entry(const std::string& lines) {
        return "[Desktop Entry]\nType=Application\nName=Entry\n" + lines + "\n";
    }
    static std::string unit(const std::string& lines) {
        return "[Unit]\nDescription=Unit\n\n[Service]\n" + lines + "\n\n[Install]\nWantedBy=default.target\n";
    }
};

// Runs a real program for the tests that compare the audit with outside tools.
ProcessResult runTool(const std::string& tool, std::vector<std::string> arguments,
                      std::map<std::string, std::string> environment) {
    // emplace leaves an existing entry alone, so a caller's own PATH wins over this default.
    environment.emplace("PATH", "/usr/bin:/bin");
    ProcessRequest request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    // Error output is merged into standardOutput, so searches and failure messages see what a tool
    // prints on either stream.
    request.standardError = velmo::platform::OutputRoute::merge;
    request.timeout = std::chrono::seconds(60);
    return PosixProcessLauncher().run(request);
}

}  // namespace

TEST(LoginItemsAudit, JudgesOnlyAbsoluteProgramsOfEntriesThatStart) {
    struct Case {
        const char* name;
        std::string contents;
        OptimizerTaskOutcome outcome;
    };
    Fixture f;
    const std::string missing = (f.dir / "gone/tool").string();
    // The disk is media/user/Backup, two levels below the media root, and the program lies deeper
    // inside it.
    const std::string onVolume = (f.media / "user/Backup/apps/tool").string();
    // A missing program counts only if the entry would start it. Hidden and switched-off entries
    // do not start, nor does one whose TryExec is not found; with TryExec=tool, found in bin
    // through the search path, the same missing program counts. Relative names pass even when not
    // installed. The last two fail for their syntax: a key before any group, and a quote that is
    // never closed, although the program exists.
    const std::vector<Case> cases = {
        {"present", Fixture::entry("Exec=" + (f.bin / "tool").string() + " --flag %U"), kCompleted},
        {"quoted", Fixture::entry("Exec=\"" + (f.spacedBin / "run").string() + "\" %f"), kCompleted},
        {"relative", Fixture::entry("Exec=not-installed-anywhere --x"), kCompleted},
        {"empty program", Fixture::entry("Exec=\"\" --x"), kCompleted},
        {"no exec", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.invalid/\n", kCompleted},
        {"hidden", Fixture::entry("Hidden=true\nExec=" + missing), kCompleted},
        {"switched off", Fixture::entry("X-GNOME-Autostart-enabled=false\nExec=" + missing), kCompleted},
        {"no tryexec", Fixture::entry("TryExec=not-installed-anywhere\nExec=" + missing), kCompleted},
        {"absent disk", Fixture::entry("Exec=" + onVolume), kCompleted},
        {"tryexec found", Fixture::entry("TryExec=tool\nExec=" + missing), kSkipped},
        {"missing", Fixture::entry("Exec=" + missing), kSkipped},
        {"unparsable", "Exec=" + (f.bin / "tool").string() + "\n", kSkipped},
        {"broken quoting", Fixture::entry("Exec=\"" + (f.bin / "tool").string()), kSkipped},
    };
    for (const auto& c : cases) {
        fs::remove_all(f.autostart);
        writeFile(f.autostart / (std::string(c.name) + ".desktop"), c.contents);
        // Present in every case, so the completed ones also show that files without the .desktop
        // suffix are ignored.
        writeFile(f.autostart / "notes.txt", "not an entry");
        EXPECT_EQ(f.audits().auditLoginItems().outcome, c.outcome) << c.name;
    }

    // With the disk attached, its missing program counts.
    fs::remove_all(f.autostart);
    writeFile(f.autostart / "disk.desktop", Fixture::entry("Exec=" + onVolume));
    // Same entry as in the "absent disk" case. Now that the disk is mounted, the program's absence
    // can no longer be put down to the disk.
    f.mounted.insert(f.media / "user/Backup");
    EXPECT_EQ(f.audits().auditLoginItems().outcome, kSkipped);
    // Once a file exists at that path the entry passes, even an empty one.
    writeFile(onVolume, "");
    EXPECT_EQ(f.audits().auditLoginItems().outcome, kCompleted);
}

TEST(LoginItemsAudit, MissingFolderPassesAndAnUnlistableOneDoesNot) {
    Fixture f;
    EXPECT_EQ(f.audits().auditLoginItems().outcome, kCompleted);
    // A plain file at the folder's path exists but cannot be listed, which must not be taken for
    // the harmless case of no folder.
    writeFile(f.autostart, "a file where the folder belongs");
    EXPECT_EQ(f.audits().auditLoginItems().outcome, kSkipped);
}

TEST(LaunchAgentsAudit, VerifiesTheProgramOfEachUserUnit) {
    struct Case {
        const char* name;
        std::string contents;
        OptimizerTaskOutcome outcome;
    };
    Fixture f;
    const std::string missing = (f.dir / "gone/tool").string();
    // Follows systemd's rules for ExecStart. "%h" is the home folder and "%%" a percent sign; with
    // "@" the second word is the process's name and not a program. An empty ExecStart= discards
    // the lines before it, so the missing program in "reset" no longer counts. "%t" is not
    // resolved and passes. A "-" excuses a failing command, but not a missing program.
    const std::vector<Case> cases = {
        {"home", Fixture::unit("ExecStart=%h/bin/tool --serve"), kCompleted},
        {"prefixed", Fixture::unit("ExecStart=-@" + (f.bin / "tool").string() + " tool-name"), kCompleted},
        {"quoted", Fixture::unit("ExecStart=\"" + (f.spacedBin / "run").string() + "\" x"), kCompleted},
        {"reset", Fixture::unit("ExecStart=" + missing + "\nExecStart=\nExecStart=%h/bin/tool"), kCompleted},
        {"percent", Fixture::unit("ExecStart=" + (f.dir / "100%%/tool").string()), kCompleted},
        {"relative", Fixture::unit("ExecStart=tool --x"), kCompleted},
        {"other specifier", Fixture::unit("ExecStart=%t/gone/tool"), kCompleted},
        {"no command", "[Unit]\nDescription=Only a target of sorts\n", kCompleted},
        {"absent disk", Fixture::unit("ExecStart=" + (f.media / "user/Disk/tool").string()), kCompleted},
        {"missing", Fixture::unit("ExecStart=" + missing), kSkipped},
        {"missing prefixed", Fixture::unit("ExecStart=-" + missing), kSkipped},
        {"missing, continued", Fixture::unit("ExecStart=" + missing + " \\\n  --later"), kSkipped},
        {"unparsable", "ExecStart=" + (f.bin / "tool").string() + "\n", kSkipped},
    };
    for (const auto& c : cases) {
        fs::remove_all(f.units);
        writeFile(f.units / (std::string(c.name) + ".service"), c.contents);
        writeFile(f.units / "notes.txt", "not a unit");
        // systemd keeps the links of enabled units in such folders; it must be passed over and not
        // read as a unit.
        fs::create_directories(f.units / "default.target.wants");
        EXPECT_EQ(f.audits().auditLaunchAgents().outcome, c.outcome) << c.name;
    }
}

TEST(LaunchAgentsAudit, MissingFolderAndMaskedUnitsPassUnreadableUnitsFail) {
    Fixture f;
    EXPECT_EQ(f.audits().auditLaunchAgents().outcome, kCompleted);
    fs::create_directories(f.units);
    // A link to /dev/null is how systemd masks a unit. It passes although its target lies outside
    // the home folder.
    fs::create_symlink("/dev/null", f.units / "masked.service");
    EXPECT_EQ(f.audits().auditLaunchAgents().outcome, kCompleted);
    // The masked unit is still there and passed a moment ago, so the change of outcome is due to
    // the dangling link.
    fs::create_symlink(f.dir / "gone.service", f.units / "dangling.service");
    EXPECT_EQ(f.audits().auditLaunchAgents().outcome, kSkipped);
}

// Entries kept in a folder of dotfiles are linked into place: they are read through the link while it
// stays within the home folder, and a link that leaves it is refused.
TEST(StartupAudits, LinkedEntriesAreReadWithinTheHomeFolder) {
    Fixture f;
    const std::string present = (f.bin / "tool").string();
    const std::string missing = (f.dir / "gone/tool").string();
    writeFile(f.home / "dotfiles/good.desktop", Fixture::entry("Exec=" + present));
    writeFile(f.home / "dotfiles/bad.desktop", Fixture::entry("Exec=" + missing));
    writeFile(f.home / "dotfiles/good.service", Fixture::unit("ExecStart=" + present));
    writeFile(f.home / "dotfiles/bad.service", Fixture::unit("ExecStart=" + missing));
    writeFile(f.dir / "outside/good.desktop", Fixture::entry("Exec=" + present));
    writeFile(f.dir / "outside/good.service", Fixture::unit("ExecStart=" + present));
    // A path through this link starts with the home folder but resolves outside it, so comparing
    // path prefixes without resolving links would let it in.
    fs::create_directory_symlink(f.dir / "outside", f.home / "escape");
    struct Case {
        const char* name;
        fs::path target;
        OptimizerTaskOutcome outcome;
    };
    // The files outside home are valid and name a present program, so their location is the one
    // reason for refusing them. Targets carry no suffix, because the same case serves for an entry
    // and for a unit.
    const std::vector<Case> cases = {
        {"good", f.home / "dotfiles/good", kCompleted},
        {"relative", "../../dotfiles/good", kCompleted},
        {"bad", f.home / "dotfiles/bad", kSkipped},
        {"outside", f.dir / "outside/good", kSkipped},
        {"through a link that leaves", f.home / "escape/good", kSkipped},
        {"dangling", f.home / "dotfiles/gone", kSkipped},
    };
    for (const auto& c : cases) {
        fs::remove_all(f.autostart);
        fs::remove_all(f.units);
        // Creating a link does not create its parent folders, and both were just removed.
        fs::create_directories(f.autostart);
        fs::create_directories(f.units);
        // += appends to the last path component without a separator, turning "good" into
        // "good.desktop".
        const auto link = [&](const char* suffix) {
            fs::path target = c.target;
            target += suffix;
            return target;
        };
        fs::create_symlink(
            c.name == std::string("relative") ? fs::path("../../dotfiles/good.desktop") : link(".desktop"),
            f.autostart / "entry.desktop");
        // The unit folder is one level deeper than the autostart folder, .config/systemd/user
        // against .config/autostart, so the relative link needs three steps up instead of two to
        // reach dotfiles.
        fs::create_symlink(
            c.name == std::string("relative") ? fs::path("../../../dotfiles/good.service") : link(".service"),
            f.units / "unit.service");
        EXPECT_EQ(f.audits().auditLoginItems().outcome, c.outcome) << c.name;
        EXPECT_EQ(f.audits().auditLaunchAgents().outcome, c.outcome) << c.name;
    }
}

// Uses the static check against the real mount table. The trailing slash on /proc/ must not
// matter, and a fresh temporary folder is an ordinary one.
TEST(StartupAudits, TheMountTableKnowsMountPoints) {
    TempDir dir;
    EXPECT_TRUE(OptimizerStartupAudits::isMountPoint("/"));
    EXPECT_TRUE(OptimizerStartupAudits::isMountPoint("/proc/"));
    EXPECT_FALSE(OptimizerStartupAudits::isMountPoint(dir.path()));
}

// The desktop's own readers agree with the audit about what the entries are and what they start.
TEST(LoginItemsAudit, OutsideReadersAgree) {
    Fixture f;
    const std::string program = (f.spacedBin / "run").string();
    writeFile(f.autostart / "good.desktop", Fixture::entry("Exec=\"" + program + "\" --minimized %U"));
    writeFile(f.autostart / "hidden.desktop",
              Fixture::entry("Hidden=true\nExec=" + (f.bin / "tool").string()));
    // Lies outside the autostart folder, so it tests the validator without making the audit below
    // fail.
    writeFile(f.dir / "broken.desktop", "Exec=/bin/true\n");
    ASSERT_EQ(f.audits().auditLoginItems().outcome, kCompleted);

    const auto valid =
        runTool("/usr/bin/desktop-file-validate", {(f.autostart / "good.desktop").string()}, {});
    EXPECT_TRUE(valid.succeeded()) << valid.standardOutput;
    // Shows that the validator does refuse something, so its approval of good.desktop carries
    // weight.
    EXPECT_FALSE(
        runTool("/usr/bin/desktop-file-validate", {(f.dir / "broken.desktop").string()}, {}).succeeded());

    // A dry run of the session's autostart names the program the audit took, and not the hidden entry.
    const auto dry = runTool("/usr/bin/dex", {"-a", "-d"},
                             {{"HOME", f.home.string()},
                              {"XDG_CONFIG_HOME", f.config.string()},
                              {"XDG_CONFIG_DIRS", (f.dir / "no-system-entries").string()}});
    // XDG_CONFIG_DIRS was pointed at a folder that does not exist, which keeps the machine's own
    // autostart entries out of this output.
    ASSERT_TRUE(dry.succeeded()) << dry.standardOutput;
    // The path appears without its quotes and the %U is gone, as no files were passed.
    EXPECT_NE(dry.standardOutput.find("Executing command: " + program + " --minimized"), std::string::npos)
        << dry.standardOutput;
    // bin/tool is named by the hidden entry alone, so finding it here would mean that entry had
    // been started.
    EXPECT_EQ(dry.standardOutput.find((f.bin / "tool").string()), std::string::npos) << dry.standardOutput;
}

TEST(LaunchAgentsAudit, ServiceManagerAgrees) {
    Fixture f;
    writeFile(f.units / "home.service", Fixture::unit("ExecStart=%h/bin/tool --serve"));
    writeFile(f.units / "prefixed.service", Fixture::unit("ExecStart=-" + (f.bin / "tool").string()));
    ASSERT_EQ(f.audits().auditLaunchAgents().outcome, kCompleted);
    fs::create_directories(f.dir / "runtime");
    // A runtime folder is meant to belong to its user alone, so others get no access.
    fs::permissions(f.dir / "runtime", fs::perms::owner_all);
    const std::map<std::string, std::string> session{{"HOME", f.home.string()},
                                                     {"XDG_CONFIG_HOME", f.config.string()},
                                                     {"XDG_RUNTIME_DIR", (f.dir / "runtime").string()}};
    // Checks one unit by its full path, as the user's service manager would see it with this home
    // and config folder.
    const auto verify = [&](const std::string& unit) {
        return runTool("/usr/bin/systemd-analyze", {"--user", "verify", (f.units / unit).string()}, session);
    };
    for (const char* unit : {"home.service", "prefixed.service"}) {
        const auto good = verify(unit);
        EXPECT_TRUE(good.succeeded()) << unit << ": " << good.standardOutput;
    }

    const std::string missing = (f.dir / "gone/tool").string();
    // Added after the two good units were checked, so it alone turns the audit's outcome to
    // skipped.
    writeFile(f.units / "missing.service", Fixture::unit("ExecStart=" + missing + " --serve"));
    EXPECT_EQ(f.audits().auditLaunchAgents().outcome, kSkipped);
    const auto bad = verify("missing.service");
    EXPECT_FALSE(bad.succeeded());
    // The tool must complain about this very path, which rules out a failure for some unrelated
    // reason.
    EXPECT_NE(bad.standardOutput.find(missing), std::string::npos) << bad.standardOutput;
}
