/*
 * Checks which folders the cleanup catalog offers for a given home, and with which label, minimum
 * age, owners, processes and category. Each test builds a CatalogHome, fills it, and reads its
 * roots back as rows in the tests' short path spelling. Setup has to be finished before the roots
 * are read, because each reading reflects the folders, variables and applications of that moment.
 * Fixed places are compared in order, while the table of discovered places is compared without
 * one. The final test also runs a scan, to see which files a plan takes from the roots.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "CatalogHome.h"
#include "CleanupHarness.h"

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using velmo::platform::RunningApplication;
using C = CleanupCategory;
namespace fs = std::filesystem;

namespace {

// Minimum ages in seconds: 7, 14 and 30 days of 86400 seconds each, so d7 is 7 * 86400 = 604800.
constexpr double d7 = 604800, d14 = 1209600, d30 = 2592000;

// Compares row by row so that a long catalog names the first rows that differ.
void expectSameRows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    // Stands in for a row that one list lacks. No row of the tests has the path (none), so an
    // index past the end of the shorter list counts as a difference and the message shows which
    // side is short.
    Row missing;
    missing.path = "(none)";
    int reported = 0;
    // Runs to the end of the longer list but stops after five differences. One root missing near
    // the top shifts the rows after it by one, and without the limit nearly the whole catalog
    // would be printed.
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()) && reported < 5; ++i) {
        const Row& a = i < actual.size() ? actual[i] : missing;
        const Row& e = i < expected.size() ? expected[i] : missing;
        if (a == e) continue;
        ++reported;
        // ADD_FAILURE records the failure and goes on, so one run can name several rows.
        ADD_FAILURE() << "root " << i << ":\n  actual   " << ::testing::PrintToString(a) << "\n  expected "
                      << ::testing::PrintToString(e);
    }
}

}  // namespace

// The table is both setup and expectation. Whole rows are compared in the order given, so a
// location that is added, dropped or moved fails here. The category belongs to the path and not to
// the label: .expo/ios-simulator-app-cache is a developer cache, while the three other Expo rows
// are application caches. Parents matter too: .var/app/com.google.Chrome/cache exists once its
// child is made, and it must not show up as a root of its own.
TEST(CleanupCatalog, EveryFixedLocationRegistersInStepOrderWithItsValuesAndCategory) {
    // Each program's own Linux place, then the same place inside its Flatpak.
    // clang-format off
    const std::vector<Row> expected = {
        {".local/share/Trash", "Trash", 0, {}, {}, C::trash},
        {".cache/thumbnails", "thumbnail cache", 0, {}, {"tumblerd"}, C::applicationCaches},
        {".thumbnails", "thumbnail cache", 0, {}, {"tumblerd"}, C::applicationCaches},
        {".cache/google-chrome", "browser cache", 0, {"com.google.Chrome"}, {"chrome"}, C::browserCaches},
        {".var/app/com.google.Chrome/cache/google-chrome", "browser cache", 0, {"com.google.Chrome"}, {"chrome"}, C::browserCaches},
        {".cache/microsoft-edge", "browser cache", 0, {"com.microsoft.Edge"}, {"msedge"}, C::browserCaches},
        {".var/app/com.microsoft.Edge/cache/microsoft-edge", "browser cache", 0, {"com.microsoft.Edge"}, {"msedge"}, C::browserCaches},
        {".cache/BraveSoftware/Brave-Browser", "browser cache", 0, {"com.brave.Browser"}, {"brave"}, C::browserCaches},
        {".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser", "browser cache", 0, {"com.brave.Browser"}, {"brave"}, C::browserCaches},
        {".cache/mozilla/firefox", "browser cache", 0, {"org.mozilla.firefox"}, {"firefox", "firefox-esr", "firefox-bin"}, C::browserCaches},
        {".var/app/org.mozilla.firefox/cache/mozilla/firefox", "browser cache", 0, {"org.mozilla.firefox"}, {"firefox", "firefox-esr", "firefox-bin"}, C::browserCaches},
        {".cache/vivaldi", "browser cache", 0, {"com.vivaldi.Vivaldi"}, {"vivaldi-bin"}, C::browserCaches},
        {".var/app/com.vivaldi.Vivaldi/cache/vivaldi", "browser cache", 0, {"com.vivaldi.Vivaldi"}, {"vivaldi-bin"}, C::browserCaches},
        {".cache/opera", "browser cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/cache/opera", "browser cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".cache/chromium", "browser cache", 0, {"org.chromium.Chromium"}, {"chromium"}, C::browserCaches},
        {".var/app/org.chromium.Chromium/cache/chromium", "browser cache", 0, {"org.chromium.Chromium"}, {"chromium"}, C::browserCaches},
        {".cache/puppeteer", "Puppeteer browser cache", d7, {}, {"node", "puppeteer"}, C::browserCaches},
        {".config/opera/Application Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/config/opera/Application Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".config/opera/Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/config/opera/Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".config/opera/Code Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/config/opera/Code Cache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".config/opera/GPUCache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/config/opera/GPUCache", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".config/opera/Service Worker/CacheStorage", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".var/app/com.opera.Opera/config/opera/Service Worker/CacheStorage", "Opera profile cache", 0, {"com.opera.Opera"}, {"opera"}, C::browserCaches},
        {".config/Slack/Cache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".var/app/com.slack.Slack/config/Slack/Cache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".config/Slack/Code Cache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".var/app/com.slack.Slack/config/Slack/Code Cache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".config/Slack/GPUCache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".var/app/com.slack.Slack/config/Slack/GPUCache", "application cache", 0, {"com.slack.Slack"}, {"slack"}, C::applicationCaches},
        {".config/discord/Cache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".var/app/com.discordapp.Discord/config/discord/Cache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".config/discord/Code Cache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".var/app/com.discordapp.Discord/config/discord/Code Cache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".config/discord/GPUCache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".var/app/com.discordapp.Discord/config/discord/GPUCache", "application cache", 0, {"com.discordapp.Discord"}, {"Discord"}, C::applicationCaches},
        {".config/Cursor/Cache", "application cache", 0, {}, {"cursor"}, C::applicationCaches},
        {".config/Cursor/Code Cache", "application cache", 0, {}, {"cursor"}, C::applicationCaches},
        {".config/Cursor/GPUCache", "application cache", 0, {}, {"cursor"}, C::applicationCaches},
        {".config/Code/Cache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/Cache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".config/Code/Code Cache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/Code Cache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".config/Code/GPUCache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/GPUCache", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".config/Code/CachedData", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/CachedData", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".config/Code/CachedExtensionVSIXs", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/CachedExtensionVSIXs", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".config/Code/logs", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".var/app/com.visualstudio.code/config/Code/logs", "application cache", 0, {"com.visualstudio.code"}, {"code"}, C::applicationCaches},
        {".local/share/Steam/appcache", "Steam application cache", 0, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}, C::applicationCaches},
        {".local/share/Steam/depotcache", "Steam depot cache", 0, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}, C::applicationCaches},
        {".local/share/Steam/steamapps/shadercache", "Steam shader cache", 0, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}, C::applicationCaches},
        {".local/share/Steam/logs", "Steam logs", 0, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}, C::applicationCaches},
        {".minecraft/logs", "Minecraft logs", 0, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}, C::applicationCaches},
        {".minecraft/crash-reports", "Minecraft crash reports", 0, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}, C::applicationCaches},
        {".minecraft/webcache", "Minecraft web cache", 0, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}, C::applicationCaches},
        {".minecraft/webcache2", "Minecraft web cache", 0, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}, C::applicationCaches},
        {".config/legcord/Cache", "communication cache", 0, {"com.discordapp.Discord"}, {"legcord"}, C::applicationCaches},
        {".cache/zoom", "communication cache", 0, {"us.zoom.Zoom"}, {"zoom"}, C::applicationCaches},
        {".cache/lima/download/by-url-sha256", "virtualization download cache", d7, {}, {"lima", "limactl"}, C::applicationCaches},
        {".vagrant.d/tmp", "virtualization temporary files", d7, {}, {"vagrant", "ruby"}, C::temporaryAndLogs},
        {".cache/clang/ModuleCache", "compiler module cache", 0, {}, {"clang", "swiftc"}, C::developerCaches},
        {".cache/org.swift.swiftpm", "developer cache", 0, {}, {"swift", "swiftc", "sourcekit-lsp"}, C::developerCaches},
        {".cache/go-build", "developer cache", d7, {}, {"go", "gopls"}, C::developerCaches},
        {".npm/_logs", "developer logs", d30, {}, {"node", "npm", "npx"}, C::developerCaches},
        {".cache/node/corepack", "developer cache", d7, {}, {"node", "corepack", "npm", "pnpm", "yarn"}, C::developerCaches},
        {".cache/yarn", "developer cache", d7, {}, {"node", "yarn"}, C::developerCaches},
        {".bun/install/cache", "developer cache", d7, {}, {"bun"}, C::developerCaches},
        {".cache/gh", "developer cache", d7, {}, {"gh"}, C::developerCaches},
        {".conda/pkgs/cache", "developer package metadata cache", d7, {}, {"conda", "python", "python3"}, C::developerCaches},
        {".cache/pyinstaller", "developer build cache", d7, {}, {"pyinstaller", "python", "python3"}, C::developerCaches},
        {".gradle/caches", "developer cache", d14, {}, {"java", "gradle", "gradlew"}, C::developerCaches},
        {".cache/Homebrew/downloads", "developer cache", d14, {}, {"brew", "curl"}, C::developerCaches},
        {".cargo/registry/cache", "developer dependency cache", d14, {}, {"cargo", "rustc", "rust-analyzer"}, C::developerCaches},
        {".rustup/downloads", "developer download cache", d14, {}, {"cargo", "rustc", "rustup", "rust-analyzer"}, C::developerCaches},
        {".cache/composer", "developer dependency cache", d14, {}, {"php", "composer"}, C::developerCaches},
        {".android/cache", "Android developer cache", d7, {"com.google.AndroidStudio"}, {"studio", "adb", "emulator"}, C::developerCaches},
        {".cache/ms-playwright", "automation browser cache", d7, {}, {"node", "playwright"}, C::browserCaches},
        {".cache/claude", "AI developer cache", d7, {}, {"Claude", "claude"}, C::developerCaches},
        {".cache/codex", "AI developer cache", d7, {}, {"Codex", "codex"}, C::developerCaches},
        {".cache/gemini", "AI developer cache", d7, {}, {"Gemini", "gemini"}, C::developerCaches},
        {".cache/uv", "Python package cache", d7, {}, {"uv", "python", "python3"}, C::applicationCaches},
        {".cache/poetry", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {".cache/pypoetry/artifacts", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {".cache/pypoetry/cache", "Python package cache", d7, {}, {"poetry", "python", "python3"}, C::applicationCaches},
        {".pyenv/cache", "Python download cache", d7, {}, {"pyenv", "python", "python3"}, C::applicationCaches},
        {".cache/ruff", "Python tooling cache", d7, {}, {"ruff"}, C::applicationCaches},
        {".cache/mypy", "Python tooling cache", d7, {}, {"mypy", "python", "python3"}, C::applicationCaches},
        {".jupyter/runtime", "Jupyter runtime cache", d7, {}, {"jupyter", "python", "python3"}, C::applicationCaches},
        {".rbenv/cache", "Ruby download cache", d7, {}, {"ruby", "rbenv"}, C::applicationCaches},
        {".bundle/cache", "Ruby package cache", d7, {}, {"ruby", "bundle"}, C::applicationCaches},
        {".cpan/build", "Perl build cache", d7, {}, {"perl", "cpan"}, C::applicationCaches},
        {".docker/buildx/cache", "Docker build cache", d7, {}, {"Docker", "com.docker.backend", "docker"}, C::applicationCaches},
        {".kube/cache", "Kubernetes cache", d7, {}, {"kubectl"}, C::applicationCaches},
        {".aws/cli/cache", "AWS CLI cache", d7, {}, {"aws"}, C::applicationCaches},
        {".config/gcloud/logs", "Google Cloud logs", d7, {}, {"gcloud"}, C::applicationCaches},
        {".azure/logs", "Azure CLI logs", d7, {}, {"az"}, C::applicationCaches},
        {".cache/typescript", "TypeScript cache", d7, {}, {"node", "tsc"}, C::applicationCaches},
        {".cache/electron", "Electron cache", d7, {}, {"node", "electron"}, C::applicationCaches},
        {".cache/node-gyp", "Node build cache", d7, {}, {"node", "node-gyp"}, C::applicationCaches},
        {".node-gyp", "Node build cache", d7, {}, {"node", "node-gyp"}, C::applicationCaches},
        {".turbo/cache", "frontend build cache", d7, {}, {"node", "turbo"}, C::applicationCaches},
        {".vite/cache", "frontend build cache", d7, {}, {"node", "vite"}, C::applicationCaches},
        {".cache/vite", "frontend build cache", d7, {}, {"node", "vite"}, C::applicationCaches},
        {".cache/webpack", "frontend build cache", d7, {}, {"node", "webpack"}, C::applicationCaches},
        {".parcel-cache", "frontend build cache", d7, {}, {"node", "parcel"}, C::applicationCaches},
        {".cache/eslint", "frontend tooling cache", d7, {}, {"node", "eslint"}, C::applicationCaches},
        {".cache/prettier", "frontend tooling cache", d7, {}, {"node", "prettier"}, C::applicationCaches},
        {".android/build-cache", "Android build cache", d7, {}, {"studio", "gradle", "java"}, C::applicationCaches},
        {".cache/swift-package-manager", "Swift package cache", d7, {}, {"swift", "swiftc"}, C::packageManagerCaches},
        {".expo/expo-go", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".expo/android-apk-cache", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".expo/ios-simulator-app-cache", "Expo cache", d7, {}, {"node", "expo"}, C::developerCaches},
        {".expo/native-modules-cache", "Expo cache", d7, {}, {"node", "expo"}, C::applicationCaches},
        {".cache/bazel", "build-system cache", d7, {}, {"bazel"}, C::applicationCaches},
        {".cache/zig", "compiler cache", d7, {}, {"zig"}, C::developerCaches},
        {".cache/terraform", "infrastructure tooling cache", d7, {}, {"terraform"}, C::applicationCaches},
        {".cache/pre-commit", "developer hook cache", d7, {}, {"pre-commit", "python", "python3"}, C::developerCaches},
        {".cache/curl", "network tool cache", d7, {}, {"curl"}, C::applicationCaches},
        {".cache/wget", "network tool cache", d7, {}, {"wget"}, C::applicationCaches},
        {".oh-my-zsh/cache", "shell cache", d7, {}, {"zsh"}, C::applicationCaches},
        {".cache/prisma", "database tooling cache", d7, {}, {"node", "prisma"}, C::applicationCaches},
        {".cache/opencode", "AI developer cache", d7, {}, {"opencode"}, C::developerCaches},
    };
    // clang-format on
    CatalogHome h;
    // Only empty folders are made, so a root needs its folder to exist but nothing inside it. The
    // test sets no installed or running application; the owners and process names in the rows come
    // from the catalog itself.
    for (const Row& row : expected) h.folders({row.path});
    expectSameRows(h.roots(), expected);
}

TEST(CleanupCatalog, PlacesFollowTheXdgFoldersWhereverTheyAre) {
    // Paths in a case are written in two ways: /DIR/ stands for the fixture's own directory, which
    // holds the home folder and so gives places outside it, and a path without a leading slash
    // lies below home. They can be resolved only once the case's home exists.
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;  // placed
        std::vector<std::string> folders;
        std::vector<std::pair<std::string, std::string>> links;
        std::vector<std::string> expected;  // in order
    };
    // Some cases also make folders that must stay out of the result. In the first, .cache/chromium
    // and .config/Slack/Cache exist at the default places, but the variables point elsewhere, so
    // neither is offered. In the third, the real folder behind the link does hold google-chrome,
    // and the list is still empty because the cache folder is reached through a link. In the last,
    // moving the user's cache leaves the Flatpak's place under .var/app as it was.
    const Case cases[] = {
        {"moved inside the home folder",
         {{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "conf"}},
         {"cache/google-chrome", "conf/discord/Cache", ".cache/chromium", ".config/Slack/Cache"},
         {},
         {"cache/google-chrome", "conf/discord/Cache"}},
        {"outside the home folder: judged from the folder itself",
         {{"XDG_CACHE_HOME", "/DIR/cache"}},
         {"/DIR/cache/google-chrome", "/DIR/cache/go-build"},
         {},
         {"/DIR/cache/google-chrome", "/DIR/cache/go-build"}},
        {"a cache folder that is a symbolic link holds no root",
         {{"XDG_CACHE_HOME", "/DIR/cache-link"}},
         {"/DIR/cache/google-chrome"},
         {{"/DIR/cache-link", "/DIR/cache"}},
         {}},
        {"Flatpaks keep their own folders whatever the user's are",
         {{"XDG_CACHE_HOME", "/DIR/cache"}},
         {".var/app/com.google.Chrome/cache/google-chrome"},
         {},
         {".var/app/com.google.Chrome/cache/google-chrome"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        // Turns a case's spelling into an absolute path, which CatalogHome::place then leaves
        // alone. For example, /DIR/cache/go-build loses the five characters of /DIR/ and becomes
        // cache/go-build below the fixture's directory, while conf becomes conf below home.
        auto placed = [&](std::string path) {
            if (path.starts_with("/DIR/")) return (h.dir / path.substr(5)).string();
            return path.starts_with("/") ? path : (h.home / path).string();
        };
        // The values have to be absolute: the XDG base directory specification has programs ignore
        // a relative one.
        for (const auto& [name, value] : c.variables) h.setVariable(name, placed(value));
        for (const auto& folder : c.folders) h.folders({placed(folder)});
        for (const auto& [link, target] : c.links) h.links({{placed(link), placed(target)}});
        std::vector<std::string> expected;
        // Goes back through describe so that both lists use one spelling: a path below home loses
        // that prefix, and one under /DIR/ stays absolute.
        for (const auto& path : c.expected) expected.push_back(h.describe(fs::path(placed(path))));
        std::vector<std::string> registered;
        for (const Row& row : h.roots()) registered.push_back(row.path);
        EXPECT_EQ(registered, expected);
    }
}

// Covers roots the catalog finds by listing folders, where the names are not known beforehand.
// Most cases mix folders that should become roots with close misses that should not, such as
// links, plain files or folders that lack the expected content.
TEST(CleanupCatalog, DiscoveredLocationsRegisterWithTheirStepsValues) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        std::set<std::string> installed;
        std::vector<RunningApplication> running;
        std::vector<Row> expected;  // in any order: listings come in the file system's order
    };
    // In the Chromium case a subfolder counts as a profile only when it has an entry named
    // Preferences. Profile 1 has it as a folder and still counts; System Profile has none, so its
    // Cache is left out. Links are not followed: Linked points at a folder with both Preferences
    // and Cache, and Default/Code Cache is itself a link, yet neither gives a root. ShaderCache
    // and Crashpad/completed lie beside the profiles and need no Preferences.
    const std::string chrome = ".config/google-chrome/";
    // A Flatpak keeps its configuration under .var/app and its identifier, in config without a
    // leading dot. Its roots carry the same label, owner and process name as those of the ordinary
    // installation.
    const std::string chromeFlatpak = ".var/app/com.google.Chrome/config/google-chrome/";
    const std::string chromium = ".config/chromium/";
    const std::set<std::string> chromeOwners = {"com.google.Chrome"};
    const std::set<std::string> chromeProcesses = {"chrome"};
    // The same three names as in the fixed Firefox rows. In the Firefox case only profiles holding
    // cache2 give a root: c.empty has none, and profiles.ini is a file among the profile folders.
    const std::set<std::string> firefoxProcesses = {"firefox", "firefox-esr", "firefox-bin"};
    // Goes with node_modules/.cache; .next/cache has its own pair, node and next-server. In the
    // project case a .cache under node_modules/pkg/node_modules is made but not expected, so
    // packages nested in an outer node_modules add nothing. A node_modules without .cache, as in
    // src/x, gives no root either.
    const std::set<std::string> nodeTools = {"node", "npm", "pnpm", "yarn", "bun"};
    // Goes with __pycache__. The depth counts from the project folder: a/b/c/d/e/__pycache__ is
    // the sixth level below Projects and is offered, while the one below f is the seventh and is
    // not. Folders inside .git and behind the link Projects/linked are left out too. The category
    // depends on the project folder: developer caches below Developer, application caches below
    // Projects.
    const std::set<std::string> python = {"python", "python3", "pytest"};

    // Several cases test names that look like identifiers. org.sample, with a single dot, and
    // com.apple names give no root, nor does a plain file such as com.example.file.
    // org.swift.swiftpm keeps its fixed row with age 0, while org.swift.swiftpm2, which merely
    // begins with the same text, is not offered. Where a fixed row exists it also wins in .config:
    // Code/GPUCache has age 0, but DawnCache, which no fixed row names, comes as a verified
    // application cache with 7 days.
    const Case cases[] = {
        {"Chromium-family profiles: browser level, then each entry with Preferences, then the Flatpak's",
         {chrome + "ShaderCache", chrome + "Crashpad/completed", chrome + "Default/Cache",
          chrome + "Default/Service Worker/CacheStorage", chrome + "Profile 1/Preferences",
          chrome + "Profile 1/GPUCache", chrome + "System Profile/Cache", "elsewhere/profile/Cache",
          chromium + "Default/GPUCache", chromium + "Browser Profile/GPUCache",
          chromeFlatpak + "Default/GPUCache", chromeFlatpak + "GrShaderCache"},
         {chrome + "Default/Preferences", "elsewhere/profile/Preferences", chromium + "Default/Preferences",
          chromium + "Browser Profile/Preferences", chromeFlatpak + "Default/Preferences"},
         {{chrome + "Linked", "elsewhere/profile"}, {chrome + "Default/Code Cache", "elsewhere/code"}},
         {},
         {},
         {{chrome + "ShaderCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Crashpad/completed", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Default/Cache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chrome + "Default/Service Worker/CacheStorage", "Chrome profile cache", 0, chromeOwners,
           chromeProcesses, C::browserCaches},
          {chrome + "Profile 1/GPUCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chromium + "Default/GPUCache",
           "Chromium profile cache",
           0,
           {"org.chromium.Chromium"},
           {"chromium"},
           C::browserCaches},
          {chromium + "Browser Profile/GPUCache",
           "Chromium profile cache",
           0,
           {"org.chromium.Chromium"},
           {"chromium"},
           C::browserCaches},
          {chromeFlatpak + "GrShaderCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches},
          {chromeFlatpak + "Default/GPUCache", "Chrome profile cache", 0, chromeOwners, chromeProcesses,
           C::browserCaches}}},
        {"Firefox profile caches, in its own folder and its Flatpak's",
         {".mozilla/firefox/a.default/cache2", ".mozilla/firefox/b.work/cache2", ".mozilla/firefox/c.empty",
          ".var/app/org.mozilla.firefox/.mozilla/firefox/x.default-release/cache2"},
         {".mozilla/firefox/profiles.ini"},
         {},
         {},
         {},
         {{".mozilla/firefox/a.default/cache2",
           "Firefox profile cache",
           0,
           {"org.mozilla.firefox"},
           firefoxProcesses,
           C::browserCaches},
          {".mozilla/firefox/b.work/cache2",
           "Firefox profile cache",
           0,
           {"org.mozilla.firefox"},
           firefoxProcesses,
           C::browserCaches},
          {".var/app/org.mozilla.firefox/.mozilla/firefox/x.default-release/cache2",
           "Firefox profile cache",
           0,
           {"org.mozilla.firefox"},
           firefoxProcesses,
           C::browserCaches}}},
        {"VS Code web storage",
         {".config/Code/WebStorage/1/CacheStorage",
          ".var/app/com.visualstudio.code/config/Code/WebStorage/2/CacheStorage"},
         {},
         {},
         {},
         {},
         {{".config/Code/WebStorage/1/CacheStorage",
           "VS Code webview cache",
           0,
           {"com.visualstudio.code"},
           {"code"},
           C::applicationCaches},
          {".var/app/com.visualstudio.code/config/Code/WebStorage/2/CacheStorage",
           "VS Code webview cache",
           0,
           {"com.visualstudio.code"},
           {"code"},
           C::applicationCaches}}},
        {"The cache folder: caches of installed and removed applications; text-prefix pre-test",
         {".cache/com.example.Editor", ".cache/com.example.Gone", ".cache/Google", ".cache/org.sample",
          ".cache/a..b.", ".cache/com.apple.Notes", ".cache/org.swift.swiftpm", ".cache/org.swift.swiftpm2"},
         {".cache/com.example.file"},
         {},
         {"com.example.Editor"},
         {},
         {{".cache/org.swift.swiftpm",
           "developer cache",
           0,
           {},
           {"swift", "swiftc", "sourcekit-lsp"},
           C::developerCaches},
          {".cache/com.example.Editor",
           "application cache",
           0,
           {"com.example.Editor"},
           {},
           C::applicationCaches},
          {".cache/com.example.Gone",
           "verified leftover cache",
           d30,
           {"com.example.Gone"},
           {},
           C::applicationCaches}}},
        {"Flatpak sandboxes: caches of installed and removed applications",
         {".var/app/com.example.Editor/cache/fontconfig", ".var/app/com.example.Gone/cache",
          ".var/app/com.example.Empty/data", ".var/app/org.sample/cache"},
         {},
         {},
         {"com.example.Editor"},
         {},
         {{".var/app/com.example.Editor/cache",
           "application container cache",
           0,
           {"com.example.Editor"},
           {},
           C::applicationCaches},
          {".var/app/com.example.Gone/cache",
           "verified leftover container cache",
           d30,
           {"com.example.Gone"},
           {},
           C::applicationCaches}}},
        {"The configuration folder: regenerable caches, owned by a running application of the folder's name",
         {".config/slack/Code Cache", ".config/slack/Crashpad/completed", ".config/Foo/GPUCache",
          ".config/Bar/DawnCache", "elsewhere/Linked/Code Cache"},
         {".config/notes.txt"},
         {{".config/Linked", "elsewhere/Linked"}},
         {},
         {{"com.slack.Slack", "Slack", 101}, {std::nullopt, "bar", 102}, {"com.example.Other", "Other", 103}},
         {{".config/slack/Code Cache",
           "verified application cache",
           0,
           {"com.slack.Slack"},
           {"slack", "Slack"},
           C::applicationCaches},
          {".config/slack/Crashpad/completed",
           "verified application cache",
           0,
           {"com.slack.Slack"},
           {"slack", "Slack"},
           C::applicationCaches},
          {".config/Foo/GPUCache", "verified application cache", d7, {}, {"Foo"}, C::applicationCaches},
          {".config/Bar/DawnCache",
           "verified application cache",
           0,
           {},
           {"Bar", "bar"},
           C::applicationCaches}}},
        {"Fixed locations win over the configuration folder's caches found later",
         {".config/Code/GPUCache", ".config/Code/DawnCache"},
         {},
         {},
         {},
         {},
         {{".config/Code/GPUCache",
           "application cache",
           0,
           {"com.visualstudio.code"},
           {"code"},
           C::applicationCaches},
          {".config/Code/DawnCache", "verified application cache", d7, {}, {"Code"}, C::applicationCaches}}},
        {"Project build caches: node_modules/.cache, .next/cache and __pycache__ within six levels",
         {"Developer/app/node_modules/.cache", "Developer/app/node_modules/pkg/node_modules/.cache",
          "Developer/tool/__pycache__", "Projects/site/.next/cache", "Projects/.next/cache",
          "Projects/py/__pycache__", "Projects/repo/.git/hooks/__pycache__", "Projects/a/b/c/d/e/__pycache__",
          "Projects/a/b/c/d/e/f/__pycache__", "elsewhere/proj/__pycache__", "src/x/node_modules"},
         {},
         {{"Projects/linked", "elsewhere/proj"}},
         {},
         {},
         {{"Developer/app/node_modules/.cache", "project build cache", d7, {}, nodeTools, C::developerCaches},
          {"Developer/tool/__pycache__", "Python bytecode cache", d7, {}, python, C::developerCaches},
          {"Projects/site/.next/cache",
           "project build cache",
           d7,
           {},
           {"node", "next-server"},
           C::developerCaches},
          {"Projects/.next/cache",
           "project build cache",
           d7,
           {},
           {"node", "next-server"},
           C::developerCaches},
          {"Projects/py/__pycache__", "Python bytecode cache", d7, {}, python, C::applicationCaches},
          {"Projects/a/b/c/d/e/__pycache__", "Python bytecode cache", d7, {}, python, C::applicationCaches}}},
        {"Temporary folder: entries of installed and removed applications",
         {"$TMP/com.example.Editor", "$TMP/com.example.Gone", "$TMP/scratch", "$TMP/org.sample",
          "$TMP/com.apple.Safari"},
         {"$TMP/org.example.file"},
         {},
         {"com.example.Editor"},
         {},
         {{"$TMP/com.example.Editor", "temporary files", d7, {"com.example.Editor"}, {}, C::temporaryAndLogs},
          {"$TMP/com.example.Gone",
           "verified leftover temporary files",
           d30,
           {"com.example.Gone"},
           {},
           C::temporaryAndLogs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        h.populate(c.folders, c.files, c.links);
        // Being installed changes the terms. In .cache, com.example.Editor is installed, so its
        // row is an application cache with age 0; com.example.Gone is not, so its row is a
        // verified leftover with a minimum of 30 days. In the temporary folder even the installed
        // one has a minimum of 7 days.
        h.workspace->setInstalledApplications(c.installed);
        // Running applications matter for the configuration folder. The folder slack matches the
        // application Slack despite the capital letter, so its caches get the owner
        // com.slack.Slack, both spellings as process names, and age 0. Bar matches bar, which has
        // no identifier, so it gets both names but no owner. Foo matches nothing and keeps its own
        // name and 7 days.
        h.workspace->setRunningApplications(c.running);
        // Pairs each expected row with exactly one root, so an extra or doubled root fails just as
        // a lost one does.
        EXPECT_THAT(h.roots(), ::testing::UnorderedElementsAreArray(c.expected));
    }
}

// Only the Trash folder under the data folder counts. The .Trash in the home folder is a decoy and
// must not appear.
TEST(CleanupCatalog, TheTrashIsTheFreedesktopTrashWhereverItLies) {
    CatalogHome h;
    // Writing straight into the map is enough here, because roots() builds its service from the
    // environment at the time of the call. The fixture's log keeps the locations it was made with.
    h.environment["XDG_DATA_HOME"] = (h.dir / "data").string();
    // A freedesktop trash has the parts files and info; the root offered is the folder that holds
    // both, not either part.
    h.folders({(h.dir / "data/Trash/files/old").string(), (h.dir / "data/Trash/info").string(), ".Trash"});
    expectSameRows(h.roots(), {{(h.dir / "data/Trash").string(), "Trash", 0, {}, {}, C::trash}});
}

// Each case starts from a temporary folder that is accepted, spoils one condition, and expects the
// list to become empty. A folder that others can read, or that is not plainly the user's own, must
// add nothing to the cleanup.
TEST(CleanupCatalog, TheTemporaryFolderIsListedOnlyWhenItIsTheUsersAlone) {
    struct Case {
        const char* name;
        std::function<bool(CatalogHome&)> prepare;  // false: the case cannot be set up here
    };
    const Case cases[] = {
        {"readable by others", [](CatalogHome& h) { return ::chmod(h.temporary.c_str(), 0755) == 0; }},
        {"TMPDIR not set", [](CatalogHome& h) { return h.environment.erase("TMPDIR") == 1; }},
        {"TMPDIR names a symbolic link",
         [](CatalogHome& h) {
             // The link points at the untouched folder, still 0700 and still the user's, so the
             // link itself is the only reason left to refuse it.
             fs::create_symlink(h.temporary, h.dir / "tmp-link");
             h.environment["TMPDIR"] = (h.dir / "tmp-link").string();
             return true;
         }},
        // Only root can give the folder away.
        {"owned by another user",
         [](CatalogHome& h) { return ::geteuid() == 0 && ::chown(h.temporary.c_str(), 65534, 65534) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        h.folders({"$TMP/com.example.Gone"});
        // Proves that the entry is offered before anything is spoiled; without this, an empty list
        // below would say nothing. ASSERT ends the whole test, so a failure here also skips the
        // later cases.
        ASSERT_EQ(h.roots().size(), 1u);
        // The chown case stops at geteuid() unless run as root, and the loop then passes over it
        // without a failure.
        if (!c.prepare(h)) continue;
        // Asks again through a new service, which sees the changed mode, owner or variable. The
        // whole list must be empty, not just free of com.example.Gone.
        EXPECT_EQ(h.roots(), std::vector<Row>{});
    }
}

// The limit applies to entries in the order the file system lists them, not in the order of their
// names, so the test takes its expectation from a listing of its own.
TEST(CleanupCatalog, TheConfigurationFolderIsLookedAtForItsFirst400EntriesOnly) {
    CatalogHome h;
    // Five entries more than the limit, each with a Code Cache that would be a root on its own, so
    // exactly five must be missing.
    for (int i = 0; i < 405; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "App%03d", i);
        h.folders({std::string(".config/") + name + "/Code Cache"});
    }
    std::vector<std::string> expected;
    // Keeps the first 400 entries of the listing. Nothing changes the folder between this listing
    // and the one behind roots(), and the comparison, which includes the order, relies on both
    // giving the same sequence.
    for (const auto& entry : fs::directory_iterator(h.home / ".config"))
        if (expected.size() < 400) expected.push_back(h.describe(entry.path() / "Code Cache"));

    std::vector<std::string> registered;
    for (const Row& row : h.roots()) registered.push_back(row.path);
    EXPECT_EQ(registered, expected);
}

// What counts is the attempt to register, not its success, and the kinds of cache differ in when
// the count is looked at. Each case makes 205 project folders against a limit of 200.
TEST(CleanupCatalog, ProjectFoldersStopAfter200RegistrationAttempts) {
    struct Case {
        const char* name;
        const char* leaf;  // made in 205 projects below Developer
        std::size_t registeredBelowDeveloper;
    };
    const Case cases[] = {
        // The count is tested after each bytecode cache: the walk of Developer stops at 200.
        {"bytecode caches", "__pycache__", 200},
        // node_modules attempts count but end no walk; the next project folder is not entered.
        {"node_modules caches", "node_modules/.cache", 205},
        // Refused attempts count too.
        {"node_modules without a cache", "node_modules", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome h;
        for (int i = 0; i < 205; ++i) h.folders({"Developer/p" + std::to_string(i) + "/" + c.leaf});
        // A probe for the step after Developer. On its own it would be a root, so its absence
        // shows that Projects was not entered once the limit had been reached.
        h.folders({"Projects/late/__pycache__"});
        const auto roots = h.roots();
        // The total over all places must equal the number expected below Developer, so
        // Projects/late has to be missing. Bytecode caches stop at 200 and leave 5 out, which ones
        // depending on the listing, so only their number is checked. With no .cache the 205
        // refused attempts register nothing and still keep Projects out.
        EXPECT_EQ(roots.size(), c.registeredBelowDeveloper);
        for (const Row& row : roots) EXPECT_TRUE(row.path.starts_with("Developer/")) << row.path;
    }
}

// LocalHistory lies in the same product folder as the caches, so that folder cannot be offered as
// a whole; subfolders such as caches and index are offered one by one.
TEST(CleanupCatalog, AnIdesCachesAreOfferedButNeverItsLocalHistoryOfTheUsersEdits) {
    CatalogHome h;
    const std::string idea = ".cache/JetBrains/IdeaIC2024.1/";
    const std::string flatpak = ".var/app/com.jetbrains.PyCharm-Community/cache/JetBrains/PyCharmCE2024.1/";
    // Files are needed here, unlike in the tests above, because a scan lists files. PyCharm2023.3
    // holds nothing but LocalHistory, so nothing of it may appear in the plan.
    h.files({idea + "caches/content.dat", idea + "index/stub", idea + "LocalHistory/changes.storageData",
             ".cache/JetBrains/PyCharm2023.3/LocalHistory/changes.storageRecordIndex",
             flatpak + "caches/names.dat", flatpak + "LocalHistory/changes.storageData"});
    // The three rows below carry all nine names, whichever product their folder belongs to, so the
    // IdeaIC folder also lists pycharm.
    const std::set<std::string> ides = {"idea",  "webstorm", "pycharm",  "phpstorm", "rider",
                                        "clion", "goland",   "rubymine", "datagrip"};
    // IsSupersetOf demands these three roots but lets others through, so it does not by itself
    // show that LocalHistory is left out. The exact comparison of the planned files does that.
    EXPECT_THAT(h.roots(),
                ::testing::IsSupersetOf(std::vector<Row>{
                    {idea + "caches", "IDE cache", d7, {"com.jetbrains"}, ides, C::applicationCaches},
                    {idea + "index", "IDE cache", d7, {"com.jetbrains"}, ides, C::applicationCaches},
                    {flatpak + "caches", "IDE cache", d7, {"com.jetbrains"}, ides, C::applicationCaches}}));
    // The files have just been written and these roots have a minimum age of 7 days, so the
    // service gets the clock from later() in place of the default system clock.
    auto service = h.service(CatalogHome::noTools(), later());
    const auto plan = runScan(h, service).value;
    // ASSERT ends the test when the scan gave no plan, so the dereference below has a value to
    // work on.
    ASSERT_TRUE(plan);
    // The comparison is exact, order included. A LocalHistory file would fail it whichever root
    // had brought it in, even a wider one than those named above.
    EXPECT_EQ(describeFiles(h, *plan),
              (std::vector<std::string>{idea + "caches/content.dat", idea + "index/stub",
                                        flatpak + "caches/names.dat"}));
}
