// The file managers' entries as their own readers take them: GLib's key files and shell words for
// Dolphin's and Thunar's command lines, Python's XML reader for uca.xml, and the Nautilus 4.0 bindings
// for GNOME Files' Python module.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/FileManagerEntries.h"
#include "support/SafeFile.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace testkit = velmo::testkit;
using velmo::platform::linux_impl::FileManagerEntries;
using velmo::platform::linux_impl::FileManagerEntryReport;
using Status = velmo::platform::linux_impl::FileManagerEntryStatus;

const std::vector<std::string> kItems = {"/tmp/with space.txt", "/tmp/\"quoted\" 'single'.txt", "/tmp/$HOME",
                                         "/tmp/back\\slash",    "/tmp/line\nfeed",               "-leading dash",
                                         "/tmp/100% sure"};

void writeExecutable(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

// A host that writes the arguments it got, one per NUL, beside itself.
fs::path stubHost(const fs::path& folder) {
    const fs::path host = folder / "velmo-finder-extension";
    writeExecutable(host, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\n");
    return host;
}

std::vector<std::string> receivedArguments(const fs::path& host) {
    std::ifstream in(host.string() + ".args", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

std::vector<std::string> shellWords(const std::string& line) {
    gchar** argv = nullptr;
    GError* error = nullptr;
    std::vector<std::string> words;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &argv, &error)) {
        ADD_FAILURE() << "cannot split " << line << ": " << error->message;
        g_error_free(error);
        return words;
    }
    for (gchar** word = argv; *word; ++word) words.emplace_back(*word);
    g_strfreev(argv);
    return words;
}

std::string readText(const fs::path& file) { return velmo::support::readFile(file).value_or("<missing>"); }

struct FileManagerEntriesTest : ::testing::Test {
    void SetUp() override {
        for (const char* program : {"nautilus", "dolphin", "thunar"}) writeExecutable(bin / program, "#!/bin/sh\n");
        writeExecutable(home / "loader/libnautilus-python.so", "");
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
    FileManagerEntries entries() const { return FileManagerEntries(places(), host); }

    testkit::TempDir home;
    fs::path bin = home / "bin";
    fs::path host;
};

TEST_F(FileManagerEntriesTest, DolphinAndThunarStartTheHostWithExactlyTheItems) {
    auto made = entries();
    EXPECT_EQ(made.install(), (std::vector<FileManagerEntryReport>{
                                  {"GNOME Files", Status::ready}, {"Dolphin", Status::ready}, {"Thunar", Status::ready}}));

    // Dolphin: the key file as GLib reads it, Exec split and %F expanded as the Desktop Entry rules say.
    struct stat info {};
    ASSERT_EQ(::stat(made.dolphinServiceMenuPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, made.dolphinServiceMenuPath().c_str(), G_KEY_FILE_NONE, nullptr));
    const auto value = [file](const char* group, const char* key) {
        gchar* found = g_key_file_get_string(file, group, key, nullptr);
        const std::string text = found ? found : "<missing>";
        g_free(found);
        return text;
    };
    EXPECT_EQ(value("Desktop Entry", "Type"), "Service");
    EXPECT_EQ(value("Desktop Entry", "MimeType"), "all/all;");
    EXPECT_EQ(value("Desktop Action velmo", "Name"), "Velmo");
    gchar* exec = g_key_file_get_string(file, "Desktop Action velmo", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    std::vector<std::string> dolphinArgv;
    for (const auto& word : shellWords(exec)) {
        if (word == "%F") dolphinArgv.insert(dolphinArgv.end(), kItems.begin(), kItems.end());
        else dolphinArgv.push_back(word);
    }
    g_free(exec);
    g_key_file_free(file);
    EXPECT_EQ(testkit::runProgram(dolphinArgv).status, 0);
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
    ASSERT_EQ(command.status, 0);
    std::string line;
    for (std::size_t i = 0; i < command.output.size(); ++i) {
        if (command.output[i] == '%' && i + 1 < command.output.size()) {
            const char code = command.output[++i];
            if (code == 'F') {
                for (const auto& item : kItems) {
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
    fs::remove(host.string() + ".args");
    EXPECT_EQ(testkit::runProgram(shellWords(line)).status, 0);
    EXPECT_EQ(receivedArguments(host), expected);
}

TEST_F(FileManagerEntriesTest, AHostPathThatAServiceMenuCannotHoldWritesNone) {
    for (const std::string name : {"a\"b", "a`b", "a$b", "a\\b", "a\nb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileManagerEntries::dolphinServiceMenu(fs::path("/opt") / name / "velmo-finder-extension"));
    }
    EXPECT_FALSE(FileManagerEntries::thunarCommand("/opt/a\nb/velmo-finder-extension"));
    EXPECT_NE(FileManagerEntries::dolphinServiceMenu("/opt/100%/host")->find("Exec=\"/opt/100%%/host\" --kind items -- %F"),
              std::string::npos);
}

TEST_F(FileManagerEntriesTest, OtherFilesOfOurNamesSurviveInstallAndRemovalByteForByte) {
    auto made = entries();
    const std::string module = "print('the user\\'s own')\n";
    const std::string menu = "[Desktop Entry]\nType=Service\nX-Velmo-Finder-Extension=false\n";
    const std::string broken = "<actions><action><name>Mine</name>";
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.nautilusModulePath(), module));
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.dolphinServiceMenuPath(), menu));
    ASSERT_FALSE(velmo::support::writeFileAtomically(made.thunarActionsPath(), broken));

    EXPECT_EQ(made.install(), (std::vector<FileManagerEntryReport>{{"GNOME Files", Status::skippedForeignFile},
                                                                   {"Dolphin", Status::skippedForeignFile},
                                                                   {"Thunar", Status::skippedForeignFile}}));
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
    const char* summary =
        "import sys, xml.etree.ElementTree as T\n"
        "for a in T.parse(sys.argv[1]).getroot():\n"
        "    print([(c.tag, c.text or '') for c in a])\n";
    const auto before = testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()});
    made.install();
    made.install();  // again at the next start: still one of ours
    const auto installed = testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()});
    ASSERT_EQ(installed.status, 0);
    EXPECT_EQ(installed.output.rfind(before.output, 0), 0u) << installed.output;
    EXPECT_EQ(std::count(installed.output.begin(), installed.output.end(), '\n'), 2);
    EXPECT_NE(installed.output.find("('name', 'Velmo')"), std::string::npos);
    made.remove();
    EXPECT_EQ(testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()}).output,
              before.output);
    EXPECT_FALSE(fs::exists(made.nautilusModulePath()));
    EXPECT_FALSE(fs::exists(made.dolphinServiceMenuPath()));

    // Without a file of the user's, Thunar's default actions are kept beside ours.
    fs::remove(made.thunarActionsPath());
    ASSERT_FALSE(velmo::support::writeFileAtomically(home / "xdg/Thunar/uca.xml", mine));
    made.install();
    EXPECT_EQ(testkit::runProgram({"/usr/bin/python3", "-c", summary, made.thunarActionsPath().string()})
                  .output.rfind(before.output, 0),
              0u);
}

