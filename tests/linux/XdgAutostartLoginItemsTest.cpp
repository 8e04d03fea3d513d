// Launch at Login as an XDG autostart entry, on a temporary home: what the entry holds, when it counts
// as enabled, and what the freedesktop tools and the optimizer's login-item audit make of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/LoginItemManager.h"
#include "optimizer/OptimizerStartupAudits.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "support/DesktopEntry.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

using velmo::platform::LoginItemError;
using velmo::platform::LoginItemStatus;
using velmo::platform::linux_impl::XdgAutostartLoginItems;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

struct Autostart : ::testing::Test {
    testkit::TempDir home;
    fs::path config = home / ".config";
    fs::path folder = config / "autostart";
    fs::path entry = folder / "com.quintel.Velmo.desktop";
    std::optional<fs::path> program;

    void SetUp() override { program = installProgram(home / "Apps" / "velmo"); }

    // An executable file at the path.
    static fs::path installProgram(const fs::path& path) {
        testkit::writeFile(path, "#!/bin/sh\nexit 0\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    XdgAutostartLoginItems items() {
        return XdgAutostartLoginItems(folder, [this] { return program; });
    }
    static bool hasTool(const char* path) { return ::access(path, X_OK) == 0; }
};

}  // namespace

TEST_F(Autostart, RegisteringWritesAnOwnerOnlyEntryThatNamesTheRunningProgram) {
    auto login = items();
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    login.registerApp();
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    EXPECT_EQ(testkit::readText(entry), "[Desktop Entry]\nType=Application\nName=Velmo\nExec=\"" +
                                            program->string() + "\"\n");
    EXPECT_EQ(testkit::modeOf(entry), 0600u);
    const auto parsed = velmo::support::DesktopEntry::parse(testkit::readText(entry));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->execArguments(), std::vector<std::string>{program->string()});

    login.unregisterApp();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    login.unregisterApp();  // nothing there: nothing to do
}

TEST_F(Autostart, OnlyOurOwnLiveEntryForThisProgramCountsAsEnabled) {
    auto login = items();
    login.registerApp();
    const std::string ours = testkit::readText(entry);
    struct Case {
        const char* what;
        std::string contents;
    };
    const Case cases[] = {
        {"hidden", ours + "Hidden=true\n"},
        {"switched off", ours + "X-GNOME-Autostart-enabled=false\n"},
        {"another program", "[Desktop Entry]\nType=Application\nName=Velmo\nExec=/opt/old/velmo\n"},
        {"an argument more", "[Desktop Entry]\nType=Application\nName=Velmo\nExec=\"" + program->string() +
                                 "\" --hidden\n"},
        {"not an entry", "garbage"},
    };
    for (const auto& c : cases) {
        testkit::writeFile(entry, c.contents);
        EXPECT_EQ(login.status(), LoginItemStatus::outdated) << c.what;
    }
    // Switching on again writes the entry anew.
    login.registerApp();
    EXPECT_EQ(testkit::readText(entry), ours);

    // The program moved since: its old entry does not count.
    program = installProgram(home / "Moved" / "velmo");
    EXPECT_EQ(login.status(), LoginItemStatus::outdated);
    login.registerApp();
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);

    // A link in the entry's place is not read, and removing it leaves its target alone.
    const auto target = home / "elsewhere.desktop";
    testkit::writeFile(target, ours);
    fs::remove(entry);
    fs::create_symlink(target, entry);
    EXPECT_EQ(login.status(), LoginItemStatus::outdated);
    login.registerApp();  // replaces the link itself
    EXPECT_FALSE(fs::is_symlink(entry));
    EXPECT_EQ(testkit::readText(target), ours);
    fs::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    EXPECT_EQ(login.status(), LoginItemStatus::outdated);  // a FIFO never blocks the check
}

