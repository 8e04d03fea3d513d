/*
 * Supplies the constant tables that say what a clean-up may look at. A row ties path patterns to a
 * label, an age, owner identifiers, process names and sometimes Flatpak identifiers. Most tables
 * are fetched by step number; those of another shape, for browsers with several profiles, listed
 * folders and product caches, have accessors of their own. Callers get spans or references into
 * storage that lives for the whole run, so nothing is copied. The "$XDG_" prefixes are plain text
 * here: no path is expanded and no disk is read. The setOf helpers turn lists of views into the
 * string sets that the activity policy compares.
 */
#include "cleanup/CleanupCatalog.h"

namespace velmo::cleanup {

namespace {

using Location = CleanupCatalog::Location;
using ChromiumBrowser = CleanupCatalog::ChromiumBrowser;
using ListedFolder = CleanupCatalog::ListedFolder;
// Used by all rows of steps 2, 3, 7, 10, 12 and 14, by both listed folders, and by the two
// compiler rows that open step 20. The four short names only keep the rows compact; the values
// belong to the catalog, so changing one there affects each row that names it.
constexpr double kNoAge = CleanupCatalog::kNoAge;
// The age of all rows in steps 6, 19, 21 and 22, of the JetBrains caches and of many rows in step
// 20.
constexpr double kSevenDays = CleanupCatalog::kSevenDays;
// Used only in step 20, for the Gradle, Homebrew, Cargo, rustup and Composer rows.
constexpr double kFourteenDays = CleanupCatalog::kFourteenDays;
// Used by a single row, the npm logs in step 20.
constexpr double kThirtyDays = CleanupCatalog::kThirtyDays;

// clang-format off
// The thumbnail cache of the freedesktop specification, and its older place.
const Location kStep2[] = {
    {{"$XDG_CACHE_HOME/thumbnails", ".thumbnails"}, "thumbnail cache", kNoAge, {}, {"tumblerd"}},
};

// Browser caches in the user's cache folder.
const Location kStep3[] = {
    {{"$XDG_CACHE_HOME/google-chrome"},
     "browser cache", kNoAge, {"com.google.Chrome"}, {"chrome"}, {"com.google.Chrome"}},
    {{"$XDG_CACHE_HOME/microsoft-edge"},
     "browser cache", kNoAge, {"com.microsoft.Edge"}, {"msedge"}, {"com.microsoft.Edge"}},
    {{"$XDG_CACHE_HOME/BraveSoftware/Brave-Browser"},
     "browser cache", kNoAge, {"com.brave.Browser"}, {"brave"}, {"com.brave.Browser"}},
    {{"$XDG_CACHE_HOME/mozilla/firefox"},
     "browser cache", kNoAge, {"org.mozilla.firefox"}, {"firefox", "firefox-esr", "firefox-bin"},
     {"org.mozilla.firefox"}},
    {{"$XDG_CACHE_HOME/vivaldi"},
     "browser cache", kNoAge, {"com.vivaldi.Vivaldi"}, {"vivaldi-bin"}, {"com.vivaldi.Vivaldi"}},
    {{"$XDG_CACHE_HOME/opera"}, "browser cache", kNoAge, {"com.opera.Opera"}, {"opera"}, {"com.opera.Opera"}},
    {{"$XDG_CACHE_HOME/chromium"},
     "browser cache", kNoAge, {"org.chromium.Chromium"}, {"chromium"}, {"org.chromium.Chromium"}},
};

// Puppeteer's downloaded browsers (always below ~/.cache).
const Location kStep6[] = {
    {{".cache/puppeteer"}, "Puppeteer browser cache", kSevenDays, {}, {"node", "puppeteer"}},
};

// Opera: its configuration folder is its one profile.
const Location kStep7[] = {
    {{"$XDG_CONFIG_HOME/opera/Application Cache",
      "$XDG_CONFIG_HOME/opera/Cache",
      "$XDG_CONFIG_HOME/opera/Code Cache",
      "$XDG_CONFIG_HOME/opera/GPUCache",
      "$XDG_CONFIG_HOME/opera/Service Worker/CacheStorage"},
     "Opera profile cache", kNoAge, {"com.opera.Opera"}, {"opera"}, {"com.opera.Opera"}},
};

// Caches of Electron applications, in their configuration folders.
const Location kStep10[] = {
    {{"$XDG_CONFIG_HOME/Slack/Cache",
      "$XDG_CONFIG_HOME/Slack/Code Cache",
      "$XDG_CONFIG_HOME/Slack/GPUCache"},
     "application cache", kNoAge, {"com.slack.Slack"}, {"slack"}, {"com.slack.Slack"}},
    {{"$XDG_CONFIG_HOME/discord/Cache",
      "$XDG_CONFIG_HOME/discord/Code Cache",
      "$XDG_CONFIG_HOME/discord/GPUCache"},
     "application cache", kNoAge, {"com.discordapp.Discord"}, {"Discord"}, {"com.discordapp.Discord"}},
    {{"$XDG_CONFIG_HOME/Cursor/Cache",
      "$XDG_CONFIG_HOME/Cursor/Code Cache",
      "$XDG_CONFIG_HOME/Cursor/GPUCache"},
     "application cache", kNoAge, {}, {"cursor"}},
    {{"$XDG_CONFIG_HOME/Code/Cache",
      "$XDG_CONFIG_HOME/Code/Code Cache",
      "$XDG_CONFIG_HOME/Code/GPUCache",
      "$XDG_CONFIG_HOME/Code/CachedData",
      "$XDG_CONFIG_HOME/Code/CachedExtensionVSIXs",
      "$XDG_CONFIG_HOME/Code/logs"},
     "application cache", kNoAge, {"com.visualstudio.code"}, {"code"}, {"com.visualstudio.code"}},
};

// Games.
const Location kStep12[] = {
    {{".local/share/Steam/appcache"},
     "Steam application cache", kNoAge, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}},
    {{".local/share/Steam/depotcache"},
     "Steam depot cache", kNoAge, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}},
    {{".local/share/Steam/steamapps/shadercache"},
     "Steam shader cache", kNoAge, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}},
    {{".local/share/Steam/logs"},
     "Steam logs", kNoAge, {"com.valvesoftware.Steam"}, {"steam", "steamwebhelper"}},
    {{".minecraft/logs"}, "Minecraft logs", kNoAge, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}},
    {{".minecraft/crash-reports"},
     "Minecraft crash reports", kNoAge, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}},
    {{".minecraft/webcache", ".minecraft/webcache2"},
     "Minecraft web cache", kNoAge, {"com.mojang.Minecraft"}, {"minecraft-launcher", "java"}},
};

