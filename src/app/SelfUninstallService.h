#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SelfUninstalling.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/Locations.h"
#include "platform/MainLoop.h"
#include "platform/Trash.h"

namespace velmo {

// Removes the program on the user's request: moves the running copy's bundle to the Trash and only
// then deletes the program's own data (the clipboard history with its keychain key, both defaults
// domains and a fixed list of its own places). Nothing else is touched: each place is checked for
// links and ownership right before it goes, and is removed through its checked parent folder. The
// service does not quit the application.
class SelfUninstallService : public SelfUninstalling,
                             public std::enable_shared_from_this<SelfUninstallService> {
public:
    // The installed places of the bundle: the system-wide one, and the user's own applications folder.
    static constexpr std::string_view kSystemBundle = "/opt/Velmo.app";
    static constexpr std::string_view kBundleName = "Velmo.app";
    // An Info.plist larger than this is not the program's.
    static constexpr std::size_t kMaximumInfoBytes = 1024 * 1024;

    struct Facilities {
        std::optional<std::filesystem::path> appURL;  // the running copy's bundle, if it runs from one
        platform::Locations locations;
        std::shared_ptr<platform::Trash> trash;
        std::shared_ptr<platform::Keychain> keychain;
        std::shared_ptr<platform::DefaultsStore> defaults;
        std::shared_ptr<platform::MainLoop> mainLoop;
    };

    // What an own place may be to be removed.
    enum class PlaceKind {
        anything,     // a file, or a folder with everything in it
        regularFile,  // a file only: other programs' entries may share the folder
        emptyFolder,  // a folder that the removals before it emptied; anything left in it stays
    };
    // One own place: `target` is removed when it lies below `base` and passes isSafeOwnedTarget. A
    // folder that holds an entry named `kept` is emptied of everything else and stays.
    struct OwnedPlace {
        std::filesystem::path base;
        std::filesystem::path target;
        PlaceKind kind = PlaceKind::anything;
        std::string kept = {};
    };

    static std::shared_ptr<SelfUninstallService> make(Facilities facilities);

    bool isEligible() const override;
    void uninstall(Completion completion) override;

    // The own places in the order they are removed.
    std::vector<OwnedPlace> ownedPlaces() const;
    // Moves the recovery folder (other programs' settings files that Optimize System took out of use)
    // to the Trash, then deletes the clipboard history and its key, both defaults domains and every own
    // place that passes the check; the recovery folder is never deleted. Every step ignores its
    // errors. Any thread.
    void cleanOwnedUserData() const;
    // A bundle was moved to the Trash and the data deleted; what the quit writes afterwards is
    // deleted again by the runtime.
    bool hasUninstalled() const { return uninstalled_.load(); }

    // Whether the target lies strictly below the base, and every step from the base down to it exists
    // and is no symbolic link, the target itself being the current user's. The base is not examined.
    static bool isSafeOwnedTarget(const std::filesystem::path& target, const std::filesystem::path& base);

private:
    explicit SelfUninstallService(Facilities facilities);
    // Removes one place through its checked parent folder, no link followed.
    static void removeOwnedPlace(const OwnedPlace& place);

    Facilities facilities_;
    std::atomic<bool> uninstalled_{false};
};

}  // namespace velmo