TEST_F(FileManagerEntriesTest, StatusesFollowWhatIsInstalled) {
    fs::remove(bin / "dolphin");
    fs::remove(home / "loader/libnautilus-python.so");
    const auto made = entries();
    EXPECT_EQ(made.statuses(), (std::vector<FileManagerEntryReport>{{"GNOME Files", Status::needsNautilusPython},
                                                                    {"Dolphin", Status::notInstalled},
                                                                    {"Thunar", Status::ready}}));
    EXPECT_FALSE(fs::exists(made.nautilusModulePath()));
    EXPECT_EQ(velmo::platform::linux_impl::statusText(Status::needsNautilusPython), "butuh paket python3-nautilus");
}

TEST_F(FileManagerEntriesTest, GnomeFilesModuleShowsTheListedEntriesAndRunsTheChosenOne) {
    if (testkit::runProgram({"/usr/bin/python3", "-c", "import gi; gi.require_version('Nautilus', '4.0')"}).status != 0)
        GTEST_SKIP() << "no Nautilus 4.0 bindings (gir1.2-nautilus-4.0)";
    // The stub lists a menu for --list and records an action's arguments.
    writeExecutable(host, "#!/bin/sh\ncase \" $* \" in *' --list '*) printf 'copyPath\\tCopy Path\\n-\\n"
                          "toggleLock\\tLock Files\\n' ;; *) printf '%s\\0' \"$@\" > \"$0.args\" ;; esac\n");
    auto made = entries();
    made.install();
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
         "started, popen = [], subprocess.Popen\n"
         "subprocess.Popen = lambda *a, **k: started.append(popen(*a, **k)) or started[-1]\n"
         "items[0].activate()\n"
         "started[0].wait()\n",
         made.nautilusModulePath().string(), "/tmp/a file.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "['Copy Path', 'Lock Files']\n['Copy Path', 'Lock Files']\n[]\n");
    EXPECT_EQ(receivedArguments(host),
              (std::vector<std::string>{"--kind", "items", "--action", "copyPath", "--", "/tmp/a file.txt"}));
}

}  // namespace
