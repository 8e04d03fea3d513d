#pragma once

#include <array>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace velmo::cleanup {

// The catalog's fixed data: the home-relative locations of the build steps that write their folders
// down, and the shared tables of the steps that discover them. Paths describe other programs' files
// and stay exactly as those programs place them, relative to the home folder.
struct CleanupCatalog {
    // Minimum ages in seconds.
    static constexpr double kNoAge = 0;
    static constexpr double kOneHour = 3600;
    static constexpr double kSevenDays = 604800;
    static constexpr double kFourteenDays = 1209600;
    static constexpr double kThirtyDays = 2592000;

    // One row of a step: each path in turn, registered below the home folder with the same values.
    struct Location {
        std::initializer_list<std::string_view> paths;
        std::string_view label;
        double minimumAge;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::initializer_list<std::string_view> allowedExtensions = {};  // none: every regular file
    };

    // A Chromium-family browser: its data folder holds browser-level caches and one folder per
    // profile.
    struct ChromiumBrowser {
        std::string_view dataFolder;
        std::initializer_list<std::string_view> owners;
        std::initializer_list<std::string_view> processes;
        std::string_view label;
    };

    // The fixed rows of a build step (1 to 34), top to bottom; empty for the steps that discover their
    // folders and for the Chromium steps. Step 1 holds no Trash row: the system places the Trash.
    static std::span<const Location> fixedLocations(int step);
    // Step 4, in order.
    static std::span<const ChromiumBrowser> chromiumBrowsers();
    // Step 5: the Arc data folder itself.
    static const ChromiumBrowser& arcDataFolder();

    static constexpr std::string_view trashLabel = "Trash";

    // Cache folders that applications rebuild by themselves, tried below every folder of Application
    // Support.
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

    static constexpr std::array<std::string_view, 5> adobeRelativePaths = {
        "Library/Caches/Adobe", "Library/Application Support/Adobe/Common/Media Cache",
        "Library/Application Support/Adobe/Common/Media Cache Files",
        "Library/Application Support/Adobe/Common/Media Cache Database",
        "Library/Application Support/Adobe/Common/Peak Files"};

    static constexpr std::array<std::string_view, 6> adobeOwnerPrefixList = {
        "com.adobe.PremierePro", "com.adobe.AfterEffects", "com.adobe.ame.application",
        "com.adobe.Audition",    "com.adobe.Photoshop",    "com.adobe.bridge"};

    static constexpr std::array<std::string_view, 8> adobeProcessNameList = {
        "Adobe Premiere Pro", "Adobe After Effects", "After Effects",   "Adobe Media Encoder",
        "Adobe Audition",     "Adobe Bridge",        "Adobe Photoshop", "Photoshop"};

    // The two Adobe lists as sets, built once.
    static const std::set<std::string>& adobeOwnerPrefixes();
    static const std::set<std::string>& adobeProcessNames();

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
