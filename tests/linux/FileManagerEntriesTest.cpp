// The file managers' entries as their own readers take them: GLib's key files and shell words for
// Dolphin's and Thunar's command lines, Python's XML reader for uca.xml, and the Nautilus 4.0 bindings
// for GNOME Files' Python module.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/linux/FileManagerEntries.h"
#include "platform/sim/SimLog.h"
#include "support/SafeFile.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace testkit = velmo::testkit;
using velmo::platform::linux_impl::FileManagerEntries;
using velmo::platform::linux_impl::FileManagerEntryReport;
using Status = velmo::platform::linux_impl::FileManagerEntryStatus;

// Each item carries something a quoting layer could spoil: a space, both kinds of quotes, a dollar
// sign, a backslash, a line feed, a leading dash, a percent sign. The items need not exist, as
// they only travel as arguments.
const std::vector<std::string> kItems = {"/tmp/with space.txt", "/tmp/\"quoted\" 'single'.txt", "/tmp/$HOME",
                                         "/tmp/back\\slash",    "/tmp/line\nfeed",               "-leading dash",
                                         "/tmp/100% sure"};

// Replaces an existing file and sets its mode to exactly 0700. The stream is a temporary, closed
// at the end of its statement; Linux refuses to run a program that is still open for writing.
void writeExecutable(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

// A host that writes the arguments it got, one per NUL, beside itself, and its display part.
fs::path stubHost(const fs::path& folder) {
    const fs::path host = folder / "velmo-finder-extension";
    // NUL is the one byte an argument cannot contain, so "line\nfeed" comes back as one item. $0
    // is the path the script was started by, which puts the record where receivedArguments looks.
    // With no arguments at all, printf still writes one NUL, which reads back as one empty
    // argument.
    writeExecutable(host, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\n");
    writeExecutable(folder / "velmo-finder-extension-display", "#!/bin/sh\n");
    return host;
}

// Gives an empty list when the host never ran, since the stream then fails to open. The NUL after
// the last argument ends it and adds no empty one.
std::vector<std::string> receivedArguments(const fs::path& host) {
    std::ifstream in(host.string() + ".args", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

// Splits and unquotes as a shell would but expands nothing, so "$HOME" stays as written. A line
// that cannot be split marks the test as failed and gives no words, while the test itself goes on.
std::vector<std::string> shellWords(const std::string& line) {
    gchar** argv = nullptr;
    GError* error = nullptr;
    std::vector<std::string> words;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &argv, &error)) {
        ADD_FAILURE() << "cannot split " << line << ": " << error->message;
        g_error_free(error);
        return words;
    }
    // GLib ends the array with a null pointer. The words are copied out before g_strfreev releases
    // the array and its strings together.
    for (gchar** word = argv; *word; ++word) words.emplace_back(*word);
    g_strfreev(argv);
    return words;
}

// A file that is absent reads as "<missing>", so a comparison fails with a readable value instead
// of stopping the test.
std::string readText(const fs::path& file) { return velmo::support::readFile(file).value_or("<missing>"); }

// Keeps everything the entries look at under one temporary folder, so neither the programs nor the
// configuration of the machine affect the results. Tests start with all three file managers
// present and then take away what they need gone.
struct FileManagerEntriesTest : ::testing::Test {
    void SetUp() override {
        // An executable of the right name in the search path is what counts as installed; these
        // scripts are not meant to do anything.
        for (const char* program : {"nautilus", "dolphin", "thunar"}) writeExecutable(bin / program, "#!/bin/sh\n");
        writeExecutable(home / "loader/libnautilus-python.so", "");
        // The spaces and apostrophes in the folder name mean that the host's own path needs
        // quoting in the entries, not only the items.
        host = stubHost(home / "Velmo App's 'bin'");
    }
    FileManagerEntries::Places places() const {
        FileManagerEntries::Places places;
        places.dataHome = home / "data";
        places.configHome = home / "config";
        places.configDirs = {home / "xdg"};
        places.searchPath = {bin};
        places.nautilusPythonLoaders = {home / "loader/libnautilus-python.so"};
        return places;
    }
    // Uses the value host has at the time of the call, so a test that assigns host calls this
    // afterwards.
    FileManagerEntries entries() const {
        return FileManagerEntries(places(), host, velmo::platform::Logger(log, "FinderExtension"));
    }

    // Must stay ahead of bin: members are initialised in the order of declaration, and bin is
    // built from home.
    testkit::TempDir home;
    fs::path bin = home / "bin";
    fs::path host;
    // Shared with the logger that entries() hands out, so a test can clear it and read back what
    // an install reported.
    std::shared_ptr<velmo::platform::sim::SimLog> log = std::make_shared<velmo::platform::sim::SimLog>();
};

TEST_F(FileManagerEntriesTest, DolphinAndThunarStartTheHostWithExactlyTheItems) {
    auto made = entries();
    // Reports come in this fixed order. Other tests rely on it when they take element 2 for
    // Thunar.
    EXPECT_EQ(made.install(), (std::vector<FileManagerEntryReport>{
                                  {"GNOME Files", Status::ready}, {"Dolphin", Status::ready}, {"Thunar", Status::ready}}));

    // Dolphin: the key file as GLib reads it, Exec split and %F expanded as the Desktop Entry rules say.
    struct stat info {};
    ASSERT_EQ(::stat(made.dolphinServiceMenuPath().c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read, write and execute for the
    // owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, made.dolphinServiceMenuPath().c_str(), G_KEY_FILE_NONE, nullptr));
    // Copies GLib's string before freeing it, and turns a missing key into "<missing>", because
    // building a std::string from a null pointer is undefined.
    const auto value = [file](const char* group, const char* key) {
        gchar* found = g_key_file_get_string(file, group, key, nullptr);
        const std::string text = found ? found : "<missing>";
        g_free(found);
        return text;
    };
    EXPECT_EQ(value("Desktop Entry", "Type"), "Service");
    EXPECT_EQ(value("Desktop Entry", "MimeType"), "all/all;");
    EXPECT_EQ(value("Desktop Action velmo", "Name"), "Velmo");
    // Reading the key undoes the key file's own backslash escapes. The quoting of the command line
    // is still in place and is undone by shellWords below.
    gchar* exec = g_key_file_get_string(file, "Desktop Action velmo", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    std::vector<std::string> dolphinArgv;
    for (const auto& word : shellWords(exec)) {
        // "%F" has to be a word by itself. It grows into one argument per item, with no second
        // round of splitting, so an item with spaces stays whole.
        if (word == "%F") dolphinArgv.insert(dolphinArgv.end(), kItems.begin(), kItems.end());
        else dolphinArgv.push_back(word);
    }
    g_free(exec);
    g_key_file_free(file);
    EXPECT_EQ(testkit::runProgram(dolphinArgv).status, 0);
    // The "--" ends the options, which is what lets "-leading dash" count as an item. Both file
    // managers must produce this same list.
    std::vector<std::string> expected = {"--kind", "items", "--"};
    expected.insert(expected.end(), kItems.begin(), kItems.end());
    EXPECT_EQ(receivedArguments(host), expected);

    // Thunar: the command as Python's XML reader finds it, "%F" made shell-quoted items and "%%" one "%".
    const auto command = testkit::runProgram(
        {"/usr/bin/python3", "-c",
         "import sys, xml.etree.ElementTree as T\n"
         "a = [a for a in T.parse(sys.argv[1]).getroot() if a.findtext('unique-id') == 'velmo-finder-extension']\n"
         "sys.stdout.write(a[0].findtext('command') if len(a) == 1 else '')",
         made.thunarActionsPath().string()});
    // The script prints the command only if exactly one action has our id, and nothing otherwise.
    // The XML reader has already turned entities back into characters.
    ASSERT_EQ(command.status, 0);
    std::string line;
    // Takes a percent sign and the character after it as one code. For example, "100%% %F" becomes
    // "100% " followed by the quoted items. Codes other than F and % vanish, and a percent sign at
    // the very end is copied as it is.
    for (std::size_t i = 0; i < command.output.size(); ++i) {
        if (command.output[i] == '%' && i + 1 < command.output.size()) {
            const char code = command.output[++i];
            if (code == 'F') {
                for (const auto& item : kItems) {
                    // g_shell_quote makes a single word of the item whatever it contains, and the
                    // space after it separates it from the next. The space left after the last
                    // item is ignored when the line is split.
                    gchar* quoted = g_shell_quote(item.c_str());
                    line += std::string(quoted) + " ";
                    g_free(quoted);
                }
            } else if (code == '%') {
                line += '%';
            }
        } else {
            line += command.output[i];
        }
    }
    // The Dolphin run left the same arguments on record. Without this removal, a Thunar command
    // that never reached the host would still pass.
    fs::remove(host.string() + ".args");
    EXPECT_EQ(testkit::runProgram(shellWords(line)).status, 0);
    EXPECT_EQ(receivedArguments(host), expected);
}

TEST_F(FileManagerEntriesTest, AHostPathThatAServiceMenuCannotHoldWritesNone) {
    // A double quote, backtick, dollar sign, backslash or line feed in the host's path gives no
    // menu at all, rather than one with an escaped path. The paths are only text here; none of
    // them has to exist.
    for (const std::string name : {"a\"b", "a`b", "a$b", "a\\b", "a\nb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileManagerEntries::dolphinServiceMenu(fs::path("/opt") / name / "velmo-finder-extension"));
    }
    // A line feed in the path rules out the Thunar command too.
    EXPECT_FALSE(FileManagerEntries::thunarCommand("/opt/a\nb/velmo-finder-extension"));
    // A percent sign is allowed but doubled, since a single one would start a field code:
    // "/opt/100%/host" is written as "/opt/100%%/host".
    EXPECT_NE(FileManagerEntries::dolphinServiceMenu("/opt/100%/host")->find("Exec=\"/opt/100%%/host\" --kind items -- %F"),
              std::string::npos);
}

TEST_F(FileManagerEntriesTest, OtherFilesOfOurNamesSurviveInstallAndRemovalByteForByte) {
    auto made = entries();
    const std::string module = "print('the user\\'s own')\n";
    // Has the marker key, but set to false. The name of the key alone must not make the file ours.
    const std::string menu = "[Desktop Entry]\nType=Service\nX-Velmo-Finder-Extension=false\n";
    // The XML is cut off before its end tags, so it cannot be parsed and no place for an entry can
    // be found in it.
    const std::string broken = "<actions><action><name>Mine</name>";
    // The result converts to false when the write succeeded, hence ASSERT_FALSE around these
    // writes.
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.nautilusModulePath(), module));
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.dolphinServiceMenuPath(), menu));
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.thunarActionsPath(), broken));

    EXPECT_EQ(made.install(), (std::vector<FileManagerEntryReport>{{"GNOME Files", Status::skippedForeignFile},
                                                                   {"Dolphin", Status::skippedForeignFile},
                                                                   {"Thunar", Status::skippedForeignFile}}));
    // Removal has to judge ownership for itself: install has just skipped all three files, and
    // they still stand under our names.
    made.remove();
    EXPECT_EQ(readText(made.nautilusModulePath()), module);
    EXPECT_EQ(readText(made.dolphinServiceMenuPath()), menu);
    EXPECT_EQ(readText(made.thunarActionsPath()), broken);
}

