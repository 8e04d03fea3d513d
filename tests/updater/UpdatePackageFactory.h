#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testkit/TempDir.h"
#include "updater/UpdatePackageTrust.h"

namespace velmo::test {

// One archive entry; see package_builder.py.
struct PackageEntry {
    std::string name = {};
    std::string type = "file";
    std::string data = {};
    std::optional<std::int64_t> zeros = {};
    std::string target = {};
    std::optional<int> mode = {};  // permission bits; files 0644 (0755 in Scripts/) by default
};

// Builds signed update packages at test time: a release key and a second key made by
// `openssl genpkey`, archives by python3's tarfile, signatures by `openssl pkeyutl -sign -rawin`.
class UpdatePackageFactory {
public:
    enum class Signer { release, other, none };
    struct Options {
        Signer signer = Signer::release;
        bool gzip = false;
        std::optional<std::int64_t> totalSize = {};  // with gzip only
    };

    static constexpr const char* kRequirement =
        "designated => identifier \"com.quintel.Velmo\" and anchor velmo-trusted and certificate "
        "leaf[subject.OU] = \"QR2741M509\"";
    static constexpr const char* kPreinstall = "#!/bin/sh\n# stops the running copy\nexit 0\n";
    static constexpr const char* kPostinstall = "#!/bin/sh\n# nothing to do\nexit 0\n";

    UpdatePackageFactory();
    // Signs with this Ed25519 private key (PEM) as the release key.
    explicit UpdatePackageFactory(const std::filesystem::path& releaseKey);

    // The entries of a genuine package of the version.
    static std::vector<PackageEntry> genuineEntries(const std::string& version);
    static std::string packageInfo(const std::string& version);
    static std::string infoPlist(const std::string& identifier, const std::string& version);

    std::filesystem::path build(const std::filesystem::path& output, const std::vector<PackageEntry>& entries,
                                const Options& options) const;
    std::filesystem::path build(const std::filesystem::path& output,
                                const std::vector<PackageEntry>& entries) const {
        return build(output, entries, Options{});
    }

    // The release key and the digests of the genuine scripts (computed by sha256sum).
    const UpdatePackageTrust& trust() const { return trust_; }
    // The release key as `openssl pkey -pubout` writes it.
    std::string publicKeyPem() const { return testkit::readText(keys_ / "release.pub.pem"); }

    // What `openssl pkeyutl -verify` says of the package's last 80 bytes taken as signature block
    // (64 bytes of signature, then 16) over everything before them, with the release key.
    bool opensslVerifies(const std::filesystem::path& package) const;

private:
    testkit::TempDir keys_;
    UpdatePackageTrust trust_;
};

// Runs a program (absolute path first) and returns its exit status; its output goes to `output`.
int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr);
// The names in the folder.
std::set<std::string> namesIn(const std::filesystem::path& folder);
// `sha256sum`'s digest of the file.
std::string sha256sumOf(const std::filesystem::path& file);

}  // namespace velmo::test