// Communication applications.
const Location kStep14[] = {
    {{"$XDG_CONFIG_HOME/legcord/Cache"},
     "communication cache", kNoAge, {"com.discordapp.Discord"}, {"legcord"}},
    {{"$XDG_CACHE_HOME/zoom"}, "communication cache", kNoAge, {"us.zoom.Zoom"}, {"zoom"}},
};

// Virtualization.
const Location kStep19[] = {
    {{"$XDG_CACHE_HOME/lima/download/by-url-sha256"},
     "virtualization download cache", kSevenDays, {}, {"lima", "limactl"}},
    {{".vagrant.d/tmp"}, "virtualization temporary files", kSevenDays, {}, {"vagrant", "ruby"}},
};

// Compilers and developer tools.
const Location kStep20[] = {
    {{"$XDG_CACHE_HOME/clang/ModuleCache"}, "compiler module cache", kNoAge, {}, {"clang", "swiftc"}},
    {{"$XDG_CACHE_HOME/org.swift.swiftpm"},
     "developer cache", kNoAge, {}, {"swift", "swiftc", "sourcekit-lsp"}},
    {{"$XDG_CACHE_HOME/go-build"}, "developer cache", kSevenDays, {}, {"go", "gopls"}},
    {{".npm/_logs"}, "developer logs", kThirtyDays, {}, {"node", "npm", "npx"}},
    {{"$XDG_CACHE_HOME/node/corepack"},
     "developer cache", kSevenDays, {}, {"node", "corepack", "npm", "pnpm", "yarn"}},
    {{"$XDG_CACHE_HOME/yarn"}, "developer cache", kSevenDays, {}, {"node", "yarn"}},
    {{".bun/install/cache"}, "developer cache", kSevenDays, {}, {"bun"}},
    {{"$XDG_CACHE_HOME/gh"}, "developer cache", kSevenDays, {}, {"gh"}},
    {{".conda/pkgs/cache"},
     "developer package metadata cache", kSevenDays, {}, {"conda", "python", "python3"}},
    {{"$XDG_CACHE_HOME/pyinstaller"},
     "developer build cache", kSevenDays, {}, {"pyinstaller", "python", "python3"}},
    {{".gradle/caches"}, "developer cache", kFourteenDays, {}, {"java", "gradle", "gradlew"}},
    {{"$XDG_CACHE_HOME/Homebrew/downloads"}, "developer cache", kFourteenDays, {}, {"brew", "curl"}},
    {{".cargo/registry/cache"},
     "developer dependency cache", kFourteenDays, {}, {"cargo", "rustc", "rust-analyzer"}},
    {{".rustup/downloads"},
     "developer download cache", kFourteenDays, {}, {"cargo", "rustc", "rustup", "rust-analyzer"}},
    {{"$XDG_CACHE_HOME/composer"}, "developer dependency cache", kFourteenDays, {}, {"php", "composer"}},
    {{".android/cache"},
     "Android developer cache", kSevenDays, {"com.google.AndroidStudio"}, {"studio", "adb", "emulator"}},
};