TEST_F(FileManagerEntriesTest, TheUsersThunarActionsKeepTheirValues) {
    auto made = entries();
    const std::string mine =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>x</icon>\n\t<name>Mine &amp; yours</name>\n"
        "\t<unique-id>1700000000-1</unique-id>\n\t<command>echo '%f' &lt;here&gt;</command>\n\t<patterns>*.txt</patterns>\n"
        "\t<text-files/>\n</action>\n</actions>\n";
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.thunarActionsPath(), mine));
    // Prints one line per action, with its tags and texts. Python escapes line feeds inside a
    // printed list, so counting lines counts actions, and differences in layout do not show.
    const char* summary =
        "import sys, xml.etree.ElementTree as T\n"
        "for a in T.parse(sys.argv[1]).getroot():\n"
        "    print([(c.tag, c.text or '') for c in a])\n";
    const auto before = testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()});
    made.install();
    made.install();  // again at the next start: still one of ours
    const auto installed = testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()});
    ASSERT_EQ(installed.status, 0);
    // Searching backwards from position 0 can only match at the start, so this says that the
    // user's action still comes first with the same values.
    EXPECT_EQ(installed.output.rfind(before.output, 0), 0u) << installed.output;
    // One line for the user's action and one for ours: the second install added nothing.
    EXPECT_EQ(std::count(installed.output.begin(), installed.output.end(), '\n'), 2);
    EXPECT_NE(installed.output.find("('name', 'Velmo')"), std::string::npos);
    made.remove();
    EXPECT_EQ(testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()}).output,
              before.output);
    // The other two entries are files of our own, so removal deletes them whole, whereas in
    // Thunar's file it takes out just our action.
    EXPECT_FALSE(fs::exists(made.nautilusModulePath()));
    EXPECT_FALSE(fs::exists(made.dolphinServiceMenuPath()));

    // Without a file of the user's, Thunar's default actions are kept beside ours.
    fs::remove(made.thunarActionsPath());
    // The folder "xdg" is the only one in configDirs. With the user's own file gone, install has
    // to start from this copy, and because its text is the same, the earlier summary still serves
    // for comparison.
    ASSERT_FALSE(velmo::support::writeFileAtomically(home / "xdg/Thunar/uca.xml", mine));
    made.install();
    EXPECT_EQ(testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()})
                  .output.rfind(before.output, 0),
              0u);
}

