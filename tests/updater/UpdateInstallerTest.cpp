#include <fcntl.h>
#include <gtest/gtest.h>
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

namespace fs = std::filesystem;
using velmo::test::namesIn;
using velmo::bundleDigest;
using velmo::RelaunchMonitor;
using velmo::UpdateInstaller;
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
    static void SetUpTestSuite() { factory = new UpdatePackageFactory(); }
    static void TearDownTestSuite() {
        delete factory;
        factory = nullptr;
    }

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
        writeFile(bundle() / "Contents/share/velmo/old-only", "old");
    }
    bool install(const UpdateInstaller::EndRunning& endRunning) const {
        return UpdateInstaller(factory->trust(), {applications(), receipt()}).install(package(), "1.4.0", endRunning);
    }

    static UpdatePackageFactory* factory;
    TempDir home;
};

UpdatePackageFactory* UpdateInstallTest::factory = nullptr;

TEST_F(UpdateInstallTest, TheVerifiedBundleIsSwappedInAndItsReceiptWrittenOnceTheOldInstanceEnded) {
    for (const bool withOld : {false, true}) {
        SCOPED_TRACE(withOld ? "a bundle in place" : "no bundle in place");
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        if (withOld) installOld();
        buildPackage();
        int ended = 0;
        EXPECT_TRUE(install([&] {
            // The new bundle is in place, the receipt not yet written.
            EXPECT_EQ(readText(bundle() / "Contents/Info.plist"),
                      UpdatePackageFactory::infoPlist("com.quintel.Velmo", "1.4.0"));
            EXPECT_FALSE(fs::exists(receipt()));
            return ++ended == 1;
        }));
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(fs::exists(bundle() / "Contents/share/velmo/old-only"));
        EXPECT_EQ(namesIn(applications()), std::set<std::string>{"Velmo.app"});
        const std::string text = readText(receipt());
        EXPECT_EQ(UpdateReceipt::field(text, "package-id"), "com.quintel.Velmo.direct.pkg");
        EXPECT_EQ(UpdateReceipt::field(text, "version"), "1.4.0");
        EXPECT_EQ(UpdateReceipt::field(text, "bundle-digest"), bundleDigest(bundle()).value_or("none"));
        EXPECT_EQ(velmo::testkit::modeOf(receipt()), 0600u);
        EXPECT_TRUE(fs::exists(package()));
    }
}

// Every failure leaves what was installed as it was, and no staging folder.
TEST_F(UpdateInstallTest, AFailedInstallChangesNothingInstalled) {
    TempDir elsewhere;
    writeFile(elsewhere / "Contents/Info.plist", "elsewhere");
    const struct {
        const char* name;
        bool withOld;
        bool linkInPlace;
        bool damaged;
        bool oldEnds;
    } cases[] = {
        {"a link in the bundle's place", false, true, false, true},
        {"a tampered package", true, false, true, true},
        {"the old instance does not end", true, false, false, false},
        {"nothing in place and the old instance does not end", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(applications());
        fs::remove_all(receipt().parent_path());
        fs::create_directories(applications());
        if (c.withOld) installOld();
        if (c.linkInPlace) fs::create_directory_symlink(elsewhere.path(), bundle());
        buildPackage();
        if (c.damaged) {
            std::string bytes = readText(package());
            bytes[bytes.size() / 2] ^= 0x01;
            writeFile(package(), bytes);
        }
        const auto before = c.withOld ? bundleDigest(bundle()) : std::nullopt;
        int ended = 0;
        EXPECT_FALSE(install([&] { return ++ended, c.oldEnds; }));
        EXPECT_EQ(ended, c.oldEnds ? 0 : 1);
        if (c.withOld) {
            EXPECT_EQ(bundleDigest(bundle()), before);
            EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
        } else if (c.linkInPlace) {
            EXPECT_EQ(fs::read_symlink(bundle()), elsewhere.path());
            EXPECT_EQ(namesIn(elsewhere.path()), std::set<std::string>{"Contents"});
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(bundle())));
        }
        const std::set<std::string> left = c.withOld || c.linkInPlace ? std::set<std::string>{"Velmo.app"}
                                                                      : std::set<std::string>{};
        EXPECT_EQ(namesIn(applications()), left);
        EXPECT_FALSE(fs::exists(receipt()));
    }
}

// The package carries a program whose bytes a rewriter swaps in place for unsigned ones of the same
// length while the package is checked.
class ChangingPackageTest : public UpdateInstallTest {
protected:
    static constexpr std::string_view kSigned = "#!/bin/sh\necho signed---program\n";
    static constexpr std::string_view kUnsigned = "#!/bin/sh\necho UNSIGNED-program\n";
    static_assert(kSigned.size() == kUnsigned.size());