// The JetBrains IDEs keep one folder per product; its LocalHistory is the IDE's record of the
// user's own edits, which the IDEs' own cache invalidation keeps too.
const CleanupCatalog::ProductCaches kJetBrains = {
    "$XDG_CACHE_HOME/JetBrains", {"LocalHistory"}, kSevenDays, {"com.jetbrains"},
    {"idea", "webstorm", "pycharm", "phpstorm", "rider", "clion", "goland", "rubymine", "datagrip"},
    "IDE cache", "com.jetbrains."};

// Automation browsers and AI tools, all without owners.
const Location kStep21[] = {
    {{"$XDG_CACHE_HOME/ms-playwright"}, "automation browser cache", kSevenDays, {}, {"node", "playwright"}},
    {{".cache/claude"}, "AI developer cache", kSevenDays, {}, {"Claude", "claude"}},
    {{".cache/codex"}, "AI developer cache", kSevenDays, {}, {"Codex", "codex"}},
    {{".cache/gemini"}, "AI developer cache", kSevenDays, {}, {"Gemini", "gemini"}},
};

// Command-line developer tools, all without owners.
const Location kStep22[] = {
    {{".cache/uv"}, "Python package cache", kSevenDays, {}, {"uv", "python", "python3"}},
    {{".cache/poetry",
      "$XDG_CACHE_HOME/pypoetry/artifacts",
      "$XDG_CACHE_HOME/pypoetry/cache"},
     "Python package cache", kSevenDays, {}, {"poetry", "python", "python3"}},
    {{".pyenv/cache"}, "Python download cache", kSevenDays, {}, {"pyenv", "python", "python3"}},
    {{".cache/ruff"}, "Python tooling cache", kSevenDays, {}, {"ruff"}},
    {{".cache/mypy"}, "Python tooling cache", kSevenDays, {}, {"mypy", "python", "python3"}},
    {{".jupyter/runtime"}, "Jupyter runtime cache", kSevenDays, {}, {"jupyter", "python", "python3"}},
    {{".rbenv/cache"}, "Ruby download cache", kSevenDays, {}, {"ruby", "rbenv"}},
    {{".bundle/cache"}, "Ruby package cache", kSevenDays, {}, {"ruby", "bundle"}},
    {{".cpan/build"}, "Perl build cache", kSevenDays, {}, {"perl", "cpan"}},
    {{".docker/buildx/cache"},
     "Docker build cache", kSevenDays, {}, {"Docker", "com.docker.backend", "docker"}},
    {{".kube/cache"}, "Kubernetes cache", kSevenDays, {}, {"kubectl"}},
    {{".aws/cli/cache"}, "AWS CLI cache", kSevenDays, {}, {"aws"}},
    {{".config/gcloud/logs"}, "Google Cloud logs", kSevenDays, {}, {"gcloud"}},
    {{".azure/logs"}, "Azure CLI logs", kSevenDays, {}, {"az"}},
    {{".cache/typescript"}, "TypeScript cache", kSevenDays, {}, {"node", "tsc"}},
    {{".cache/electron"}, "Electron cache", kSevenDays, {}, {"node", "electron"}},
    {{".cache/node-gyp", ".node-gyp"}, "Node build cache", kSevenDays, {}, {"node", "node-gyp"}},
    {{".turbo/cache"}, "frontend build cache", kSevenDays, {}, {"node", "turbo"}},
    {{".vite/cache", ".cache/vite"}, "frontend build cache", kSevenDays, {}, {"node", "vite"}},
    {{".cache/webpack"}, "frontend build cache", kSevenDays, {}, {"node", "webpack"}},
    {{".parcel-cache"}, "frontend build cache", kSevenDays, {}, {"node", "parcel"}},
    {{".cache/eslint"}, "frontend tooling cache", kSevenDays, {}, {"node", "eslint"}},
    {{".cache/prettier"}, "frontend tooling cache", kSevenDays, {}, {"node", "prettier"}},
    {{".android/build-cache"}, "Android build cache", kSevenDays, {}, {"studio", "gradle", "java"}},
    {{".cache/swift-package-manager"}, "Swift package cache", kSevenDays, {}, {"swift", "swiftc"}},
    {{".expo/expo-go", ".expo/android-apk-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".expo/ios-simulator-app-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".expo/native-modules-cache"}, "Expo cache", kSevenDays, {}, {"node", "expo"}},
    {{".cache/bazel"}, "build-system cache", kSevenDays, {}, {"bazel"}},
    {{".cache/zig"}, "compiler cache", kSevenDays, {}, {"zig"}},
    {{".cache/terraform"}, "infrastructure tooling cache", kSevenDays, {}, {"terraform"}},
    {{".cache/pre-commit"}, "developer hook cache", kSevenDays, {}, {"pre-commit", "python", "python3"}},
    {{".cache/curl"}, "network tool cache", kSevenDays, {}, {"curl"}},
    {{".cache/wget"}, "network tool cache", kSevenDays, {}, {"wget"}},
    {{".oh-my-zsh/cache"}, "shell cache", kSevenDays, {}, {"zsh"}},
    {{".cache/prisma"}, "database tooling cache", kSevenDays, {}, {"node", "prisma"}},
    {{".cache/opencode"}, "AI developer cache", kSevenDays, {}, {"opencode"}},
};