// A uca.xml as a user's editor may leave it: its own declaration, a comment, a document type with an
// entity the user's action refers to, a CDATA section and a ">" in an attribute value.
const std::string kHandWrittenActions =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<!-- my actions -->\n"
    "<!DOCTYPE actions [\n  <!ENTITY editor \"mousepad\">\n  <!-- a > in a comment -->\n]>\n"
    "<actions>\n"
    "  <action note=\"a > b\">\n"
    "    <name title=\"&editor;\">Edit &amp; &#x41;</name>\n"
    "    <unique-id>1700000000-1</unique-id>\n"
    "    <command>&editor; %f</command>\n"
    "    <description><![CDATA[<opens> the editor]]></description>\n"
    "    <patterns>*</patterns>\n"
    "    <text-files/>\n"
    "  </action>\n"
    "</actions>\n";

TEST_F(FileManagerEntriesTest, SwitchingTheThunarEntryKeepsEveryByteOfTheUsersFile) {
    auto made = entries();
    struct Case {
        const char* name;
        std::string text;
        bool linesOfItsOwn;  // ours goes between the user's lines, which all stay
        std::optional<std::string> removed = std::nullopt;  // the file once ours is gone, when not `text`
    };
    // An empty root has to be opened before it can hold an action, and it stays open after
    // removal, so its final text differs from the original. The file on one line has no separate
    // line for the end tag, so only its restored bytes are compared, not the layout while
    // installed.
    const std::vector<Case> cases = {
        {"hand-written", kHandWrittenActions, true},
        {"as Thunar writes it",
         "<?xml version=\"1.0\" "
         "encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>x</icon>\n\t<name>Mine</name>\n"
         "\t<unique-id>1</unique-id>\n\t<command>echo %f</command>\n</action>\n</actions>\n",
         true},
        {"empty root", "<?xml version=\"1.0\"?>\n<actions/>\n", false,
         "<?xml version=\"1.0\"?>\n<actions>\n</actions>\n"},
        {"on one line", "<actions><action><name>A</name></action></actions>", false},
    };
    for (const auto& [name, text, linesOfItsOwn, removed] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(velmo::support::writeFileAtomically(made.thunarActionsPath(), text));
        ASSERT_EQ(made.install()[2].status, Status::ready);
        const std::string installed = readText(made.thunarActionsPath());
        made.install();  // again at the next start: the same bytes
        EXPECT_EQ(readText(made.thunarActionsPath()), installed);
        // Ours goes on lines of its own before the end tag's line; the user's lines all stay around it.
        if (linesOfItsOwn) {
            // Index of the first byte of the line with the end tag. In "<actions>\n</actions>\n"
            // the tag is found at 10 and the line feed before it at 9, which gives 10.
            const auto endLine = text.rfind('\n', text.rfind("</actions>")) + 1;
            EXPECT_EQ(installed.substr(0, endLine), text.substr(0, endLine));
            // Sizes are unsigned: if the file had shrunk, the subtractions below would wrap round
            // to huge values.
            ASSERT_GE(installed.size(), text.size());
            // The last text.size() - endLine bytes must be the user's tail. For the 21 bytes of
            // the example above, that is 11.
            EXPECT_EQ(installed.substr(installed.size() - (text.size() - endLine)), text.substr(endLine));
            // With head and tail matched, whatever lies between them is ours, and its length is
            // exactly how much the file grew.
            const std::string ours = installed.substr(endLine, installed.size() - text.size());
            EXPECT_TRUE(ours.starts_with("<action>") && ours.ends_with("</action>\n")) << ours;
        }
        // Checked for every case, including those where the entry's exact position is not.
        EXPECT_NE(installed.find("<unique-id>velmo-finder-extension</unique-id>"), std::string::npos)
            << installed;
        made.remove();
        EXPECT_EQ(readText(made.thunarActionsPath()), removed.value_or(text));
    }

    // An entry written by an earlier version of Velmo, however it was laid out, is replaced.
    const std::string earlier =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n  <action>\n    <name>Velmo</name>\n"
        "    <unique-id>velmo-finder-extension</unique-id>\n    <command>/old/host %F</command>\n"
        "  </action>\n</actions>\n";
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.thunarActionsPath(), earlier));
    made.install();
    const std::string replaced = readText(made.thunarActionsPath());
    EXPECT_EQ(replaced.find("/old/host"), std::string::npos) << replaced;
    // Equal first and last positions mean that the id does not occur twice, so the old entry is
    // not kept beside the new one.
    EXPECT_EQ(replaced.find("velmo-finder-extension</unique-id>"),
              replaced.rfind("velmo-finder-extension</unique-id>"));
    made.remove();
    // The action goes together with its indentation and line feed, while the file itself stays,
    // even with no actions left.
    EXPECT_EQ(readText(made.thunarActionsPath()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
}

TEST_F(FileManagerEntriesTest, AThunarFileLeftAloneIsLoggedAsWhatItIs) {
    auto made = entries();
    const fs::path file = made.thunarActionsPath();
    // Neither create_symlink nor create_directory makes missing parent folders.
    fs::create_directories(file.parent_path());
    struct Case {
        const char* name;
        // Returns void because a fatal assertion inside the lambda needs that. Such a failure
        // leaves only the lambda, not the test around it.
        std::function<void()> make;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"over 4 MiB",
         [&] {
             // The tags add 10 and 11 bytes to the 4194304 spaces, so the file is 21 bytes over
             // the limit. It is well-formed, which leaves size as the only reason to refuse it.
             std::string big = "<actions>\n" + std::string(4 * 1024 * 1024, ' ') + "</actions>\n";
             ASSERT_FALSE(velmo::support::writeFileAtomically(file, big));
         },
         "Thunar's custom actions file is larger than 4 MiB; it was left alone."},
        {"a link", [&] { fs::create_symlink(home / "elsewhere.xml", file); },
         "Thunar's custom actions file is a symbolic link; it was left alone."},
        {"a folder", [&] { fs::create_directory(file); },
         "Thunar's custom actions file is a folder; it was left alone."},
    };
    for (const auto& [name, make, logged] : cases) {
        SCOPED_TRACE(name);
        // Clears whatever the previous case left, be it a file, a link or a folder. A link is
        // removed itself and not followed.
        fs::remove_all(file);
        make();
        log->clear();
        // The status is the same for all three obstacles, so only the logged message tells them
        // apart.
        EXPECT_EQ(made.install()[2].status, Status::skippedForeignFile);
        // Comparing the whole list also proves that install logged nothing further under this
        // category, although it handled the other two file managers as well.
        EXPECT_EQ(log->messages("FinderExtension"), std::vector<std::string>{logged});
    }
    // The last case left a folder at the path, and install must not have replaced it.
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(FileManagerEntriesTest, NoEntryNamesAHostThatIsNotThere) {
    const fs::path display = host.parent_path() / "velmo-finder-extension-display";
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::path missing;
    };
    const std::vector<Case> cases = {
        {"no host", [&] { fs::remove(host); }, host},
        {"a host that cannot run",
         [&] { fs::permissions(host, fs::perms::owner_read | fs::perms::owner_write); }, host},
        {"no display part", [&] { fs::remove(display); }, display},
    };
    for (const auto& [name, make, missing] : cases) {
        SCOPED_TRACE(name);
        // Writes both programs again with mode 0700, which undoes the previous case. The path
        // comes out the same each time, so the paths stored in the cases remain valid.
        host = stubHost(host.parent_path());
        make();
        auto made = entries();
        // Names the very program at fault: the display part is reported even though the host
        // itself is fine.
        EXPECT_EQ(made.missingProgram(), missing);
        const std::vector<FileManagerEntryReport> reports = {{"GNOME Files", Status::hostMissing},
                                                             {"Dolphin", Status::hostMissing},
                                                             {"Thunar", Status::hostMissing}};
        // A missing host outweighs everything else, as all three file managers are still installed
        // here. Asking for the statuses and installing must agree.
        EXPECT_EQ(made.statuses(), reports);
        EXPECT_EQ(made.install(), reports);
        EXPECT_FALSE(fs::exists(made.nautilusModulePath()));
        EXPECT_FALSE(fs::exists(made.dolphinServiceMenuPath()));
        EXPECT_FALSE(fs::exists(made.thunarActionsPath()));
    }
    // With both programs restored there is nothing to report, so the results above came from the
    // cases and not from the fixture.
    host = stubHost(host.parent_path());
    EXPECT_EQ(entries().missingProgram(), std::nullopt);
}

