#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "updater/UpdatePackageTrust.h"

namespace velmo {

// Decides whether a downloaded package is a genuine package of this program for one version.
//
// A package is a tar archive (pax, gzip-compressed or not), then the 64-byte Ed25519 signature of
// the archive made with the release key, then the 16 bytes "Velmo-Signature1". The package (a
// regular file) is read once into memory; the signature is checked over that copy and that copy is
// expanded, and a package file that changed meanwhile is refused. The archive is expanded entry by
// entry after each entry has passed our own checks (every name once, links that stay inside even
// when followed through other links; written through folder descriptors, modes set explicitly), and
// the expanded files must hold exactly the expected layout, install scripts and application identity.
class UpdatePackageVerifier {
public:
    static constexpr std::string_view kSignatureMagic = "Velmo-Signature1";
    static constexpr std::size_t kSignatureBytes = 64;
    // Longer entry names and link targets are refused.
    static constexpr std::size_t kMaximumNameBytes = 1024;
    static constexpr std::int64_t kMaximumPackageBytes = 104857600;

    // What an archive may expand to.
    struct Limits {
        std::size_t entries = 20000;
        std::int64_t entryBytes = 104857600;   // one file
        std::int64_t totalBytes = 1073741824;  // all files
    };

    explicit UpdatePackageVerifier(UpdatePackageTrust trust);
    UpdatePackageVerifier(UpdatePackageTrust trust, Limits limits);

    // The verification's steps, in order: the package has been read, its signature checked.
    enum class Phase { read, signatureChecked };
    using PhaseHook = std::function<void(Phase)>;
    // Called after each step; lets a test change the package file between them.
    void setPhaseHook(PhaseHook hook) { phaseHook_ = std::move(hook); }

    // True only when every check passes; never throws. The package must lie in a folder of the
    // caller's own: the expansion folder "Velmo-expanded-<UUID>" is made beside it and removed
    // again on every path.
    bool validatePackage(const std::filesystem::path& package, const std::string& version) const noexcept;
    // The same check, keeping what was checked: the expansion is made as the new folder
    // `expansionName` (0700) in the open folder `expansionParentFd` and stays there when the answer
    // is true, so that the caller uses the very files that were checked; it is removed when false.
    // An existing entry of that name is refused and left alone.
    bool validatePackage(const std::filesystem::path& package, const std::string& version, int expansionParentFd,
                         const std::string& expansionName) const noexcept;

    // The names of the entries of the folder `name` in the open folder `parentFd`, hidden ones
    // included; nothing when it cannot be listed, is a link, or holds a symbolic link.
    static std::optional<std::set<std::string>> exactChildren(int parentFd, const std::string& name);

private:
    bool validate(const std::filesystem::path& package, const std::string& version, int expansionFd) const;
    bool isSignedArchive(std::string_view archive, std::string_view signature) const;
    bool inspectExpansion(int expansionFd, const std::string& version) const;

    UpdatePackageTrust trust_;
    Limits limits_;
    PhaseHook phaseHook_;
};

}  // namespace velmo