// Chromium-family browsers: configuration folder, owners, processes, label, Flatpak.
const ChromiumBrowser kStep4[] = {
    {"$XDG_CONFIG_HOME/google-chrome", {"com.google.Chrome"}, {"chrome"}, "Chrome profile cache",
     {"com.google.Chrome"}},
    {"$XDG_CONFIG_HOME/microsoft-edge", {"com.microsoft.Edge"}, {"msedge"}, "Edge profile cache",
     {"com.microsoft.Edge"}},
    {"$XDG_CONFIG_HOME/BraveSoftware/Brave-Browser", {"com.brave.Browser"}, {"brave"}, "Brave profile cache",
     {"com.brave.Browser"}},
    {"$XDG_CONFIG_HOME/chromium", {"org.chromium.Chromium"}, {"chromium"}, "Chromium profile cache",
     {"org.chromium.Chromium"}},
    {"$XDG_CONFIG_HOME/vivaldi", {"com.vivaldi.Vivaldi"}, {"vivaldi-bin"}, "Vivaldi profile cache",
     {"com.vivaldi.Vivaldi"}},
};

// Firefox gives its profile folders generated names, so no fixed path can reach them; the entry
// names the parent folder and the cache folder inside a profile instead. The owner, processes and
// Flatpak identifier repeat the Firefox row of step 3, which covers the cache folder outside the
// profiles, so a new process name belongs in both.
const ListedFolder kStep8 = {".mozilla/firefox", "cache2", kNoAge, {"org.mozilla.firefox"},
                             {"firefox", "firefox-esr", "firefox-bin"}, "Firefox profile cache",
                             {"org.mozilla.firefox"}};

// Has the same shape as the Firefox entry: the folders between WebStorage and CacheStorage are not
// known in advance. Only CacheStorage is named, so whatever else lies beside it is not part of
// this entry. Owner, process and Flatpak identifier are those of the Code row in step 10.
const ListedFolder kStep11 = {"$XDG_CONFIG_HOME/Code/WebStorage", "CacheStorage", kNoAge,
                              {"com.visualstudio.code"}, {"code"}, "VS Code webview cache",
                              {"com.visualstudio.code"}};