TEST_F(FileManagerEntriesTest, StatusesFollowWhatIsInstalled) {
    fs::remove(bin / "dolphin");
    fs::remove(home / "loader/libnautilus-python.so");
    const auto made = entries();
    // Thunar is ready although nothing has been installed yet: the status says that an entry can
    // work, not that one is written. GNOME Files is present but lacks its Python loader, which is
    // a different answer from Dolphin's absence.
    EXPECT_EQ(made.statuses(), (std::vector<FileManagerEntryReport>{{"GNOME Files", Status::needsNautilusPython},
                                                                    {"Dolphin", Status::notInstalled},
                                                                    {"Thunar", Status::ready}}));
    // Asking for statuses must not write the module.
    EXPECT_FALSE(fs::exists(made.nautilusModulePath()));
    EXPECT_EQ(velmo::platform::linux_impl::statusText(Status::needsNautilusPython), "butuh paket python3-nautilus");
}

TEST_F(FileManagerEntriesTest, GnomeFilesModuleShowsTheListedEntriesAndRunsTheChosenOne) {
    // require_version raises an error when the bindings are absent, which ends Python with a
    // non-zero status.
    if (testkit::runProgram({"/usr/bin/python3", "-c", "import gi; gi.require_version('Nautilus', '4.0')"}).status != 0)
        GTEST_SKIP() << "no Nautilus 4.0 bindings (gir1.2-nautilus-4.0)";
    // The stub lists a menu for --list and records an action's arguments.
    writeExecutable(host, "#!/bin/sh\ncase \" $* \" in *' --list '*) printf 'copyPath\\tCopy Path\\n-\\n"
                          "toggleLock\\tLock Files\\n' ;; *) printf '%s\\0' \"$@\" > \"$0.args\" ;; esac\n");
    auto made = entries();
    made.install();
    // Drives the module as GNOME Files would, with Info offering just get_location. The third call
    // mixes a local file with an https location. Waiting for the started child matters: otherwise
    // Python could end before the host has written its record.
    const auto run = testkit::runProgram(
        {"/usr/bin/python3", "-c",
         "import runpy, sys\n"
         "from gi.repository import Gio\n"
         "module = runpy.run_path(sys.argv[1], run_name='velmo_finder_extension')\n"
         "class Info:\n"
         "    def __init__(self, path): self.path = path\n"
         "    def get_location(self): return Gio.File.new_for_path(self.path)\n"
         "extension = module['VelmoFinderExtension']()\n"
         "items = extension.get_file_items([Info(sys.argv[2])])\n"
         "print([i.props.label for i in items])\n"
         "print([i.props.label for i in extension.get_background_items(Info('/tmp'))])\n"
         "print(extension.get_file_items([Info(sys.argv[2]), type('R', (), {'get_location': lambda s: Gio.File.new_for_uri('https://example.invalid/a')})()]))\n"
         "import subprocess\n"
         "started = []\n"
         "class Kept(subprocess.Popen):\n"  // the module drops its child; kept here to be waited for
         "    def __init__(self, *a, **k): super().__init__(*a, **k); started.append(self)\n"
         "subprocess.Popen = Kept\n"
         "items[0].activate()\n"
         "started[-1].wait()\n",
         made.nautilusModulePath().string(), "/tmp/a file.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The "-" line yields no menu item, the folder background offers the same entries as a file,
    // and one location that is not local empties the whole menu.
    EXPECT_EQ(run.output, "['Copy Path', 'Lock Files']\n['Copy Path', 'Lock Files']\n[]\n");
    // The chosen entry is passed by its id, not its label, and the path with a space arrives as
    // one argument after the "--".
    EXPECT_EQ(receivedArguments(host),
              (std::vector<std::string>{"--kind", "items", "--action", "copyPath", "--", "/tmp/a file.txt"}));
}

}  // namespace