TEST_F(Autostart, AnEntryOfOurNameIsOursWhicheverCopyItStarts) {
    // Another copy of Velmo (or this one before it moved) registered itself under our entry's name.
    const std::string anotherCopy =
        "[Desktop Entry]\nType=Application\nName=Velmo\nExec=/opt/Velmo.app/Contents/bin/velmo\n";
    const auto login = std::make_shared<XdgAutostartLoginItems>(items());
    velmo::LoginItemManager manager(login);

    // Switching off removes it: nothing starts a Velmo at login any more.
    testkit::writeFile(entry, anotherCopy);
    manager.setEnabled(false);
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));

    // Switching on makes it start the running copy.
    testkit::writeFile(entry, anotherCopy);
    manager.setEnabled(true);
    EXPECT_EQ(login->status(), LoginItemStatus::enabled);
    EXPECT_EQ(testkit::readText(entry), *XdgAutostartLoginItems::entryFor(*program));
}

TEST_F(Autostart, APathAutostartReadersCannotTakeBackIsRefused) {
    for (const std::string& bad : std::vector<std::string>{"/opt/Velmo 100%/velmo", "/opt/line\nbreak/velmo", "/opt/tab\there/velmo",
                                  "/opt/velmo (deleted)", "relative/velmo", std::string("/opt/\xff/velmo")}) {
        program = fs::path(bad);
        try {
            items().registerApp();
            ADD_FAILURE() << bad;
        } catch (const LoginItemError& error) {
            EXPECT_STREQ(error.what(), "Lokasi program Velmo nggak bisa dipakai untuk autostart.") << bad;
        }
        EXPECT_FALSE(fs::exists(entry)) << bad;
    }
    program.reset();
    EXPECT_THROW(items().registerApp(), LoginItemError);

    // A folder that cannot be written is the system's error, in its words.
    program = installProgram(home / "Apps" / "velmo");
    testkit::writeFile(folder, "a file where the folder belongs");
    try {
        items().registerApp();
        FAIL();
    } catch (const LoginItemError& error) {
        EXPECT_STREQ(error.what(), "Not a directory");
    }
}

TEST_F(Autostart, TheQuotingEscapesWhatTheExecRulesReserve) {
    EXPECT_EQ(XdgAutostartLoginItems::execValue("/opt/a b/velmo"), "\"/opt/a b/velmo\"");
    // " ` $ \ get a backslash inside the quotes, and every backslash is doubled by the string rules.
    EXPECT_EQ(XdgAutostartLoginItems::execValue("/opt/a\"b$c`d\\e"), "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"");
    for (const std::string& path : std::vector<std::string>{"/opt/a\"b$c`d\\e/velmo", "/opt/it's here/velmo"}) {
        const auto entry = velmo::support::DesktopEntry::parse(*XdgAutostartLoginItems::entryFor(path));
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->execArguments(), std::vector<std::string>{path});
    }
}

TEST_F(Autostart, TheEntryPassesDesktopFileValidateDexAndTheLoginItemAudit) {
    if (!hasTool("/usr/bin/desktop-file-validate") || !hasTool("/usr/bin/dex"))
        GTEST_SKIP() << "desktop-file-utils or dex is not installed";
    program = installProgram(home / "My Apps" / "Bob's Velmo" / "velmo");
    items().registerApp();

    const auto validated = testkit::runProgram({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output, "");

    // dex's dry run names the command it would start: exactly the program.
    const auto dry = testkit::runProgram(
        {"/usr/bin/dex", "-a", "-d"},
        {{"HOME", home.path().string()},
         {"XDG_CONFIG_HOME", config.string()},
         {"XDG_CONFIG_DIRS", (home / "no-system-config").string()},
         {"XDG_CURRENT_DESKTOP", ""}});
    EXPECT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(dry.output, "Executing command: " + program->string() + "\n");

    velmo::optimizer::OptimizerStartupAudits::Context context;
    context.home = home.path();
    context.configHome = config;
    context.searchPath = "/usr/bin:/bin";
    EXPECT_EQ(velmo::optimizer::OptimizerStartupAudits(context).auditLoginItems().outcome,
              velmo::optimizer::OptimizerTaskOutcome::completed);
}
