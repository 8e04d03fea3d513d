#pragma once

#include "platform/Locations.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmo {

// Removes the installer packages that the updater left in its cache ("com.quintel.Velmo/Updates" in
// the user's Caches folder), and that folder once it is empty. Everything that is not one of its own
// packages stays. Never throws and reports nothing.
class UpdateCacheCleaner {
public:
    // cacheRoot stands for the user's Caches folder when given.
    explicit UpdateCacheCleaner(platform::Locations locations,
                                std::optional<std::filesystem::path> cacheRoot = std::nullopt);

    void removeOwnedPackages() const noexcept;
    // Removes the work folders of the updater's earlier runs that ended before their own clean-up
    // (a crash, a kill): "Velmo-" and six letters or digits in the temporary folder that hold the
    // updater's own mark (see WorkFolderMark.h), folders of this user only. Anything else of that
    // name stays; a link of that name is left as it is, and nothing inside is followed.
    void removeLeftoverWorkFolders() const noexcept;

private:
    // "Velmo-v" + three dot-separated runs of number characters + "-direct.pkg".
    static bool isOwnedPackageName(std::string_view name);

    platform::Locations locations_;
    std::optional<std::filesystem::path> cacheRoot_;
};

}  // namespace velmo