    void SetUp() override {
        auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
        entries.push_back({.name = kApp + "Contents/bin/velmo", .data = std::string(kSigned), .mode = 0755});
        buildPackage(entries);
        signedBytes = readText(package());
        programAt = signedBytes.find(kSigned);
        ASSERT_NE(programAt, std::string::npos);
        ASSERT_EQ(signedBytes.find(kSigned, programAt + 1), std::string::npos);
    }

    // Writes the unsigned program over the signed one in the package file, as another process would.
    void rewrite() const {
        const velmo::support::UniqueFd fd(::open(package().c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), kUnsigned.data(), kUnsigned.size(), static_cast<off_t>(programAt)),
                  static_cast<ssize_t>(kUnsigned.size()));
    }
    void truncateToHalf() const {
        ASSERT_EQ(::truncate(package().c_str(), static_cast<off_t>(signedBytes.size() / 2)), 0);
    }
    void restore() const { writeFile(package(), signedBytes); }

    // Nothing unsigned anywhere below the applications folder, and no staging folder left.
    void expectNoUnsignedByteInstalled() const {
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
        UpdateInstaller installer(factory->trust(), {applications(), receipt()});
        installer.setVerificationHook([&](Phase phase) {
            if (phase != c.phase) return;
            if (c.truncate)
                truncateToHalf();
            else
                rewrite();
        });
        int ended = 0;
        EXPECT_FALSE(installer.install(package(), "1.4.0", [&] { return ++ended, true; }));
        EXPECT_EQ(ended, 0);
        expectNoUnsignedByteInstalled();
        EXPECT_EQ(readText(bundle() / "Contents/share/velmo/old-only"), "old");
        EXPECT_FALSE(fs::exists(receipt()));
    }
}

// A real second thread rewrites the package while each round checks and installs it.
TEST_F(ChangingPackageTest, AConcurrentRewriterNeverGetsAnUnsignedByteInstalled) {
    std::binary_semaphore start{0}, rewritten{0};
    std::atomic<bool> stop{false};
    std::thread rewriter([&] {
        while (true) {
            start.acquire();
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
        UpdateInstaller installer(factory->trust(), {applications(), receipt()});
        bool started = false;
        installer.setVerificationHook([&](velmo::UpdatePackageVerifier::Phase phase) {
            if (phase != velmo::UpdatePackageVerifier::Phase::read) return;
            started = true;
            start.release();  // the rewrite runs alongside the rest of the check
        });
        if (installer.install(package(), "1.4.0", [] { return true; })) {
            ++installed;
            EXPECT_EQ(readText(bundle() / "Contents/bin/velmo"), kSigned);
        }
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
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the installer waits for a writer";
        // Lets the reader go: a writer that opens and closes at once.
        const velmo::support::UniqueFd writer(::open(package().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(namesIn(applications()).empty());
}

TEST(UpdatePackageNameTest, TheVersionComesFromTheStrictName) {
    EXPECT_EQ(UpdateInstaller::versionFromPackageName("Velmo-v1.4.0-direct.pkg"), "1.4.0");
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
        EXPECT_TRUE(changed);
        EXPECT_NE(changed, original);
        c.undo();
        EXPECT_EQ(bundleDigest(app), original);
    }

    for (const std::string target : {"../..", "/", "bin/../../.."}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, app / "Contents/out");
        EXPECT_EQ(bundleDigest(app), std::nullopt);
        fs::remove(app / "Contents/out");
    }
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
        ASSERT_TRUE(install([] { return true; }));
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
    const auto monitor = [&] { return RelaunchMonitor({bundle(), receipt()}, {}, {}); };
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
    const std::string version = "1.4.0 $(touch x); `id` 'a' \"b\" *";

    EXPECT_EQ(coordinator.startMonitor(version), std::error_code(ENOENT, std::generic_category()));
    velmo::platform::DetachedResult running;
    running.outcome = velmo::platform::DetachedResult::Outcome::running;
    launcher->setDetachedResult("/opt/velmo/velmo-update-monitor", running);
    EXPECT_FALSE(coordinator.startMonitor(version));
    const auto requests = launcher->detachedRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].executable, "/opt/velmo/velmo-update-monitor");
    EXPECT_EQ(requests[1].arguments, std::vector<std::string>{version});

    EXPECT_EQ(velmo::UpdateRelaunchCoordinator(locations).startMonitor(version),
              std::error_code(ENOSYS, std::generic_category()));
}

}  // namespace
