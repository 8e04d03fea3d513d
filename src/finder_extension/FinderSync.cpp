/*
 * Sets the extension object up, tears it down and works out which folders to watch. Objects come
 * from make(), since the settings observer holds a weak pointer, which needs a shared owner to
 * exist first. The folder list starts from fixed places and grows by whatever the disk shows; a
 * read error there shortens the list instead of stopping the start.
 */
#include "finder_extension/FinderSync.h"

#include <system_error>

#include "finder_extension/ContextError.h"
#include "platform/sim/SimDefaults.h"
#include "shared/FinderNotificationNames.h"
#include "support/PathChecks.h"

namespace velmo {

namespace fs = std::filesystem;

namespace {

// The shared suite; else the extension's own domain, which the application never reads; else, when
// not even that can be opened, a domain in memory. Every switch then reads off, so no menu appears.
std::shared_ptr<platform::Defaults> openDefaults(platform::DefaultsStore& store) {
    if (auto suite = store.suite(platform::kAppGroupSuiteName)) return suite;
    if (auto own = store.suite(FinderSync::extensionDefaultsDomain)) return own;
    return std::make_shared<platform::sim::SimDefaults>(std::string(FinderSync::extensionDefaultsDomain));
}

}  // namespace

std::shared_ptr<FinderSync> FinderSync::make(FinderSyncFacilities facilities) {
    std::shared_ptr<FinderSync> self(new FinderSync(std::move(facilities)));
    // The list is worked out at this moment; the notification below rereads the switches but does
    // not look for new folders.
    self->controller_->setDirectoryURLs(monitoredDirectoryURLs(self->facilities_));
    // Held weakly: a notification that arrives after the object is gone does nothing.
    self->settingsObserver_ = self->facilities_.distributedNotifications->addObserver(
        std::string(FinderNotificationNames::velmoFinderMenuSettingsChanged),
        [weakSelf = std::weak_ptr<FinderSync>(self)] {
            // Menus are never cached: the next one reads the switches the application just wrote.
            if (const auto self = weakSelf.lock()) self->defaults_->synchronize();
        });
    return self;
}

// Members are initialized in the order the class declares them. controller_ and defaults_ come
// before facilities_, so they read the parameter before it is moved from; fileOperations_ comes
// after and must read the member. Reordering the declarations would break this.
FinderSync::FinderSync(FinderSyncFacilities facilities)
    : controller_(facilities.controller),
      defaults_(openDefaults(*facilities.defaults)),
      facilities_(std::move(facilities)),
      fileOperations_(ContextFileErrors::shared(), std::nullopt, facilities_.clock) {}

FinderSync::~FinderSync() {
    if (settingsObserver_) facilities_.distributedNotifications->removeObserver(settingsObserver_);
}

FinderSync::Path FinderSync::macOSUserHomeDirectory(const FinderSyncFacilities& facilities) {
    if (facilities.accountHome)
        if (const auto home = facilities.accountHome(); home && !home->empty())
            return support::standardizedPath(*home);
    return facilities.locations->home();
}

std::set<FinderSync::Path> FinderSync::monitoredDirectoryURLs(const FinderSyncFacilities& facilities) {
    const Path home = macOSUserHomeDirectory(facilities);
    const Path cloud = support::standardizedPath(home / "Library" / "CloudStorage");
    std::set<Path> directories = {"/", home, cloud, "/Volumes"};

    // The final "/" keeps a sibling such as "CloudStorageOld" from matching.
    const std::string cloudPrefix = cloud.string() + "/";
    for (const char* name : {"Desktop", "Documents", "Downloads"}) {
        const Path plain = support::standardizedPath(home / name);
        std::error_code error;
        // Follows links but accepts a path whose last parts do not exist, so a missing folder is
        // not an error by itself.
        Path resolved = fs::weakly_canonical(plain, error);
        resolved = error ? plain : support::standardizedPath(resolved);
        directories.insert(plain);
        directories.insert(resolved);
        // Kept in a cloud provider's folder: watch the provider's folder too.
        const std::string resolvedText = resolved.string();
        if (!resolvedText.starts_with(cloudPrefix)) continue;
        // For a Desktop resolved to "<cloud>/Drive/Desktop", rest is "Drive/Desktop" and provider
        // is "Drive". Without a further "/" find() gives npos and substr() takes the whole rest.
        const std::string rest = resolvedText.substr(cloudPrefix.size());
        const auto provider = rest.substr(0, rest.find('/'));
        if (!provider.empty()) directories.insert(cloud / provider);
    }

    std::error_code error;
    fs::directory_iterator children(cloud, error);
    if (error) return directories;
    // The increment that takes an error code does not throw; a failure midway ends the loop and
    // keeps the folders found so far.
    for (; !error && children != fs::directory_iterator(); children.increment(error)) {
        const auto& child = *children;
        if (child.path().filename().string().starts_with(".")) continue;  // hidden
        std::error_code statusError;
        // The link's own status is read, so a symbolic link to a folder is not taken for a
        // provider's folder.
        const auto status = child.symlink_status(statusError);
        if (statusError || !fs::is_directory(status)) continue;
        directories.insert(support::standardizedPath(child.path()));
    }
    return directories;
}

bool FinderSync::isRegularFile(const Path& item) {
    std::error_code error;
    const auto status = fs::symlink_status(item, error);
    return !error && fs::is_regular_file(status);
}

bool FinderSync::isDirectory(const Path& item) {
    std::error_code error;
    const auto status = fs::symlink_status(item, error);
    return !error && fs::is_directory(status);
}

}  // namespace velmo
