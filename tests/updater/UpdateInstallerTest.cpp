/*
 * Installs signed test packages into a temporary home with the real UpdateInstaller and checks the
 * bundle, the receipt and the leftovers on disk. `install` is handed two callbacks, one that ends
 * the running instance and one that starts it again; tests count their calls, and one also uses
 * the first to disturb the disk in mid-install. Derived fixtures build on the same home: one
 * changes the package while it is being verified, the other runs RelaunchMonitor on an installed
 * bundle and its receipt. The rest covers package names, the bundle digest and the coordinator
 * that starts the monitor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <semaphore>
#include <set>
#include <thread>

#include "UpdatePackageFactory.h"
#include "platform/sim/SimProcessLauncher.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"
#include "updater/BundleDigest.h"
#include "updater/RelaunchMonitor.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdateReceipt.h"
#include "updater/UpdateRelaunchCoordinator.h"
#include "updater/WorkFolderMark.h"

namespace fs = std::filesystem;
using velmo::test::namesIn;
using velmo::bundleDigest;
using velmo::RelaunchMonitor;
using velmo::UpdateInstaller;
using Result = velmo::UpdateInstaller::Result;
using velmo::UpdateReceipt;
using velmo::test::PackageEntry;
using velmo::test::UpdatePackageFactory;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

namespace {

const std::string kApp = "Payload/Applications/Velmo.app/";

// A temporary home with the package of version 1.4.0 in a folder of its own.
class UpdateInstallTest : public ::testing::Test {
protected:
    // Derived fixtures inherit this pair, and it runs once per suite, so each suite works with a
    // factory of its own. Packages and the `trust()` that the installer is given come from the
    // same factory.
    static void SetUpTestSuite() { factory = new UpdatePackageFactory(); }
    static void TearDownTestSuite() {
        delete factory;
        factory = nullptr;
    }

    velmo::platform::Locations locations() const {
        return velmo::platform::Locations::fromMap({{"HOME", home.path().string()}});
    }
    // These paths are spelled out instead of being taken from `Places::of`, so the first test can
    // hold one against the other.
    fs::path applications() const { return home / "Applications"; }
    fs::path bundle() const { return applications() / "Velmo.app"; }
    fs::path receipt() const { return home / ".local/share/com.quintel.Velmo/Receipts/com.quintel.Velmo.direct.pkg"; }
    fs::path package() const { return home / "Downloads" / "Velmo-v1.4.0-direct.pkg"; }

    void buildPackage(std::vector<PackageEntry> entries = UpdatePackageFactory::genuineEntries("1.4.0")) {
        fs::create_directories(package().parent_path());
        factory->build(package(), entries);
    }
    // An installed bundle of the version, as a build installs it.
    void installOld(const std::string& version = "1.3.0") {
        writeFile(bundle() / "Contents/Info.plist", UpdatePackageFactory::infoPlist("com.quintel.Velmo", version));
        writeFile(bundle() / "Contents/bin/velmo", "#!/bin/sh\n");
        // The package has no such file. While it exists the old bundle is in place, and it must
        // vanish on an update, which shows that the bundle is replaced whole and not merged.
        writeFile(bundle() / "Contents/share/velmo/old-only", "old");
    }
    UpdateInstaller installer() const {
        return UpdateInstaller(factory->trust(), UpdateInstaller::Places::of(locations()));
    }
    Result install(const std::function<bool()>& end, const std::function<bool()>& restart = {}) const {
        return installer().install(package(), "1.4.0", {end, restart});
    }
    // A staging folder as an installer makes it.
    void makeStaging(const std::string& name) const {
        fs::create_directories(applications() / name);
        const velmo::support::UniqueFd fd(
            ::open((applications() / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The mark is what lets a later install tell this folder from one of the user's. ASSERT
        // returns from this helper alone, so a caller would carry on after a failure here.
        ASSERT_FALSE(velmo::work_folder_mark::write(fd.get()));
        writeFile(applications() / name / "expanded" / "PackageInfo", "left by a killed installer");
    }

    static UpdatePackageFactory* factory;
    TempDir home;
};

UpdatePackageFactory* UpdateInstallTest::factory = nullptr;

TEST_F(UpdateInstallTest, TheOldInstanceEndsThenTheReceiptAndTheVerifiedBundleArePutInPlace) {
    const auto places = UpdateInstaller::Places::of(locations());
    EXPECT_EQ(places.applications, applications());
    EXPECT_EQ(places.receipt, receipt());
    EXPECT_EQ(places.lock, home / ".local/share/com.quintel.Velmo/Install.lock");
    for (const bool withOld : {false, true}) {
        SCOPED_TRACE(withOld ? "a bundle in place" : "no bundle in place");
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        if (withOld) installOld();
        // Taken before the install, so the `end` callback can show that the bundle is still
        // untouched at the point where the old instance is asked to go.
        const auto before = withOld ? bundleDigest(bundle()) : std::nullopt;
        buildPackage();
        int ended = 0, restarted = 0;
        EXPECT_EQ(install(
                      [&] {
                          // Nothing installed has changed yet.
                          EXPECT_EQ(withOld ? bundleDigest(bundle()) : std::nullopt, before);
                          EXPECT_EQ(fs::exists(fs::symlink_status(bundle())), withOld);
                          EXPECT_FALSE(fs::exists(receipt()));
                          return ++ended == 1;
                      },
                      [&] { return ++restarted, true; }),
                  Result::installed);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(restarted, 0);
        EXPECT_EQ(readText(bundle() / "Contents/Info.plist"),
                  UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.4.0"));
        EXPECT_FALSE(fs::exists(bundle() / "Contents/share/velmo/old-only"));
        EXPECT_EQ(namesIn(applications()), std::set<std::string>{"Velmo.app"});
        const std::string text = readText(receipt());
        EXPECT_EQ(UpdateReceipt::field(text, "package-id"), "com.quintel.Velmo.direct.pkg");
        EXPECT_EQ(UpdateReceipt::field(text, "version"), "1.4.0");
        // The digest is taken afresh from the files on disk. RelaunchMonitor refuses a bundle
        // whose files no longer match the receipt.
        EXPECT_EQ(UpdateReceipt::field(text, "bundle-digest"), bundleDigest(bundle()).value_or("none"));
        EXPECT_EQ(velmo::testkit::modeOf(receipt()), 0600u);
        EXPECT_TRUE(fs::exists(package()));
    }
}

// Every failure leaves what was installed as it was, and no staging folder; an old instance that was
// ended is started again.
TEST_F(UpdateInstallTest, AFailedInstallChangesNothingInstalledAndStartsTheEndedInstanceAgain) {
    TempDir elsewhere;
    writeFile(elsewhere / "Contents/Info.plist", "elsewhere");
    const std::string earlierReceipt = UpdateReceipt::encode("1.3.0", "earlier");
    enum class Change {
        none,
        linkInPlace,
        damaged,
        receiptBlocked,
        receiptBlockedWhileEnding,
        fileInPlaceWhileEnding
    };
    // `oldEnds` and `restarts` are what the callbacks answer, `ended` and `restarted` how often
    // they must be called. In the third row the old instance answers false, so 1 and 0: it still
    // runs and needs no restart. In the last it ended, the receipt could not be written and the
    // restart answers false, so 1 and 1 with `failedAfterEnding`, which leaves no instance
    // running.
    const struct {
        const char* name;
        bool withOld;
        Change change;
        bool oldEnds;
        bool restarts;
        int ended;
        int restarted;
        Result result;
    } cases[] = {
        {"a link in the bundle's place", false, Change::linkInPlace, true, true, 0, 0, Result::failed},
        {"a tampered package", true, Change::damaged, true, true, 0, 0, Result::failed},
        {"the old instance does not end", true, Change::none, false, true, 1, 0, Result::failed},
        {"nothing in place and the old instance does not end", false, Change::none, false, true, 1, 0,
         Result::failed},
        {"a folder in the receipt's place", true, Change::receiptBlocked, true, true, 0, 0, Result::failed},
        {"the receipt cannot be written once the old instance ended", true, Change::receiptBlockedWhileEnding,
         true, true, 1, 1, Result::failed},
        {"a file in the bundle's place once the old instance ended", true, Change::fileInPlaceWhileEnding,
         true, true, 1, 1, Result::failed},
        {"the ended instance cannot be started again", true, Change::receiptBlockedWhileEnding, true, false,
         1, 1, Result::failedAfterEnding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        fs::create_directories(applications());
        if (c.withOld) installOld();
        if (c.change == Change::linkInPlace) fs::create_directory_symlink(elsewhere.path(), bundle());
        // A file can't be renamed over a folder, so the receipt has no way in. The folder is there
        // from the start, and the row expects 0 calls of `end`: the installer must notice it
        // before it ends anything.
        if (c.change == Change::receiptBlocked)
            writeFile(receipt() / "in the way", "a folder where the receipt goes");
        else
            writeFile(receipt(), earlierReceipt);
        buildPackage();
        if (c.change == Change::damaged) {
            std::string bytes = readText(package());
            bytes[bytes.size() / 2] ^= 0x01;
            writeFile(package(), bytes);
        }
        const auto before = c.withOld ? bundleDigest(bundle()) : std::nullopt;
        fs::path movedAside;
        int ended = 0, restarted = 0;
        EXPECT_EQ(install(
                      [&] {
                          ++ended;
                          if (c.change == Change::receiptBlockedWhileEnding) {
                              fs::remove(receipt());
                              writeFile(receipt() / "in the way", "a folder where the receipt goes");
                          }
                          if (c.change == Change::fileInPlaceWhileEnding) {
                              movedAside = home / "moved-aside.app";
                              fs::rename(bundle(), movedAside);
                              writeFile(bundle(), "a file");
                          }
                          return c.oldEnds;
                      },
                      [&] { return ++restarted, c.restarts; }),
                  c.result);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(restarted, c.restarted);
        // The installer must not have overwritten the strange file. Then the bundle returns to its
        // place, so the checks below hold for this case as for the others.
        if (c.change == Change::fileInPlaceWhileEnding) {
            EXPECT_EQ(readText(bundle()), "a file");
            fs::remove(bundle());
            fs::rename(movedAside, bundle());
        }
        if (c.withOld) {
            EXPECT_EQ(bundleDigest(bundle()), before);
            EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
        } else if (c.change == Change::linkInPlace) {
            // The link must still be there and its target unchanged: an installer that followed it
            // would have written into `elsewhere`.
            EXPECT_EQ(fs::read_symlink(bundle()), elsewhere.path());
            EXPECT_EQ(namesIn(elsewhere.path()), std::set<std::string>{"Contents"});
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(bundle())));
        }
        const std::set<std::string> left = c.withOld || c.change == Change::linkInPlace
                                               ? std::set<std::string>{"Velmo.app"}
                                               : std::set<std::string>{};
        EXPECT_EQ(namesIn(applications()), left);
        if (c.change == Change::receiptBlocked || c.change == Change::receiptBlockedWhileEnding)
            EXPECT_EQ(namesIn(receipt()), std::set<std::string>{"in the way"});
        else
            EXPECT_EQ(readText(receipt()), earlierReceipt);
    }
}

// Only a newer version replaces the installed one, as the update check decides.
TEST_F(UpdateInstallTest, AnInstalledVersionAsNewOrNewerIsNotReplaced) {
    // Compared with 1.4.0, a missing part counts as zero: `1.4` equals 1.4.0 and is kept, while
    // `1.3.9` is older and gives way. The receipt is removed first, so the version can come only
    // from the bundle's Info.plist.
    const struct {
        std::string installed;
        Result result;
    } cases[] = {
        {"1.5.0", Result::notNewer},  {"1.4.0", Result::notNewer},          {"1.4", Result::notNewer},
        {"1.3.9", Result::installed}, {"not a version", Result::installed},  // nothing to compare: the broken
                                                                             // bundle is replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        installOld(c.installed);
        buildPackage();
        int ended = 0;
        EXPECT_EQ(install([&] { return ++ended, true; }), c.result);
        // The version is compared before the old instance is disturbed, so a refused package costs
        // the user no restart.
        EXPECT_EQ(ended, c.result == Result::installed ? 1 : 0);
        if (c.result == Result::notNewer) {
            EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
            EXPECT_FALSE(fs::exists(receipt()));
        }
        EXPECT_EQ(namesIn(applications()), std::set<std::string>{"Velmo.app"});
    }
}

// While an install holds the lock, a second one refuses and leaves the first one's staging folder
// alone; the next install removes the staging folders that killed installers left, and only those.
TEST_F(UpdateInstallTest, OneInstallAtATimeAndAKilledInstallersStagingGoesAtTheNextRun) {
    installOld();
    buildPackage();
    const std::string dead = "Velmo-staging-2B4A9D1E-0C61-4F0B-9A7E-3E6B2A1C5D70";
    makeStaging(dead);
    fs::create_directories(applications() / "Velmo-staging-mine");  // the user's, not marked
    {
        fs::create_directories(UpdateInstaller::Places::of(locations()).lock.parent_path());
        // flock belongs to the open file, not to the process, so the installer's own `open` of
        // this path gets a separate lock that conflicts although both run in this thread. The
        // block's end closes the descriptor and lets go of the lock before the next install.
        const velmo::support::UniqueFd held(::open(UpdateInstaller::Places::of(locations()).lock.c_str(),
                                                   O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
        int ended = 0;
        // The installer has to give up at once. If it waited it would hang for good, since the
        // holder is the very thread that called it.
        EXPECT_EQ(install([&] { return ++ended, true; }), Result::busy);
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(fs::exists(applications() / dead / "expanded" / "PackageInfo"));
        EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
        EXPECT_FALSE(fs::exists(receipt()));
    }
    EXPECT_EQ(install([] { return true; }), Result::installed);
    EXPECT_EQ(namesIn(applications()), (std::set<std::string>{"Velmo.app", "Velmo-staging-mine"}));
    EXPECT_EQ(UpdateReceipt::field(readText(receipt()), "version"), "1.4.0");
}

// The package carries a program whose bytes a rewriter swaps in place for unsigned ones of the same
// length while the package is checked.
class ChangingPackageTest : public UpdateInstallTest {
protected:
    // Equal lengths keep the size of the package and the offsets of what follows unchanged, so
    // neither gives the swap away.
    static constexpr std::string_view kSigned = "#!/bin/sh\necho signed---program\n";
    static constexpr std::string_view kUnsigned = "#!/bin/sh\necho UNSIGNED-program\n";
    static_assert(kSigned.size() == kUnsigned.size());

    void SetUp() override {
        auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
        entries.push_back({.name = kApp + "Contents/bin/velmo", .data = std::string(kSigned), .mode = 0755});
        buildPackage(entries);
        signedBytes = readText(package());
        // Finds the program as plain bytes in the finished package, which works because it is
        // stored uncompressed. The check below makes sure there is one copy, or a swap would leave
        // a signed one behind.
        programAt = signedBytes.find(kSigned);
        ASSERT_NE(programAt, std::string::npos);
        ASSERT_EQ(signedBytes.find(kSigned, programAt + 1), std::string::npos);
    }

    // Writes the unsigned program over the signed one in the package file, as another process would.
    void rewrite() const {
        // No O_TRUNC and no new file: the bytes change in the same inode, so a descriptor the
        // installer already holds sees them too. Replacing the file by a rename would leave that
        // descriptor on the old contents and test nothing of the kind.
        const velmo::support::UniqueFd fd(::open(package().c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), kUnsigned.data(), kUnsigned.size(), static_cast<off_t>(programAt)),
                  static_cast<ssize_t>(kUnsigned.size()));
    }
    void truncateToHalf() const {
        // Cut in place as well. Reads past the new end return nothing, and a mapping of the file
        // would raise SIGBUS there.
        ASSERT_EQ(::truncate(package().c_str(), static_cast<off_t>(signedBytes.size() / 2)), 0);
    }
    void restore() const { writeFile(package(), signedBytes); }

    // Nothing unsigned anywhere below the applications folder, and no staging folder left.
    void expectNoUnsignedByteInstalled() const {
        // Searches each regular file, not just the program, so unsigned bytes in a leftover
        // staging folder count too. The signed program has the word in small letters and does not
        // match.
        for (const auto& entry : fs::recursive_directory_iterator(applications())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(readText(entry.path()).find("UNSIGNED"), std::string::npos) << entry.path();
        }
        for (const auto& name : namesIn(applications())) EXPECT_EQ(name, "Velmo.app");
    }

    std::string signedBytes;
    std::size_t programAt = 0;
};

TEST_F(ChangingPackageTest, APackageChangedWhileItIsCheckedIsRefusedAndNothingOfItInstalled) {
    using Phase = velmo::UpdatePackageVerifier::Phase;
    const struct {
        const char* name;
        Phase phase;
        bool truncate;
    } cases[] = {
        {"rewritten once read", Phase::read, false},
        {"rewritten once its signature is checked", Phase::signatureChecked, false},
        {"cut short once read", Phase::read, true},
        {"cut short once its signature is checked", Phase::signatureChecked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        installOld();
        restore();
        UpdateInstaller changing = installer();
        // The hook runs inside `install`, on reaching a phase, so each change falls at a fixed
        // point between two steps and needs no timing.
        changing.setVerificationHook([&](Phase phase) {
            if (phase != c.phase) return;
            if (c.truncate)
                truncateToHalf();
            else
                rewrite();
        });
        int ended = 0;
        EXPECT_EQ(changing.install(package(), "1.4.0", {[&] { return ++ended, true; }, {}}), Result::failed);
        EXPECT_EQ(ended, 0);
        expectNoUnsignedByteInstalled();
        EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
        EXPECT_FALSE(fs::exists(receipt()));
    }
}

// A real second thread rewrites the package while each round checks and installs it.
TEST_F(ChangingPackageTest, AConcurrentRewriterNeverGetsAnUnsignedByteInstalled) {
    // `start` allows one rewrite and `rewritten` reports it done, so at most one is under way and
    // neither count passes 1, the limit of a binary semaphore.
    std::binary_semaphore start{0}, rewritten{0};
    std::atomic<bool> stop{false};
    std::thread rewriter([&] {
        while (true) {
            start.acquire();
            // Looked at after the wake-up: the main thread sets `stop` first and then releases
            // `start`, so the last release ends the loop without another rewrite.
            if (stop) return;
            rewrite();
            rewritten.release();
        }
    });
    int installed = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        restore();
        UpdateInstaller changing = installer();
        bool started = false;
        changing.setVerificationHook([&](velmo::UpdatePackageVerifier::Phase phase) {
            if (phase != velmo::UpdatePackageVerifier::Phase::read) return;
            started = true;
            start.release();  // the rewrite runs alongside the rest of the check
        });
        // Either result is right, since it depends on how far the check had come when the rewrite
        // struck. What counts is that an install which succeeds holds the signed program.
        if (changing.install(package(), "1.4.0", {[] { return true; }, {}}) == Result::installed) {
            ++installed;
            EXPECT_EQ(readText(bundle() / "Contents/bin/velmo"), kSigned);
        }
        // Waits for this round's rewrite, or a late one could hit the package that the next round
        // has just restored. If the check stopped before the phase `read`, no rewrite was asked
        // for and waiting would block for good.
        if (started) rewritten.acquire();
        expectNoUnsignedByteInstalled();
    }
    stop = true;
    start.release();
    rewriter.join();
    RecordProperty("installed", installed);
}

// A FIFO (or anything else that is not a regular file) in the package's place is refused at once.
TEST_F(UpdateInstallTest, AFifoInThePackagesPlaceIsRefusedWithoutWaiting) {
    fs::create_directories(package().parent_path());
    ASSERT_EQ(::mkfifo(package().c_str(), 0600), 0);
    auto result = std::async(std::launch::async, [&] { return install([] { return true; }); });
    // `result.get()` and the future's destructor both wait for the thread, so after the time limit
    // the test must free a stuck reader itself to be able to end.
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the installer waits for a writer";
        // Lets the reader go: a writer that opens and closes at once.
        const velmo::support::UniqueFd writer(::open(package().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
    EXPECT_EQ(result.get(), Result::failed);
    EXPECT_TRUE(namesIn(applications()).empty());
}

TEST(UpdatePackageNameTest, TheVersionComesFromTheStrictName) {
    EXPECT_EQ(UpdateInstaller::versionFromPackageName("Velmo-v1.4.0-direct.pkg"), "1.4.0");
    // Each name breaks the pattern in one spot: no version, something after `.pkg`, a small first
    // letter, a space, an empty group, and shell characters where digits belong.
    for (const std::string name : {"Velmo-v-direct.pkg", "Velmo-v1.4.0-direct.pkg.part", "velmo-v1.4.0-direct.pkg",
                                   "Velmo-v1.4.0 -direct.pkg", "Velmo-v1..4-direct.pkg", "Velmo-v$(x)-direct.pkg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UpdateInstaller::versionFromPackageName(name), std::nullopt);
    }
}

TEST(BundleDigestTest, EveryEntryCountsAndLinksMustStayInside) {
    TempDir root;
    const fs::path app = root / "Velmo.app";
    writeFile(app / "Contents/Info.plist", "plist");
    writeFile(app / "Contents/bin/velmo", "program");
    fs::create_directory_symlink("bin", app / "Contents/current");
    const auto original = bundleDigest(app);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->size(), 64u);
    EXPECT_EQ(bundleDigest(app), original);

    using Change = std::function<void()>;
    using Undo = std::function<void()>;
    // Each change is small and undone again, so a digest that differs can be laid to it alone.
    // `Program` keeps the length, the new folder adds no bytes, and `./bin` leads to the same
    // place as `bin`: the link's text is what counts, not where it ends.
    const struct {
        const char* name;
        Change change;
        Undo undo;
    } changes[] = {
        {"content", [&] { writeFile(app / "Contents/bin/velmo", "Program"); },
         [&] { writeFile(app / "Contents/bin/velmo", "program"); }},
        {"mode", [&] { fs::permissions(app / "Contents/bin/velmo", fs::perms::owner_exec, fs::perm_options::add); },
         [&] { fs::permissions(app / "Contents/bin/velmo", fs::perms::owner_exec, fs::perm_options::remove); }},
        {"a new empty folder", [&] { fs::create_directory(app / "Contents/extra"); },
         [&] { fs::remove(app / "Contents/extra"); }},
        {"a link's target", [&] { fs::remove(app / "Contents/current"); fs::create_directory_symlink("./bin", app / "Contents/current"); },
         [&] { fs::remove(app / "Contents/current"); fs::create_directory_symlink("bin", app / "Contents/current"); }},
        {"a file renamed", [&] { fs::rename(app / "Contents/Info.plist", app / "Contents/Info.plisT"); },
         [&] { fs::rename(app / "Contents/Info.plisT", app / "Contents/Info.plist"); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        const auto changed = bundleDigest(app);
        // Without this check a digest that failed would pass as a different one, as nullopt is
        // unequal to the original.
        EXPECT_TRUE(changed);
        EXPECT_NE(changed, original);
        c.undo();
        EXPECT_EQ(bundleDigest(app), original);
    }

    // The link lies in `Contents`, so `../..` goes up to `Velmo.app` and then to `root`, outside
    // the bundle. `bin/../../..` enters `bin`, then climbs to `Contents`, `Velmo.app` and `root`,
    // which a check of the first part alone would miss.
    for (const std::string target : {"../..", "/", "bin/../../.."}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, app / "Contents/out");
        EXPECT_EQ(bundleDigest(app), std::nullopt);
        fs::remove(app / "Contents/out");
    }
    // `up` leads to `Velmo.app`. Read as text, `up/..` would be `Contents` and seem to stay
    // inside; followed on disk it goes to `Velmo.app` and from there up to `root`. The links on
    // the way have to be resolved to see it.
    fs::create_directory_symlink("..", app / "Contents/up");
    fs::create_symlink("up/..", app / "Contents/through");  // leaves through the other link
    EXPECT_EQ(bundleDigest(app), std::nullopt);
    fs::remove(app / "Contents/through");
    fs::remove(app / "Contents/up");

    fs::create_directory_symlink(app, root / "Link.app");
    EXPECT_EQ(bundleDigest(root / "Link.app"), std::nullopt);
    EXPECT_EQ(bundleDigest(root / "Missing.app"), std::nullopt);
}

// The monitor on a virtual clock, against a real installed bundle and receipt.
class RelaunchMonitorTest : public UpdateInstallTest {
protected:
    struct Run {
        int status = -1;
        std::vector<std::pair<std::chrono::nanoseconds, fs::path>> opened;
        std::chrono::nanoseconds end{};
    };
    // Runs the monitor for 1.4.0; `at` is called before each wait with the virtual time.
    Run run(fs::path monitored, const std::function<void(std::chrono::nanoseconds)>& at = {}) {
        Run result;
        std::chrono::nanoseconds now = std::chrono::hours(5);  // the clock does not start at zero
        const auto start = now;
        RelaunchMonitor monitor({monitored, receipt()},
                                {[&] { return now; },
                                 [&](std::chrono::nanoseconds pause) {
                                     // Called after a pass and before the pause, so a change made
                                     // here is first seen by the next pass. The pause merely moves
                                     // `now` on, which is why a run of 1800 s takes no real
                                     // waiting.
                                     if (at) at(now - start);
                                     now += pause;
                                 }},
                                [&](const fs::path& program) {
                                    result.opened.emplace_back(now - start, program);
                                    return true;
                                });
        result.status = monitor.run("1.4.0");
        result.end = now - start;
        return result;
    }
    void installNew() {
        buildPackage();
        ASSERT_EQ(install([] { return true; }), Result::installed);
    }
};

TEST_F(RelaunchMonitorTest, OpensTheNewVersionOneSecondAfterEveryCheckPasses) {
    installNew();
    auto run1 = run(bundle());
    EXPECT_EQ(run1.status, 0);
    ASSERT_EQ(run1.opened.size(), 1u);
    EXPECT_EQ(run1.opened[0].first, std::chrono::seconds(1));
    EXPECT_EQ(run1.opened[0].second, bundle() / "Contents/bin/velmo");

    // The receipt arrives just after the pass at 10 s: the pass at 11 s sees it, and 1 s later the
    // program is opened.
    const std::string text = readText(receipt());
    fs::remove(receipt());
    auto run2 = run(bundle(), [&](std::chrono::nanoseconds t) {
        if (t == std::chrono::seconds(10)) writeFile(receipt(), text);
    });
    EXPECT_EQ(run2.status, 0);
    ASSERT_EQ(run2.opened.size(), 1u);
    EXPECT_EQ(run2.opened[0].first, std::chrono::seconds(12));
}

TEST_F(RelaunchMonitorTest, NeverOpensWhatIsNotTheInstalledVersionAndGivesUpAt1800Seconds) {
    installNew();
    const std::string text = readText(receipt());
    // `isInstalled` makes a single pass and needs neither clock nor opener, so both stay empty.
    const auto monitor = [&] { return RelaunchMonitor({bundle(), receipt()}, {}, {}); };
    // The first row has the right digest but the version 1.3.0, the second the right receipt but a
    // bundle that no longer matches its digest, so both halves are seen to matter.
    const struct {
        const char* name;
        std::function<void()> change;
        bool wholeRun = false;  // one pass says enough for the others
    } cases[] = {
        {"an old receipt",
         [&] { writeFile(receipt(), UpdateReceipt::encode("1.3.0", UpdateReceipt::field(text, "bundle-digest"))); },
         true},
        {"a changed file", [&] { writeFile(bundle() / "Contents/MacOS/Velmo", "changed"); }, true},
        {"the bundle elsewhere", [&] { fs::rename(bundle(), applications() / "Elsewhere.app"); }, true},
        {"another identifier",
         [&] { writeFile(bundle() / "Contents/Info.plist", UpdatePackageFactory::infoPlist("com.quintel.Other", "1.4.0")); }},
        {"another version in Info.plist",
         [&] { writeFile(bundle() / "Contents/Info.plist", UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.4.1")); }},
        {"no receipt", [&] { fs::remove(receipt()); }},
        {"a receipt without digest", [&] { writeFile(receipt(), "package-id: com.quintel.Velmo.direct.pkg\nversion: 1.4.0\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle must go before the new install: with 1.4.0 still in place the installer would
        // answer `notNewer`. That install also writes a fresh receipt over the one the last case
        // changed.
        fs::remove_all(applications());
        installNew();
        ASSERT_TRUE(monitor().isInstalled("1.4.0"));
        c.change();
        EXPECT_FALSE(monitor().isInstalled("1.4.0"));
        if (!c.wholeRun) continue;
        const auto result = run(bundle());
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.opened.empty());
        EXPECT_EQ(result.end, std::chrono::seconds(1800));
    }
}

TEST(UpdateRelaunchCoordinatorMonitorTest, TheMonitorGetsTheVersionAsItsOneArgument) {
    TempDir home;
    const auto locations = velmo::platform::Locations::fromMap({{"HOME", home.path().string()}});
    auto launcher = std::make_shared<velmo::platform::sim::SimProcessLauncher>();
    const velmo::UpdateRelaunchCoordinator coordinator(locations, launcher, "/opt/velmo/velmo-update-monitor");
    // A shell would split this at the spaces, expand `*` and run the two commands in it. It has to
    // arrive unchanged as one argument.
    const std::string version = "1.4.0 $(touch x); `id` 'a' \"b\" *";

    // The simulated launcher has no result set for this program yet, so the start fails. It is
    // still recorded, which is why there are two requests below and the second one is looked at.
    EXPECT_EQ(coordinator.startMonitor(version), std::error_code(ENOENT, std::generic_category()));
    velmo::platform::DetachedResult running;
    running.outcome = velmo::platform::DetachedResult::Outcome::running;
    launcher->setDetachedResult("/opt/velmo/velmo-update-monitor", running);
    EXPECT_FALSE(coordinator.startMonitor(version));
    const auto requests = launcher->detachedRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].executable, "/opt/velmo/velmo-update-monitor");
    EXPECT_EQ(requests[1].arguments, std::vector<std::string>{version});

    // Made without a launcher or a program, the coordinator has nothing to start and says so with
    // ENOSYS.
    EXPECT_EQ(velmo::UpdateRelaunchCoordinator(locations).startMonitor(version),
              std::error_code(ENOSYS, std::generic_category()));
}

}  // namespace
