#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Locations.h"
#include "updater/UpdatePackageTrust.h"
#include "updater/UpdatePackageVerifier.h"

namespace velmo {

// Installs a downloaded update package into the user's applications folder: the package is verified
// again into a fresh owner-only staging folder beside "Velmo.app" (same file system), the running
// instance is ended, the receipt written, and that very expansion's bundle is swapped in
// atomically, so the new bundle is never in place without its receipt. The package's scripts are
// verified, never run.
//
// One install runs at a time: an install holds an exclusive lock for as long as it runs, and the
// staging folders it finds while it holds the lock were left by installers that were killed, so it
// removes them (those that carry the updater's mark only). A package that is not newer than the
// installed bundle is refused, as the update check refuses it.
class UpdateInstaller {
public:
    struct Places {
        std::filesystem::path applications;  // holds "Velmo.app"
        std::filesystem::path receipt;       // the receipt file
        std::filesystem::path lock;          // held while an install runs

        // "Velmo.app" in the user's applications folder, the receipt and "Install.lock" beside the
        // receipts in the support folder.
        static Places of(const platform::Locations& locations);
    };
    // The instance of the program that the package replaces.
    struct Running {
        std::function<bool()> end;      // ends it; true once it has ended
        std::function<bool()> restart;  // starts it again; true when it started
    };
    enum class Result {
        installed,          // the new bundle and its receipt are in place
        failed,             // nothing installed changed; the running instance runs (again)
        notNewer,           // the installed bundle is of this version or a newer one
        busy,               // another install runs
        failedAfterEnding,  // nothing installed changed, but the ended instance could not be started again
    };

    UpdateInstaller(UpdatePackageTrust trust, Places places,
                    UpdatePackageVerifier::Limits limits = UpdatePackageVerifier::Limits{});

    // On every answer but `installed` the earlier bundle (if any) and receipt are as they were, and
    // no staging folder of this install is left. The running instance is ended only once the package
    // has been verified; when the install fails after that, it is started again.
    Result install(const std::filesystem::path& package, const std::string& version,
                   const Running& running) const noexcept;

    // Passed to the package's verifier; lets a test change the package file between its steps.
    void setVerificationHook(UpdatePackageVerifier::PhaseHook hook) { verificationHook_ = std::move(hook); }

    // The version named by a package file name "Velmo-v<version>-direct.pkg".
    static std::optional<std::string> versionFromPackageName(const std::string& fileName);

private:
    Result installInto(int applicationsFd, const std::string& staging, const std::filesystem::path& package,
                       const std::string& version, const Running& running) const;
    // Removes the marked staging folders in the applications folder; called while the lock is held,
    // when every one of them is a killed installer's.
    static void removeDeadInstallersStaging(int applicationsFd);

    UpdatePackageTrust trust_;
    Places places_;
    UpdatePackageVerifier::Limits limits_;
    UpdatePackageVerifier::PhaseHook verificationHook_;
};

}  // namespace velmo
