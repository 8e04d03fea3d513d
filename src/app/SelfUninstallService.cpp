#include "app/SelfUninstallService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "optimizer/OptimizerRecoveryFolder.h"
#include "support/PathChecks.h"
#include "support/PropertyList.h"
#include "support/RemoveTree.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

namespace velmo {

namespace fs = std::filesystem;

std::string selfUninstallErrorDescription(SelfUninstallError error) {
    switch (error) {
        case SelfUninstallError::invalidApplication:
            return "Buka Velmo resmi dari folder ~/Applications atau /opt, lalu coba lagi.";
        case SelfUninstallError::moveFailed:
            return "Velmo belum bisa dipindahkan ke Trash. Pastikan folder ~/Applications atau /opt bisa "
                   "diubah.";
    }
    return {};
}

namespace {

constexpr std::string_view kIdentifier = "com.quintel.Velmo";

// The target's folder, opened from the base without following a link below it, with the target's
// name and status: only while every step exists, none is a symbolic link and the target is the
// current user's.
struct CheckedTarget {
    support::UniqueFd parent;
    std::string name;
    struct stat status {};
};

std::optional<CheckedTarget> walkToTarget(const fs::path& target, const fs::path& base) {
    const fs::path standardTarget = support::standardizedPath(target);
    const fs::path standardBase = support::standardizedPath(base);
    if (!standardBase.is_absolute() || !standardTarget.string().starts_with(standardBase.string() + "/"))
        return std::nullopt;
    const auto targetParts = support::pathComponents(standardTarget);
    const auto baseParts = support::pathComponents(standardBase);
    if (targetParts.size() <= baseParts.size() ||
        !std::equal(baseParts.begin(), baseParts.end(), targetParts.begin()))
        return std::nullopt;

    // The base itself is not examined: it may be a link (a cache folder kept on another disk).
    support::UniqueFd folder(::open(standardBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = baseParts.size(); folder && i < targetParts.size(); ++i) {
        const std::string& part = targetParts[i];
        struct stat st {};
        if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            return std::nullopt;
        if (i + 1 == targetParts.size()) {
            if (st.st_uid != ::getuid()) return std::nullopt;
            return CheckedTarget{std::move(folder), part, st};
        }
        folder.reset(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<SelfUninstallService> SelfUninstallService::make(Facilities facilities) {
    return std::shared_ptr<SelfUninstallService>(new SelfUninstallService(std::move(facilities)));
}

SelfUninstallService::SelfUninstallService(Facilities facilities) : facilities_(std::move(facilities)) {
    if (facilities_.appURL) facilities_.appURL = support::standardizedPath(*facilities_.appURL);
}

bool SelfUninstallService::isEligible() const {
    if (!facilities_.appURL) return false;
    const fs::path& app = *facilities_.appURL;
    // The running copy's path is the resolved one, while the home folder may be reached through a
    // link: the bundle is one of the installed places when it is the same folder (device and inode),
    // that place itself being no link.
    struct stat running {};
    if (::lstat(app.c_str(), &running) != 0 || !S_ISDIR(running.st_mode)) return false;
    const auto isRunningBundle = [&](const fs::path& place) {
        struct stat st {};
        return ::lstat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == running.st_dev &&
               st.st_ino == running.st_ino;
    };
    if (!isRunningBundle(fs::path(kSystemBundle)) &&
        !isRunningBundle(facilities_.locations.applications() / kBundleName))
        return false;

    // Its identifier, read without following a link inside the bundle and within a bound.
    const support::UniqueFd bundle(::open(app.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle) return false;
    const auto info = support::readFileAt(bundle.get(), {"Contents", "Info.plist"}, kMaximumInfoBytes);
    const auto value = info ? support::decodePropertyList(std::string_view(*info)) : std::nullopt;
    const auto* dictionary = value ? value->as<platform::PropertyDictionary>() : nullptr;
    if (!dictionary) return false;
    const auto identifier = dictionary->find("CFBundleIdentifier");
    const std::string* text = identifier == dictionary->end() ? nullptr : identifier->second.as<std::string>();
    if (!text || *text != kIdentifier) return false;

    // Still the folder that was compared above.
    struct stat st {};
    return ::fstat(bundle.get(), &st) == 0 && st.st_dev == running.st_dev && st.st_ino == running.st_ino;
}

void SelfUninstallService::uninstall(Completion completion) {
    if (!isEligible()) {
        completion({selfUninstallErrorDescription(SelfUninstallError::invalidApplication)});
        return;
    }
    const auto mainLoop = facilities_.mainLoop;
    auto answer = [mainLoop, completion = std::move(completion)](Result result) {
        mainLoop->post([completion, result = std::move(result)] { completion(result); });
    };
    // The move and the removals are file-system work: off the main thread.
    try {
        std::thread([self = shared_from_this(), answer] {
            platform::Trash::Result moved;
            if (self->facilities_.trash) moved = self->facilities_.trash->moveToTrash(*self->facilities_.appURL);
            if (!moved.place) {
                // Nothing is deleted: the program stays fully usable.
                answer({moved.error ? *moved.error : selfUninstallErrorDescription(SelfUninstallError::moveFailed)});
                return;
            }
            self->cleanOwnedUserData();
            self->uninstalled_ = true;
            answer({});
        }).detach();
    } catch (const std::system_error&) {
        answer({selfUninstallErrorDescription(SelfUninstallError::moveFailed)});
    }
}

std::vector<SelfUninstallService::OwnedPlace> SelfUninstallService::ownedPlaces() const {
    const platform::Locations& l = facilities_.locations;
    // A settings folder kept elsewhere and linked in (a dotfile manager's) is emptied of the program's
    // files through the link, as the settings were stored, when it is the user's own; the link and the
    // folder stay. Otherwise the walk starts above it and a link there stops it.
    const auto settingsBase = [&](const fs::path& folder) {
        struct stat st {};
        const bool own = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
        return own ? folder : l.configHome();
    };
    const std::string id(kIdentifier);
    const std::string group(platform::kAppGroupSuiteName);
    const fs::path data = l.applicationSupport();
    const fs::path config = l.configHome();
    const fs::path recovery = optimizer::OptimizerRecoveryFolder::defaultRoot(l);
    std::vector<OwnedPlace> places = {
        // Everything but the recovery folder, when it could not go to the Trash.
        {data, recovery.parent_path(), PlaceKind::anything, recovery.filename().string()},
        {data, data / id},
        {l.caches(), l.caches() / id},
        {l.logs(), l.logs() / id},
        // Both defaults domains with their lock files, then their folder once nothing else is in it.
        {settingsBase(l.preferences()), l.preferences() / (id + ".plist")},
        {settingsBase(l.preferences()), l.preferences() / (id + ".plist.lock")},
        {settingsBase(l.groupContainer()), l.groupContainer() / (group + ".plist")},
        {settingsBase(l.groupContainer()), l.groupContainer() / (group + ".plist.lock")},
        {config, l.preferences(), PlaceKind::emptyFolder},
        // Launch at Login's entry: nothing may start a program that is gone.
        {config, config / "autostart" / (id + ".desktop")},
        // The menu entry and icons of the installation.
        {data, data / "applications" / (id + ".desktop"), PlaceKind::regularFile},
        {data, data / "icons/hicolor/scalable/apps" / (id + ".svg"), PlaceKind::regularFile},
        {data, data / "icons/hicolor/48x48/apps" / (id + ".png"), PlaceKind::regularFile},
        {data, data / "icons/hicolor/256x256/apps" / (id + ".png"), PlaceKind::regularFile},
    };
    if (l.groupContainer() != l.preferences())
        places.push_back({config, l.groupContainer(), PlaceKind::emptyFolder});
    return places;
}

void SelfUninstallService::cleanOwnedUserData() const {
    // The files there are other programs' and were moved instead of deleted: they follow the bundle to
    // the Trash, where the user can still take them back.
    const fs::path recovery = optimizer::OptimizerRecoveryFolder::defaultRoot(facilities_.locations);
    try {
        if (facilities_.trash && isSafeOwnedTarget(recovery, facilities_.locations.applicationSupport()))
            (void)facilities_.trash->moveToTrash(recovery);
    } catch (...) {
    }
    try {
        if (facilities_.keychain) {
            SecureClipboardHistoryStore store(facilities_.keychain, facilities_.locations,
                                              [] { return support::ReferenceDate::from(std::chrono::system_clock::now()); });
            store.deleteAll();
        }
        if (facilities_.defaults) {
            if (const auto standard = facilities_.defaults->standard()) standard->removeDomain();
            if (const auto suite = facilities_.defaults->suite(platform::kAppGroupSuiteName)) suite->removeDomain();
        }
    } catch (...) {
        // Each step ignores its own failure; the places below still go.
    }
    for (const auto& place : ownedPlaces()) {
        try {
            removeOwnedPlace(place);
        } catch (...) {
        }
    }
}

bool SelfUninstallService::isSafeOwnedTarget(const fs::path& target, const fs::path& base) {
    return walkToTarget(target, base).has_value();
}

void SelfUninstallService::removeOwnedPlace(const OwnedPlace& place) {
    const auto checked = walkToTarget(place.target, place.base);
    if (!checked) return;
    switch (place.kind) {
        case PlaceKind::anything: {
            struct stat kept {};
            const support::UniqueFd folder(place.kept.empty() || !S_ISDIR(checked->status.st_mode)
                                               ? -1
                                               : ::openat(checked->parent.get(), checked->name.c_str(),
                                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder || ::fstatat(folder.get(), place.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
                (void)support::removeTreeAt(checked->parent.get(), checked->name);
                return;
            }
            std::vector<std::string> names;
            (void)support::listNames(folder.get(), names);
            for (const auto& name : names)
                if (name != place.kept) (void)support::removeTreeAt(folder.get(), name);
            return;
        }
        case PlaceKind::regularFile:
            if (S_ISREG(checked->status.st_mode)) (void)::unlinkat(checked->parent.get(), checked->name.c_str(), 0);
            return;
        case PlaceKind::emptyFolder:
            if (S_ISDIR(checked->status.st_mode))
                (void)::unlinkat(checked->parent.get(), checked->name.c_str(), AT_REMOVEDIR);
            return;
    }
}

}  // namespace velmo