// clang-format on

}  // namespace

// Each array converts to a span that carries its own length, so adding a row to a table needs no
// change here, while a new table needs a new case. The numbers 4, 8 and 11 are absent because
// their tables have other types and are reached through the accessors below.
std::span<const Location> CleanupCatalog::fixedLocations(int step) {
    switch (step) {
        // The row has no owners, and an empty owner set never matches in CleanupActivityPolicy, so
        // the process name is the only sign that the cache is in use. The same holds for the other
        // rows without owners.
        case 2:
            return kStep2;
        // Covers only what browsers keep in the cache folder; caches inside their profiles come
        // from steps 4, 7 and 8. In each row the Flatpak identifier equals the owner.
        case 3:
            return kStep3;
        // Lists node as well as puppeteer, because Puppeteer is a Node library and runs inside a
        // node process.
        case 6:
            return kStep6;
        // One row with five paths, which share a label, an age and an owner. Opera keeps these
        // folders directly in its configuration folder, so it needs no search through profiles as
        // the browsers of step 4 do.
        case 7:
            return kStep7;
        // Names cache and log folders one by one and not the configuration folders above them,
        // since those also hold the applications' settings. The Cursor row has neither owner nor
        // Flatpak identifier and relies on its process name.
        case 10:
            return kStep10;
        // The Steam paths stay beside the installed games: within steamapps only shadercache is
        // named. The Minecraft rows list java because the game runs in a Java process, so another
        // running Java program carries a listed name too.
        case 12:
            return kStep12;
        // Legcord is a separate client for Discord: its row has Discord's identifier as owner but
        // its own process name. Discord's own caches belong to step 10.
        case 14:
            return kStep14;
        // Vagrant is written in Ruby, hence ruby beside its own name.
        case 19:
            return kStep19;
        // The only step that mixes all four ages, so the age has to be read per row: the Go build
        // cache has seven days, the Gradle caches fourteen, the npm logs thirty. The Android row
        // is the only one with an owner; the others depend on process names.
        case 20:
            return kStep20;
        // The AI tools are listed under a capitalised and a lower-case process name, since names
        // on Linux differ by case.
        case 21:
            return kStep21;
        // Most paths are relative to the home folder and do not follow XDG_CACHE_HOME. The Poetry
        // row picks two subfolders of pypoetry and not the whole folder, because Poetry by default
        // also keeps its virtual environments there.
        case 22:
            return kStep22;
        // An unlisted number, such as 5 or 4, gives an empty span and no error, so a caller can
        // loop over the result without a check.
        default:
            return {};
    }
}

// Each entry names a configuration folder that may hold several profiles, not the cache folders
// themselves. The type has no age, unlike the rows of the other tables.
std::span<const ChromiumBrowser> CleanupCatalog::chromiumBrowsers() { return kStep4; }

// A single entry and not a span, since one parent folder covers all Firefox profiles of the user.
const CleanupCatalog::ListedFolder& CleanupCatalog::firefoxProfiles() { return kStep8; }

// Complements the Code row of step 10, which lists the editor's fixed cache folders.
const CleanupCatalog::ListedFolder& CleanupCatalog::codeWebStorage() { return kStep11; }

// The owner com.jetbrains covers the whole family under the dot rule of CleanupActivityPolicy: a
// running com.jetbrains.pycharm continues it after a dot and matches. LocalHistory has to stay in
// the exclusion list, as it holds the user's edits and cannot be rebuilt like a cache.
const CleanupCatalog::ProductCaches& CleanupCatalog::jetBrainsCaches() { return kJetBrains; }

// Builds an owned string from each view; the set sorts them and drops duplicates, and an empty
// list gives an empty set.
std::set<std::string> CleanupCatalog::setOf(std::span<const std::string_view> list) {
    return std::set<std::string>(list.begin(), list.end());
}

// Lets a caller pass a braced list directly, which does not convert to a span in C++20. The result
// owns its strings, so it stays valid after the temporary list is gone.
std::set<std::string> CleanupCatalog::setOf(std::initializer_list<std::string_view> list) {
    return std::set<std::string>(list.begin(), list.end());
}

}  // namespace velmo::cleanup
