/*
 * Makes update packages for the tests and checks files with command line tools instead of the
 * updater's own code. The constructor fills keys_ with the key pairs, the two install scripts and
 * the public key files, then derives trust_ from them. build() signs with those keys, and
 * opensslVerifies() reads the release public key from the same folder. Entries reach
 * package_builder.py as a JSON recipe written beside the output file. External programs are
 * started through runTool(), and a failed setup step throws through require().
 */
#include "UpdatePackageFactory.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "testkit/ChildProcess.h"

namespace velmo::test {

namespace {

std::filesystem::path builderScript() {
    return std::filesystem::path(VELMO_UPDATER_TESTS_DIR) / "package_builder.py";
}

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

// Returns -1 and leaves output untouched when the program cannot be started, so callers comparing
// with 0 count that as a failure. The folder is declared before the child and so is destroyed
// after it.
int runTool(const std::vector<std::string>& arguments, std::string* output) {
    testkit::TempDir logs;
    testkit::ChildProcess::Options options;
    options.arguments = arguments;
    options.log = logs / "output";
    testkit::ChildProcess child(std::move(options));
    if (!child.startProblem().empty()) return -1;
    const int status = child.waitForExit(std::chrono::minutes(2));
    if (output) *output = child.logText();
    return status;
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// sha256sum prints 64 hex digits and then the file name; only the digits are kept.
std::string sha256sumOf(const std::filesystem::path& file) {
    std::string output;
    require(runTool({"/usr/bin/sha256sum", file.string()}, &output) == 0, "sha256sum failed");
    return output.substr(0, 64);
}

UpdatePackageFactory::UpdatePackageFactory() : UpdatePackageFactory(std::filesystem::path()) {}

UpdatePackageFactory::UpdatePackageFactory(const std::filesystem::path& releaseKey) {
    // A given key is copied in before the loop, which then finds release.pem and generates only
    // other.pem. With an empty path both keys are new.
    if (!releaseKey.empty()) std::filesystem::copy_file(releaseKey, keys_ / "release.pem");
    for (const char* name : {"release", "other"}) {
        if (std::filesystem::exists(keys_ / (std::string(name) + ".pem"))) continue;
        require(runTool({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out",
                         (keys_ / (std::string(name) + ".pem")).string()}) == 0,
                "openssl genpkey failed");
    }
    // The same public key is written twice: PEM for opensslVerifies(), DER for trust_. Both read
    // release.pem, so this has to follow the loop.
    require(runTool({"/usr/bin/openssl", "pkey", "-in", (keys_ / "release.pem").string(), "-pubout", "-out",
                     (keys_ / "release.pub.pem").string()}) == 0 &&
                runTool({"/usr/bin/openssl", "pkey", "-in", (keys_ / "release.pem").string(), "-pubout",
                         "-outform", "DER", "-out", (keys_ / "release.pub.der").string()}) == 0,
            "openssl pkey failed");
    testkit::writeFile(keys_ / "preinstall", kPreinstall);
    testkit::writeFile(keys_ / "postinstall", kPostinstall);
    // The digests come from files holding the same constants that genuineEntries() packs, so the
    // scripts of a genuine package match them.
    trust_ = UpdatePackageTrust{
        .publicKey = testkit::readText(keys_ / "release.pub.der"),
        .preinstallDigest = sha256sumOf(keys_ / "preinstall"),
        .postinstallDigest = sha256sumOf(keys_ / "postinstall"),
        .designatedRequirement = kRequirement,
    };
}

std::string UpdatePackageFactory::packageInfo(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pkg-info format-version=\"2\" "
           "identifier=\"com.quintel.Velmo.direct.pkg\" version=\"" +
           version + "\" install-location=\"/\" auth=\"root\">\n</pkg-info>\n";
}

std::string UpdatePackageFactory::infoPlist(const std::string& identifier, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" +
           identifier + "</string>\n\t<key>CFBundleShortVersionString</key>\n\t<string>" + version +
           "</string>\n</dict>\n</plist>\n";
}

std::vector<PackageEntry> UpdatePackageFactory::genuineEntries(const std::string& version) {
    const std::string app = "Payload/Applications/Velmo.app/";
    // The program's bytes are split into two literals because the E of ELF would otherwise be read
    // as a further hex digit of \x7f. The length 12 is that one byte plus the 11 characters of
    // "ELF program".
    return {
        {.name = "PackageInfo", .data = packageInfo(version)},
        {.name = "Payload", .type = "dir"},
        {.name = "Payload/Applications", .type = "dir"},
        {.name = app, .type = "dir"},
        {.name = app + "Contents/Info.plist", .data = infoPlist("com.quintel.Velmo", version)},
        {.name = app + "Contents/MacOS/Velmo",
         .data = std::string("\x7f"
                             "ELF program",
                             12)},
        {.name = "Scripts/preinstall", .data = kPreinstall},
        {.name = "Scripts/postinstall", .data = kPostinstall},
    };
}

std::filesystem::path UpdatePackageFactory::build(const std::filesystem::path& output,
                                                  const std::vector<PackageEntry>& entries,
                                                  const Options& options) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        // dump() below throws on strings that are not valid UTF-8, so names, data and targets must
        // be UTF-8 text.
        nlohmann::json item = {
            {"name", entry.name}, {"type", entry.type}, {"data", entry.data}, {"target", entry.target}};
        // Unset optionals leave their key out of the recipe, which keeps "not given" distinct from
        // a given 0.
        if (entry.zeros) item["zeros"] = *entry.zeros;
        if (entry.mode) item["mode"] = *entry.mode;
        list.push_back(item);
    }
    nlohmann::json recipe = {{"output", output.string()}, {"gzip", options.gzip}, {"entries", list}};
    recipe["key"] = options.signer == Signer::none    ? nlohmann::json(nullptr)
                    : options.signer == Signer::other ? nlohmann::json((keys_ / "other.pem").string())
                                                      : nlohmann::json((keys_ / "release.pem").string());
    if (options.totalSize) recipe["totalSize"] = *options.totalSize;
    const auto recipeFile = output.string() + ".recipe.json";
    // The temporary stream is closed at the end of this statement, so the recipe is completely on
    // disk before python3 reads it.
    std::ofstream(recipeFile) << recipe.dump();
    std::string log;
    const int status = runTool({"/usr/bin/python3", "-I", builderScript().string(), recipeFile}, &log);
    // Removed before the status is checked, so a failing script leaves no recipe behind either.
    std::filesystem::remove(recipeFile);
    require(status == 0, "package_builder.py failed: " + log);
    return output;
}

bool UpdatePackageFactory::opensslVerifies(const std::filesystem::path& package) const {
    std::string bytes(std::filesystem::file_size(package), '\0');
    std::ifstream(package, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The subtractions below are unsigned and would wrap for a shorter file.
    if (bytes.size() < 80) return false;
    testkit::TempDir parts;
    // For a package of 1000 bytes the archive is bytes 0 to 919 and the signature 920 to 983.
    // Bytes 984 to 999 go to neither file, so openssl's answer does not depend on them.
    testkit::writeFile(parts / "archive", std::string_view(bytes).substr(0, bytes.size() - 80));
    testkit::writeFile(parts / "signature", std::string_view(bytes).substr(bytes.size() - 80, 64));
    return runTool({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                    (keys_ / "release.pub.pem").string(), "-rawin", "-in", (parts / "archive").string(),
                    "-sigfile", (parts / "signature").string()}) == 0;
}

}  // namespace velmo::test
