/*
 * Tests UpdatePackageVerifier against packages built and signed on the spot: genuine variants,
 * damaged signatures, correctly signed packages with wrong content, size caps, and the modes of
 * unpacked files. Most tests call the fixture's build(), which puts a package into work(), and
 * then validate(), which returns the verdict and also checks that the folders around the package
 * are unchanged. The openssl verdict is compared as well, to tell a signature refusal from a
 * content refusal. One factory, and so one set of keys, serves the whole suite. Two tests change
 * the process-wide file-creation mask and put it back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>
#include <set>

#include "UpdatePackageFactory.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdatePackageVerifier.h"

namespace fs = std::filesystem;
using velmo::test::namesIn;
using velmo::Sha256Hasher;
using velmo::UpdatePackageTrust;
using velmo::UpdatePackageVerifier;
using velmo::test::PackageEntry;
using velmo::test::UpdatePackageFactory;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

namespace {

using Entries = std::vector<PackageEntry>;
const std::string kApp = "Payload/Applications/Velmo.app/";

Entries genuine() { return UpdatePackageFactory::genuineEntries("1.4.0"); }

// The three helpers take the entry list by value, so a table row can nest them without changing
// another row's list. A name that matches no entry changes nothing here and in replacing(), which
// would leave the package genuine; names must match the spelling in genuineEntries() exactly,
// including the trailing slash of the application folder.
Entries without(Entries entries, const std::string& name) {
    std::erase_if(entries, [&](const PackageEntry& e) { return e.name == name; });
    return entries;
}
// Appended entries come last in the archive, which the cases about names seen twice rely on.
Entries with(Entries entries, std::vector<PackageEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}
Entries replacing(Entries entries, const std::string& name, const std::string& data) {
    for (auto& e : entries)
        if (e.name == name) e.data = data;
    return entries;
}

// The package lies in a folder of its own beside a sentinel file; that folder lies alone in `root`.
class UpdatePackageVerifierTest : public ::testing::Test {
protected:
    // Making the keys starts several openssl processes, so it is done once for the suite and not
    // for each test.
    static void SetUpTestSuite() { factory = new UpdatePackageFactory(); }
    static void TearDownTestSuite() {
        delete factory;
        factory = nullptr;
    }

    UpdatePackageVerifierTest() {
        fs::create_directory(work());
        writeFile(work() / "sentinel", "keep me");
    }

    fs::path work() const { return root / "work"; }
    fs::path package() const { return work() / "Velmo-update.pkg"; }

    // The package is built in a separate folder because the factory writes its recipe file beside
    // the output. Only the finished package is copied, so work() holds just the two names
    // validate() expects. Overwriting lets one test build many packages in turn.
    fs::path build(const Entries& entries, UpdatePackageFactory::Options options = {}) {
        factory->build(builds / "package", entries, options);
        fs::copy_file(builds / "package", package(), fs::copy_options::overwrite_existing);
        return package();
    }

    // Without limits the verifier is constructed with its own defaults; without trust the
    // factory's record is used. The checks after the verdict are EXPECTs, so a stray file fails
    // the test even when the verdict is the expected one.
    bool validate(const std::string& version = "1.4.0",
                  std::optional<UpdatePackageVerifier::Limits> limits = {},
                  const UpdatePackageTrust* trust = nullptr) {
        const UpdatePackageTrust& used = trust ? *trust : factory->trust();
        const bool answer = limits ? UpdatePackageVerifier(used, *limits).validatePackage(package(), version)
                                   : UpdatePackageVerifier(used).validatePackage(package(), version);
        // Whatever the answer: the expansion is gone and nothing was written beside it or above it.
        EXPECT_EQ(namesIn(work()), (std::set<std::string>{"Velmo-update.pkg", "sentinel"}));
        // The whole set of names is compared, so both an added and a missing entry are noticed,
        // one level above the package's folder too.
        EXPECT_EQ(namesIn(root.path()), std::set<std::string>{"work"});
        EXPECT_EQ(readText(work() / "sentinel"), "keep me");
        return answer;
    }

    static UpdatePackageFactory* factory;
    TempDir root;
    TempDir builds;
};

UpdatePackageFactory* UpdatePackageVerifierTest::factory = nullptr;

TEST_F(UpdatePackageVerifierTest, GenuinePackagesAreAccepted) {
    Entries dotted;
    for (auto entry : genuine()) {
        entry.name = "./" + entry.name;
        dotted.push_back(entry);
    }
    // Archives made from "." usually begin with an entry for the folder itself, so the dotted
    // variant has one as well.
    dotted.insert(dotted.begin(), PackageEntry{.name = "./", .type = "dir"});
    const std::string reordered =
        "<pkg-info install-location=\"/\" version=\"1.4.0\" identifier=\"com.quintel.Velmo.direct.pkg\"/>";
    // The link "up" lies in Payload/Applications/Velmo.app/Contents/Resources, five folders deep;
    // its four steps up end at Payload, still inside the expansion. In the next case x/y leads to
    // x itself, so x/y/../x/y/.. goes x, top, x, x, top: z ends at the expansion folder and no
    // step leaves it.
    const struct {
        const char* name;
        Entries entries;
        bool gzip;
    } cases[] = {
        {"plain tar", genuine(), false},
        {"gzip", genuine(), true},
        {"attributes in another order", replacing(genuine(), "PackageInfo", reordered), false},
        {"names starting with ./", dotted, false},
        {"links that stay inside the bundle",
         with(genuine(),
              {{.name = kApp + "Contents/Current", .type = "symlink", .target = "MacOS"},
               {.name = kApp + "Contents/Resources/up", .type = "symlink", .target = "../../../.."}}),
         true},
        {"links through links that stay inside",
         with(genuine(), {{.name = "x/y", .type = "symlink", .target = "."}, {.name = "z", .type = "symlink",
                                                                              .target = "x/y/../x/y/.."}}),
         false},
        {"a folder listed after its files", with(genuine(), {{.name = "Scripts", .type = "dir"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.entries, {.gzip = c.gzip});
        EXPECT_TRUE(validate());
        EXPECT_TRUE(factory->opensslVerifies(package()));
        // Hashes the same package with the updater's hasher and with sha256sum, so the hasher is
        // compared with an independent result for each case.
        const velmo::support::UniqueFd fd(::open(package().c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(Sha256Hasher::hexOfFile(fd.get()), velmo::test::sha256sumOf(package()));
    }
}

// Every damage to the signed bytes or the signature block is refused, just as openssl judges the
// signature (a damaged marker leaves the signature itself valid).
TEST_F(UpdatePackageVerifierTest, DamagedOrForeignSignaturesAreRefused) {
    using Damage = std::function<std::string(std::string)>;
    // Wraps a function from file size to byte index, since the size is known only after the
    // package is built. Flipping the lowest bit guarantees that the byte changes.
    auto flip = [](std::function<std::size_t(std::size_t)> at) -> Damage {
        return [at](std::string bytes) {
            bytes[at(bytes.size())] ^= 0x01;
            return bytes;
        };
    };
    // For rows where the signer option alone makes the package wrong.
    const Damage keep = [](std::string bytes) { return bytes; };
    // In a file of n bytes the archive ends at n - 81, the signature fills n - 80 to n - 17 and
    // the marker n - 16 to n - 1. So n - 50 hits the signature and n - 1 the marker. Cutting 24
    // bytes removes the marker and 8 signature bytes; the 16 marker characters are then put back,
    // so the file ends correctly but holds only 56 signature bytes. Cutting or appending bytes
    // also shifts what openssl takes as the signature.
    const struct {
        const char* name;
        UpdatePackageFactory::Options options;
        Damage damage;
        bool opensslVerifies;
    } cases[] = {
        {"first archive byte", {}, flip([](std::size_t) { return 0; }), false},
        {"a middle archive byte", {}, flip([](std::size_t n) { return n / 2; }), false},
        {"last archive byte", {}, flip([](std::size_t n) { return n - 81; }), false},
        {"a compressed byte", {.gzip = true}, flip([](std::size_t n) { return (n - 80) / 2; }), false},
        {"a signature byte", {}, flip([](std::size_t n) { return n - 50; }), false},
        {"the marker", {}, flip([](std::size_t n) { return n - 1; }), true},
        {"another key", {.signer = UpdatePackageFactory::Signer::other}, keep, false},
        {"no signature block", {.signer = UpdatePackageFactory::Signer::none}, keep, false},
        {"marker cut off", {}, [](std::string b) { return b.substr(0, b.size() - 16); }, false},
        {"signature cut short",
         {},
         [](std::string b) { return b.substr(0, b.size() - 24) + "Velmo-Signature1"; },
         false},
        {"a byte appended", {}, [](std::string b) { return b + "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(genuine(), c.options);
        // The damage is applied after the copy into work(), and the next round's build() replaces
        // the file, so damages do not add up.
        writeFile(package(), c.damage(readText(package())));
        EXPECT_FALSE(validate());
        EXPECT_EQ(factory->opensslVerifies(package()), c.opensslVerifies);
    }

    // The build setting holds the key's base64 line; a key that cannot be read is no key.
    const std::string pem = factory->publicKeyPem();
    // Takes the text between the first line break and the one before the END line. With the first
    // break at index 26 and the second at 87, the length is 87 - 26 - 1 = 60 characters.
    const auto line = pem.substr(pem.find('\n') + 1, pem.find("\n-----END") - pem.find('\n') - 1);
    EXPECT_EQ(UpdatePackageTrust::publicKeyFromBase64(line), factory->trust().publicKey);
    // Only inequality is asked for: an unreadable value may give an empty key or other bytes, but
    // not the real key. Dropping the first character shifts every following group of four.
    for (const std::string& bad : std::vector<std::string>{"", "MCow", "not base64!", line.substr(1)}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(UpdatePackageTrust::publicKeyFromBase64(bad), factory->trust().publicKey);
    }
    build(genuine());
    UpdatePackageTrust damaged = factory->trust();
    // Cuts off the last base64 group. Whatever the parser returns for that, the verifier has to
    // refuse a package that is otherwise genuine.
    damaged.publicKey = UpdatePackageTrust::publicKeyFromBase64(line.substr(0, line.size() - 4));
    EXPECT_FALSE(validate("1.4.0", {}, &damaged));
    // An empty key must mean refusal, not that the signature check is skipped.
    UpdatePackageTrust noKey = factory->trust();
    noKey.publicKey.clear();
    EXPECT_FALSE(validate("1.4.0", {}, &noKey));
}

// Each package here is signed with the release key, so a refusal has to come from its content.
// Apart from the row that expects version 1.4, which the genuine package must fail because
// versions are not matched by prefix, the rows change the entries themselves.
TEST_F(UpdatePackageVerifierTest, SignedPackagesWithTheWrongContentAreRefused) {
    // The rows about names seen twice add a second entry at this path. The link among them points
    // four folders up to PackageInfo, which is inside the expansion, so the repeated name is its
    // only fault.
    const std::string plist = kApp + "Contents/Info.plist";
    // Links are judged by where they really lead. With x/y pointing to "..", x/y is the top folder
    // and x/y/.. lies above it, although the text alone looks like x. The reversed pair shows that
    // a link cannot be judged finally until later entries are known. Contents is four folders
    // deep, so the six steps up of "out" end two levels above the top. Velmo.app as a link stays
    // inside the expansion and is refused all the same.
    const struct {
        const char* name;
        Entries entries;
        std::string version = "1.4.0";
    } cases[] = {
        // Layout.
        {"hidden file beside Applications", with(genuine(), {{.name = "Payload/.DS_Store"}})},
        {"hidden file beside Velmo.app", with(genuine(), {{.name = "Payload/Applications/.DS_Store"}})},
        {"hidden file among the scripts", with(genuine(), {{.name = "Scripts/.hidden"}})},
        {"only postinstall", without(genuine(), "Scripts/preinstall")},
        {"an extra script", with(genuine(), {{.name = "Scripts/extra"}})},
        {"no Payload", without(without(genuine(), "Payload/Applications/Velmo.app/Contents/Info.plist"),
                               "Payload/Applications/Velmo.app/Contents/MacOS/Velmo")},
        {"Velmo.app as a link",
         {{.name = "PackageInfo", .data = UpdatePackageFactory::packageInfo("1.4.0")},
          {.name = "Stash/Velmo.app/Contents/Info.plist",
           .data = UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.4.0")},
          {.name = "Payload/Applications/Velmo.app", .type = "symlink", .target = "../../Stash/Velmo.app"},
          {.name = "Scripts/preinstall", .data = UpdatePackageFactory::kPreinstall},
          {.name = "Scripts/postinstall", .data = UpdatePackageFactory::kPostinstall}}},
        // Package metadata.
        {"no PackageInfo", without(genuine(), "PackageInfo")},
        {"version 1.4.0 where 1.4 is expected", genuine(), "1.4"},
        {"another install location", replacing(genuine(), "PackageInfo",
                                               "identifier=\"com.quintel.Velmo.direct.pkg\" "
                                               "version=\"1.4.0\" install-location=\"/Applications\"")},
        {"another identifier",
         replacing(genuine(), "PackageInfo",
                   "identifier=\"com.quintel.Other.direct.pkg\" version=\"1.4.0\" install-location=\"/\"")},
        {"spaces around the equals sign",
         replacing(genuine(), "PackageInfo",
                   "identifier = \"com.quintel.Velmo.direct.pkg\" version=\"1.4.0\" install-location=\"/\"")},
        // Scripts.
        {"another preinstall", replacing(genuine(), "Scripts/preinstall", "#!/bin/sh\nrm -rf ~\n")},
        {"another postinstall", replacing(genuine(), "Scripts/postinstall", "#!/bin/sh\nexit 1\n")},
        // The application.
        {"application of another version",
         replacing(genuine(), plist, UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.3.9"))},
        {"application of another identifier",
         replacing(genuine(), plist, UpdatePackageFactory::infoPlist("com.quintel.Other", "1.4.0"))},
        {"Info.plist not a dictionary",
         replacing(genuine(), plist, "<plist version=\"1.0\"><array><string>1.4.0</string></array></plist>")},
        {"Info.plist unreadable", replacing(genuine(), plist, "not a property list")},
        {"no Info.plist", without(genuine(), plist)},
        // Entries that would leave the expansion folder or are not plain files, folders and links.
        {"../ name", with(genuine(), {{.name = "../escaped", .data = "x"}})},
        {"../../ name", with(genuine(), {{.name = "../../escaped", .data = "x"}})},
        {"overwriting the sentinel", with(genuine(), {{.name = "Payload/../../sentinel", .data = "x"}})},
        {"absolute name", with(genuine(), {{.name = "/tmp/velmo-escaped-absolute", .data = "x"}})},
        {"link leaving the folder",
         with(genuine(), {{.name = kApp + "Contents/out", .type = "symlink", .target = "../../../../../.."},
                          {.name = kApp + "Contents/out/escaped", .data = "x"}})},
        {"absolute link",
         with(genuine(), {{.name = kApp + "Contents/root", .type = "symlink", .target = "/"}})},
        // A name seen twice: tar would extract the last of them, not the one that was checked.
        {"a file seen twice",
         with(genuine(),
              {{.name = plist, .data = UpdatePackageFactory::infoPlist("com.quintel.Other", "6.6.6")}})},
        {"a link after a file of the same name",
         with(genuine(), {{.name = plist, .type = "symlink", .target = "../../../../PackageInfo"}})},
        {"a folder after a file of the same name", with(genuine(), {{.name = plist, .type = "dir"}})},
        {"a file after a folder of the same name", with(genuine(), {{.name = "Payload/Applications"}})},
        {"the expansion folder twice",
         with({{.name = "./", .type = "dir"}}, with(genuine(), {{.name = ".", .type = "dir"}}))},
        {"the same name spelt with ./", with(genuine(), {{.name = "./" + plist, .data = "x"}})},
        // Links judged by where they lead through the links before and after them.
        {"a link through a link to above",
         with(genuine(), {{.name = "x/y", .type = "symlink", .target = ".."},
                          {.name = "z", .type = "symlink", .target = "x/y/.."}})},
        {"a link through a later link to above",
         with(genuine(), {{.name = "z", .type = "symlink", .target = "x/y/.."},
                          {.name = "x/y", .type = "symlink", .target = ".."}})},
        {"links in a loop",
         with(genuine(), {{.name = "a", .type = "symlink", .target = "b"},
                          {.name = "b", .type = "symlink", .target = "a"}})},
        {"an entry below a link",
         with(genuine(), {{.name = "inside", .type = "symlink", .target = "Payload"},
                          {.name = "inside/extra", .data = "x"}})},
        {"hard link",
         with(genuine(), {{.name = kApp + "Contents/hard", .type = "hardlink", .target = "PackageInfo"}})},
        {"hard link outside",
         with(genuine(), {{.name = kApp + "Contents/hard", .type = "hardlink", .target = "../sentinel"}})},
        {"device", with(genuine(), {{.name = kApp + "Contents/null", .type = "chardev"}})},
        {"FIFO", with(genuine(), {{.name = kApp + "Contents/pipe", .type = "fifo"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.entries);
        EXPECT_FALSE(validate(c.version));
        // Confirms that the signature is valid, so the refusal above cannot be put down to it.
        EXPECT_TRUE(factory->opensslVerifies(package()));
    }
    // This path is outside the test's own folders, where the checks in validate() would not see
    // it.
    EXPECT_FALSE(fs::exists("/tmp/velmo-escaped-absolute"));
}

// The limits are inclusive: a package exactly at all three is accepted, and lowering any one of
// them by 1 refuses it. The genuine package has 8 entries, folders included, so 8 passes and 7
// does not.
TEST_F(UpdatePackageVerifierTest, EntryCountAndSizesAreCapped) {
    const Entries entries = genuine();
    std::int64_t total = 0, largest = 0;
    // Folders have empty data and add nothing to the sums, though they do count as entries.
    for (const auto& e : entries) {
        total += static_cast<std::int64_t>(e.data.size());
        largest = std::max(largest, static_cast<std::int64_t>(e.data.size()));
    }
    const auto count = entries.size();
    build(entries);
    const struct {
        UpdatePackageVerifier::Limits limits;
        bool accepted;
    } cases[] = {
        {{.entries = count, .entryBytes = largest, .totalBytes = total}, true},
        {{.entries = count - 1, .entryBytes = largest, .totalBytes = total}, false},
        {{.entries = count, .entryBytes = largest - 1, .totalBytes = total}, false},
        {{.entries = count, .entryBytes = largest, .totalBytes = total - 1}, false},
    };
    // The package is built once, so only the limits differ between rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.limits.entries << " " << c.limits.entryBytes << " " << c.limits.totalBytes);
        EXPECT_EQ(validate("1.4.0", c.limits), c.accepted);
    }

    // The real cap for one file, one byte over.
    build(with(genuine(), {{.name = kApp + "Contents/Resources/big", .zeros = 104857601}}), {.gzip = true});
    // Without limits the verifier's own caps apply. 104857601 is 100 * 1024 * 1024 + 1, and a run
    // of zeros compresses so well that the package file stays small.
    EXPECT_FALSE(validate());
}

}  // namespace

namespace {

// Files that another thread creates while a package is unpacked keep the mode the process's
// file-creation mask gives them: unpacking never changes the mask, not even for a moment.
TEST_F(UpdatePackageVerifierTest, UnpackingLeavesTheFileCreationMaskAlone) {
    // The 4000 additional small files make unpacking last long enough for the other thread to
    // create many files meanwhile.
    Entries entries = genuine();
    for (int i = 0; i < 4000; ++i)
        entries.push_back({.name = kApp + "Contents/Resources/r" + std::to_string(i), .data = "x"});
    build(entries, {.gzip = true});
    // The probe file needs a folder of its own, because validate() would report it as a stray name
    // in work() or root.
    TempDir other;
    const std::string probe = (other.path() / "probe").string();
    // The mask belongs to the whole process, so a change made while unpacking would show in the
    // other thread. Under 022 a file asked for with 0666 gets 0644; a write bit for group or
    // others means that the mask was different at that moment.
    const mode_t before = ::umask(022);
    std::atomic<bool> done{false};
    // Plain ints are enough: only the thread writes them, and they are read after join().
    int created = 0, loose = 0;
    std::thread creator([&] {
        while (!done.load()) {
            // O_EXCL makes sure that the file is new, so its mode comes from the mask at this
            // moment and not from an earlier round.
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            struct stat st {};
            ::fstat(fd, &st);
            ::close(fd);
            ::unlink(probe.c_str());
            ++created;
            if (st.st_mode & 022) ++loose;
        }
    });
    bool valid = true;
    // validate() stands on the left of && so that all three rounds run even after one has failed.
    for (int round = 0; round < 3; ++round) valid = validate() && valid;
    // The thread has to end before the mask is restored, or it could create a file under the old
    // mask and count it as loose.
    done = true;
    creator.join();
    // umask() can only be read by setting it: this call restores the earlier mask and returns the
    // one in force until now.
    const mode_t after = ::umask(before);
    EXPECT_TRUE(valid);
    EXPECT_EQ(after, 022);
    // Without at least one created file the check for loose ones would pass without having tested
    // anything.
    EXPECT_GT(created, 0);
    EXPECT_EQ(loose, 0) << "of " << created;
}

// The form that keeps the checked expansion: modes are set explicitly whatever the mask (owner-only,
// executable where the archive says so); a refused package leaves nothing, an existing name is
// never used.
TEST_F(UpdatePackageVerifierTest, TheKeptExpansionIsOwnerOnlyWhateverTheMask) {
    build(genuine());
    TempDir target;
    const velmo::support::UniqueFd targetFd(::open(target.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // lstat() looks at the entry itself and does not follow a link; the bit mask drops the file
    // type and keeps the permission bits.
    auto modeOf = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::lstat((target.path() / name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    };
    // Mask 0 would let group and other bits through, while 077 removes them. Getting the same
    // modes under both shows that they do not come from the mask.
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const bool kept = UpdatePackageVerifier(factory->trust())
                              .validatePackage(package(), "1.4.0", targetFd.get(), "kept");
        ::umask(before);
        // The mask is already restored here, because a failed ASSERT leaves the test at once and
        // would otherwise pass the changed mask on to later tests.
        ASSERT_TRUE(kept);
        EXPECT_EQ(modeOf("kept"), 0700u);
        // The archive has no entry for Scripts or for Contents, so these lines cover folders made
        // only because a file lies in them.
        EXPECT_EQ(modeOf("kept/Scripts"), 0700u);
        // Of the archive's default modes only the owner's part remains: 0755 becomes 0700 for the
        // script, and 0644 becomes 0600 for Info.plist.
        EXPECT_EQ(modeOf("kept/Scripts/preinstall"), 0700u);
        EXPECT_EQ(modeOf("kept/" + kApp + "Contents"), 0700u);
        EXPECT_EQ(modeOf("kept/" + kApp + "Contents/Info.plist"), 0600u);
        EXPECT_EQ(readText(target.path() / "kept" / "PackageInfo"), UpdatePackageFactory::packageInfo("1.4.0"));
        // An existing name is refused, so "kept" has to go before the second mask is tried.
        fs::remove_all(target.path() / "kept");
    }

    // The package itself is valid here; the existing folder is the reason for the refusal, and its
    // file must survive.
    fs::create_directory(target.path() / "taken");
    writeFile(target.path() / "taken" / "mine", "keep");
    EXPECT_FALSE(UpdatePackageVerifier(factory->trust())
                     .validatePackage(package(), "1.4.0", targetFd.get(), "taken"));
    EXPECT_EQ(readText(target.path() / "taken" / "mine"), "keep");
    fs::remove_all(target.path() / "taken");

    // The signature is good but the expected version is not, and the folder must be empty
    // afterwards. That is why "taken" was removed first.
    EXPECT_FALSE(UpdatePackageVerifier(factory->trust())
                     .validatePackage(package(), "1.3.9", targetFd.get(), "refused"));
    EXPECT_TRUE(namesIn(target.path()).empty());
}

}  // namespace
