#pragma once

#include <array>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace velmo::cleanup {

// The catalog's fixed data: the places of the build steps that write their folders down, and the
// shared tables of the steps that discover them. A place is written where its program keeps it on
// Linux, in the form of CleanupPlaces ("$XDG_CACHE_HOME/google-chrome", ".gradle/caches"). Programs
// that only exist on the other system have no rows; their steps are empty.
struct CleanupCatalog {
    // Minimum ages in seconds.
    static constexpr double kNoAge = 0;
    static constexpr double kOneHour = 3600;
    static constexpr double kSevenDays = 604800;
    static constexpr double kFourteenDays = 1209600;
    static constexpr double kThirtyDays = 2592000;

    // One row of a step: each place in turn, with the same values. A program that also ships as a
    // Flatpak keeps the same places inside its sandbox (~/.var/app/<id>/cache, config, data, or the
    // home-relative place itself below ~/.var/app/<id>); those follow each place, in the order of
    // the identifiers.
    struct Location {
        std::initializer_list<std::string_view> paths;
        std::string_view label;
        double minimumAge;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::initializer_list<std::string_view> flatpaks = {};
        std::initializer_list<std::string_view> allowedExtensions = {};  // none: every regular file
    };

    // A Chromium-family browser: its data folder holds browser-level caches and one folder per
    // profile.
    struct ChromiumBrowser {
        std::string_view dataFolder;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::string_view label;
        std::initializer_list<std::string_view> flatpaks = {};
    };

    // A folder whose entries each hold a cache folder (browser profiles, web storage).
    struct ListedFolder {
        std::string_view folder;
        std::string_view leaf;  // below each entry
        double minimumAge;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::string_view label;
        std::initializer_list<std::string_view> flatpaks = {};
    };

    // A folder of one folder per product, each holding cache folders beside folders of the user's
    // own work (keptEntries). Every entry of a product folder but those is a root; so are the same
    // entries inside the Flatpaks whose identifiers begin with flatpakPrefix.
    struct ProductCaches {
        std::string_view folder;
        std::initializer_list<std::string_view> keptEntries;
        double minimumAge;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::string_view label;
        std::string_view flatpakPrefix;
    };

    // The fixed rows of a build step (1 to 34), top to bottom; empty for the steps that discover their
    // folders, for the Chromium steps and for the steps of programs this system does not have. Step 1
    // holds no Trash row: the system places the Trash.
    static std::span<const Location> fixedLocations(int step);
    // Step 4, in order.
    static std::span<const ChromiumBrowser> chromiumBrowsers();
    // Step 8: Firefox's profiles. Step 11: VS Code's web storage.
    static const ListedFolder& firefoxProfiles();
    static const ListedFolder& codeWebStorage();
    // Step 20, after its fixed rows: the JetBrains IDEs' caches.
    static const ProductCaches& jetBrainsCaches();

    static constexpr std::string_view trashLabel = "Trash";

    // Cache folders that applications rebuild by themselves, tried below every folder of the user's
    // configuration folder (where Electron applications keep their data).
    static constexpr std::array<std::string_view, 11> regenerableApplicationSupportLeaves = {
        "Code Cache",
        "GPUCache",
        "DawnCache",
        "GrShaderCache",
        "GraphiteDawnCache",
        "DawnGraphiteCache",
        "DawnWebGPUCache",
        "CachedData",
        "CachedExtensionVSIXs",
        "Crashpad/completed",
        "Service Worker/CacheStorage"};

    // Cache folders of one profile of a Chromium-family browser.
    static constexpr std::array<std::string_view, 11> chromiumProfileCachePaths = {
        "Application Cache",
        "Cache",
        "Code Cache",
        "GPUCache",
        "GPUPersistentCache",
        "DawnCache",
        "GrShaderCache",
        "GraphiteDawnCache",
        "DawnGraphiteCache",
        "DawnWebGPUCache",
        "Service Worker/CacheStorage"};

    // Cache folders of a Chromium-family browser as a whole, beside its profiles.
    static constexpr std::array<std::string_view, 10> chromiumBrowserCachePaths = {
        "component_crx_cache",
        "extensions_crx_cache",
        "ShaderCache",
        "GrShaderCache",
        "GraphiteDawnCache",
        "DawnCache",
        "Crashpad/completed",
        "OptGuideOnDeviceModel",
        "OptGuideOnDeviceClassifierModel",
        "optimization_guide_model_store"};

    // A set of the strings of a static list.
    static std::set<std::string> setOf(std::span<const std::string_view> list);
    static std::set<std::string> setOf(std::initializer_list<std::string_view> list);
};

}  // namespace velmo::cleanup
