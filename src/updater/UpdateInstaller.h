#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/UpdatePackageTrust.h"
#include "updater/UpdatePackageVerifier.h"

namespace velmo {

// Installs a downloaded update package into the user's applications folder: the package is verified
// again into a fresh owner-only staging folder beside "Velmo.app" (same file system), and that very
// expansion's bundle is swapped in atomically. The package's scripts are verified, never run.
class UpdateInstaller {
public:
    struct Places {
        std::filesystem::path applications;  // holds "Velmo.app"
        std::filesystem::path receipt;       // the receipt file
    };
    // Ends the running instance of the program; true once it has ended.
    using EndRunning = std::function<bool()>;

    UpdateInstaller(UpdatePackageTrust trust, Places places,
                    UpdatePackageVerifier::Limits limits = UpdatePackageVerifier::Limits{});

    // True when the new bundle is installed and its receipt written. On false nothing installed has
    // changed: the earlier bundle (if any) is back in place and no staging folder is left.
    bool install(const std::filesystem::path& package, const std::string& version,
                 const EndRunning& endRunning) const noexcept;

    // Passed to the package's verifier; lets a test change the package file between its steps.
    void setVerificationHook(UpdatePackageVerifier::PhaseHook hook) { verificationHook_ = std::move(hook); }

    // The version named by a package file name "Velmo-v<version>-direct.pkg".
    static std::optional<std::string> versionFromPackageName(const std::string& fileName);

private:
    bool installInto(int applicationsFd, const std::string& staging, const std::filesystem::path& package,
                     const std::string& version, const EndRunning& endRunning) const;

    UpdatePackageTrust trust_;
    Places places_;
    UpdatePackageVerifier::Limits limits_;
    UpdatePackageVerifier::PhaseHook verificationHook_;
};

}  // namespace velmo
