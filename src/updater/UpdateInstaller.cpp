#include "updater/UpdateInstaller.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/AppInfo.h"
#include "support/RemoveTree.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "updater/BundleDigest.h"
#include "updater/BundleInfo.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdateReceipt.h"
#include "updater/UpdateVersionPolicy.h"
#include "updater/WorkFolderMark.h"

namespace velmo {

namespace {

constexpr char kBundle[] = "Velmo.app";
constexpr char kExpanded[] = "expanded";
constexpr std::string_view kStagingPrefix = "Velmo-staging-";
constexpr std::size_t kMaximumReceiptBytes = 64 * 1024;

support::UniqueFd openFolderAt(int parentFd, const char* name) {
    return support::UniqueFd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

UpdateInstaller::Places UpdateInstaller::Places::of(const platform::Locations& locations) {
    const std::filesystem::path receipt = UpdateReceipt::location(locations);
    return {locations.applications(), receipt, receipt.parent_path().parent_path() / "Install.lock"};
}

UpdateInstaller::UpdateInstaller(UpdatePackageTrust trust, Places places, UpdatePackageVerifier::Limits limits)
    : trust_(std::move(trust)), places_(std::move(places)), limits_(limits) {}

std::optional<std::string> UpdateInstaller::versionFromPackageName(const std::string& fileName) {
    constexpr std::string_view prefix = "Velmo-v", suffix = "-direct.pkg";
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string version = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // The version the release check accepts: digits and dots.
    if (version.front() == '.' || version.back() == '.' || version.find("..") != std::string::npos ||
        version.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    return version;
}

UpdateInstaller::Result UpdateInstaller::install(const std::filesystem::path& package,
                                                 const std::string& version,
                                                 const Running& running) const noexcept {
    try {
        // One install at a time: a second one would swap its bundle in under the first one's
        // receipt, and take the first one's staging folder for a dead installer's.
        if (support::ensureOwnerOnlyDirectory(places_.lock.parent_path())) return Result::failed;
        const support::UniqueFd lock(
            ::open(places_.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat lockStat {};
        if (!lock || ::fstat(lock.get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) return Result::failed;
        while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            return errno == EWOULDBLOCK ? Result::busy : Result::failed;
        }

        // The applications folder is made when missing (owner-only); an existing one is used as it is.
        if (::mkdir(places_.applications.c_str(), 0700) == 0) (void)::chmod(places_.applications.c_str(), 0700);
        const support::UniqueFd applications(
            ::open(places_.applications.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!applications) return Result::failed;
        removeDeadInstallersStaging(applications.get());

        // As the update check: only a newer version replaces the installed one. A bundle whose
        // version cannot be read is replaced.
        if (const auto installed = BundleInfo::readAt(applications.get(), kBundle)) {
            const std::string installedVersion = installed->text(platform::kShortVersionKey);
            if (UpdateVersionPolicy::isValid(installedVersion) &&
                !UpdateVersionPolicy::isNewer(version, installedVersion))
                return Result::notNewer;
        }

        const std::string staging = std::string(kStagingPrefix) + randomUuidText();
        if (::mkdirat(applications.get(), staging.c_str(), 0700) != 0) return Result::failed;
        const Result result = installInto(applications.get(), staging, package, version, running);
        // The staging folder now holds the earlier bundle or the refused one; either goes.
        (void)support::removeTreeAt(applications.get(), staging);
        return result;
    } catch (...) {
        return Result::failed;
    }
}

UpdateInstaller::Result UpdateInstaller::installInto(int applicationsFd, const std::string& staging,
                                                     const std::filesystem::path& package,
                                                     const std::string& version,
                                                     const Running& running) const {
    const auto stagingFd = openFolderAt(applicationsFd, staging.c_str());
    if (!stagingFd || ::fchmod(stagingFd.get(), 0700) != 0) return Result::failed;
    // Marked as the updater's own: the next install removes it if this one is killed.
    if (work_folder_mark::write(stagingFd.get())) return Result::failed;
    UpdatePackageVerifier verifier(trust_, limits_);
    verifier.setPhaseHook(verificationHook_);
    if (!verifier.validatePackage(package, version, stagingFd.get(), kExpanded)) return Result::failed;

    const auto expanded = openFolderAt(stagingFd.get(), kExpanded);
    const auto payload = expanded ? openFolderAt(expanded.get(), "Payload") : support::UniqueFd();
    const auto newParent = payload ? openFolderAt(payload.get(), "Applications") : support::UniqueFd();
    if (!newParent) return Result::failed;
    // The bundle as verified, before it moves; the receipt names it.
    const auto digest = bundleDigestAt(newParent.get(), kBundle);
    if (!digest) return Result::failed;
    // A link (or anything but a folder) in the bundle's place is refused: the swap must not act on
    // what it points at. Asked again right before the swap.
    const auto bundlePlace = [&]() -> std::optional<bool> {  // whether a bundle is there; nothing: refused
        struct stat current {};
        if (::fstatat(applicationsFd, kBundle, &current, AT_SYMLINK_NOFOLLOW) == 0)
            return S_ISDIR(current.st_mode) ? std::optional<bool>(true) : std::nullopt;
        return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    };
    if (!bundlePlace()) return Result::failed;
    // The receipt that was there, put back when the install fails after writing its own.
    struct stat receiptStat {};
    const bool hadReceipt = ::lstat(places_.receipt.c_str(), &receiptStat) == 0;
    if (!hadReceipt && errno != ENOENT) return Result::failed;
    const auto earlierReceipt =
        hadReceipt ? support::readFile(places_.receipt, kMaximumReceiptBytes) : std::nullopt;
    if (hadReceipt && !earlierReceipt) return Result::failed;

    // The earlier instance ends before anything installed changes: the relaunch monitor opens the
    // new bundle as soon as it and its receipt agree, and that one would hand itself over to the
    // old instance.
    if (!running.end || !running.end()) return Result::failed;
    bool receiptWritten = false;
    const auto failAfterEnding = [&] {
        if (receiptWritten) {
            if (earlierReceipt)
                (void)support::writeFileAtomically(places_.receipt, *earlierReceipt, 0600);
            else
                (void)::unlink(places_.receipt.c_str());
        }
        return running.restart && running.restart() ? Result::failed : Result::failedAfterEnding;
    };

    // The receipt comes before the bundle: a new bundle is never in place without it.
    if (support::writeFileAtomically(places_.receipt, UpdateReceipt::encode(version, *digest), 0600))
        return failAfterEnding();
    receiptWritten = true;
    const auto present = bundlePlace();
    if (!present) return failAfterEnding();
    if (::renameat2(newParent.get(), kBundle, applicationsFd, kBundle,
                    *present ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0)
        return failAfterEnding();
    return Result::installed;
}

void UpdateInstaller::removeDeadInstallersStaging(int applicationsFd) {
    std::vector<std::string> names;
    if (support::listNames(applicationsFd, names)) return;
    for (const auto& name : names) {
        if (name.compare(0, kStagingPrefix.size(), kStagingPrefix) != 0) continue;
        if (work_folder_mark::isMarked(applicationsFd, name))
            (void)support::removeTreeAt(applicationsFd, name);
    }
}

}  // namespace velmo
