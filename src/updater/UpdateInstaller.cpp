#include "updater/UpdateInstaller.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/RemoveTree.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "updater/BundleDigest.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdateReceipt.h"

namespace velmo {

namespace {

constexpr char kBundle[] = "Velmo.app";
constexpr char kExpanded[] = "expanded";

support::UniqueFd openFolderAt(int parentFd, const char* name) {
    return support::UniqueFd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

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

bool UpdateInstaller::install(const std::filesystem::path& package, const std::string& version,
                              const EndRunning& endRunning) const noexcept {
    try {
        // The applications folder is made when missing (owner-only); an existing one is used as it is.
        if (::mkdir(places_.applications.c_str(), 0700) == 0) (void)::chmod(places_.applications.c_str(), 0700);
        const support::UniqueFd applications(
            ::open(places_.applications.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!applications) return false;
        const std::string staging = "Velmo-staging-" + randomUuidText();
        if (::mkdirat(applications.get(), staging.c_str(), 0700) != 0) return false;
        const bool installed = installInto(applications.get(), staging, package, version, endRunning);
        // The staging folder now holds the earlier bundle or the refused one; either goes.
        (void)support::removeTreeAt(applications.get(), staging);
        return installed;
    } catch (...) {
        return false;
    }
}

bool UpdateInstaller::installInto(int applicationsFd, const std::string& staging,
                                  const std::filesystem::path& package, const std::string& version,
                                  const EndRunning& endRunning) const {
    const auto stagingFd = openFolderAt(applicationsFd, staging.c_str());
    if (!stagingFd || ::fchmod(stagingFd.get(), 0700) != 0) return false;
    UpdatePackageVerifier verifier(trust_, limits_);
    verifier.setPhaseHook(verificationHook_);
    if (!verifier.validatePackage(package, version, stagingFd.get(), kExpanded)) return false;

    const auto expanded = openFolderAt(stagingFd.get(), kExpanded);
    const auto payload = expanded ? openFolderAt(expanded.get(), "Payload") : support::UniqueFd();
    const auto newParent = payload ? openFolderAt(payload.get(), "Applications") : support::UniqueFd();
    if (!newParent) return false;
    // The bundle as verified, before it moves; the receipt names it.
    const auto digest = bundleDigestAt(newParent.get(), kBundle);
    if (!digest) return false;
    // A link in the bundle's place is refused: the swap must not act on what it points at.
    struct stat current {};
    bool exchanged = false;
    if (::fstatat(applicationsFd, kBundle, &current, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(current.st_mode)) return false;
        if (::renameat2(newParent.get(), kBundle, applicationsFd, kBundle, RENAME_EXCHANGE) != 0) return false;
        exchanged = true;
    } else {
        if (errno != ENOENT) return false;
        if (::renameat2(newParent.get(), kBundle, applicationsFd, kBundle, RENAME_NOREPLACE) != 0) return false;
    }
    auto undo = [&] {
        if (exchanged)
            (void)::renameat2(newParent.get(), kBundle, applicationsFd, kBundle, RENAME_EXCHANGE);
        else
            (void)::renameat2(applicationsFd, kBundle, newParent.get(), kBundle, RENAME_NOREPLACE);
        return false;
    };

    // The receipt comes last, once the earlier instance has ended: before, the new instance would
    // hand itself over to the old one.
    if (!endRunning || !endRunning()) return undo();
    if (support::writeFileAtomically(places_.receipt, UpdateReceipt::encode(version, *digest), 0600))
        return undo();
    return true;
}

}  // namespace velmo
