/*
 * Drives the update path of an AppRuntime, from a manual or launch-time check through the download
 * to the installer hand-off, and checks the dialog, the result line, the stored date, the marker
 * and the started monitor. Most tests script the release client, whose callbacks run on worker
 * threads; the last one puts the real client against a local HTTPS server. Results return through
 * the simulated main loop, so a test starts an operation, waits until the total of delivered
 * results reaches a number, and then looks at the state. Checks and installs share that total.
 * Callbacks have to be in place before the operation that uses them starts.
 */
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "platform/HttpClient.h"
#include "platform/linux/LinuxHttpClient.h"
#include "platform/sim/SimHost.h"
#include "testkit/HttpsTestServer.h"
#include "testkit/TempDir.h"
#include "updater/GitHubUpdateService.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdateCancellation.h"
#include "updater/UpdateCheckError.h"
#include "updater/UpdateRetryWait.h"
#include "updater/UpdatePackageFactory.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// A release client that answers as the test scripts it, from the worker threads.
class ScriptedUpdateService : public UpdateChecking {
public:
    // Called on a worker without the mutex, so a test replaces it while no check is running. The
    // default answers that nothing newer exists.
    std::function<UpdateCheckResult(const std::string&)> onCheck = [](const std::string&) {
        return UpdateCheckResult::current();
    };
    // Has no default: calling it empty throws std::bad_function_call, so a test whose install gets
    // as far as prepare() sets it first.
    std::function<std::filesystem::path(const AvailableUpdate&, const UpdateChecking::UpdateProgress&)> onPrepare;

    UpdateCheckResult check(const std::string& currentVersion, const UpdateCancellation&) override {
        {
            // The lock covers the record but not the callback. Some tests block inside onCheck
            // while the main thread polls checkedVersions(), which needs the same mutex; holding
            // it across the callback would deadlock them. Recording first also makes a call
            // visible while it is still blocked.
            std::lock_guard lock(mutex_);
            checkedVersions_.push_back(currentVersion);
        }
        return onCheck(currentVersion);
    }
    std::filesystem::path prepare(const AvailableUpdate& update, const UpdateChecking::UpdateProgress& progress,
                                  const UpdateCancellation&) override {
        {
            // Counted before the callback runs, so a prepare that throws is counted too.
            std::lock_guard lock(mutex_);
            ++prepareCalls_;
        }
        return onPrepare(update, progress);
    }
    // Hands out a copy made under the lock, so the caller can look through it while a worker adds
    // another version.
    std::vector<std::string> checkedVersions() const {
        std::lock_guard lock(mutex_);
        return checkedVersions_;
    }
    int prepareCalls() const {
        std::lock_guard lock(mutex_);
        return prepareCalls_;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> checkedVersions_;
    int prepareCalls_ = 0;
};

// The offer of the scripted tests. They compare whole phases with makeAvailable(update200()), so
// the client's answer and the expectation both come from here. The size 3 is the length of the
// "pkg" text that offerUpdate() writes.
AvailableUpdate update200() {
    AvailableUpdate update;
    update.version = "2.0.0";
    update.packageSize = 3;
    return update;
}

// A runtime on the simulated host with a scripted release client; the monitor starts.
struct UpdateRig {
    // The order of the members matters: the host is built on this directory, and destruction runs
    // backwards, so the runtime goes first, then the service, the host and at last the directory.
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<ScriptedUpdateService> service = std::make_shared<ScriptedUpdateService>();
    std::shared_ptr<AppRuntime> runtime;
    // Lies beside the program path set in the constructor; the install tests expect the runtime to
    // launch exactly this file.
    const std::filesystem::path monitor = "/opt/velmo/bin/velmo-update-monitor";
    // The package cache below the temporary home. offerUpdate() writes here, and the HTTPS test
    // expects the real client to leave its package here.
    const std::filesystem::path updates = home / ".cache/com.quintel.Velmo/Updates";

    // The release client is the scripted one unless `client` makes another for the rig.
    explicit UpdateRig(const std::function<std::shared_ptr<UpdateChecking>(UpdateRig&)>& client = {}) {
        sim.appInfo->setInfo("CFBundleShortVersionString", "1.4.0");
        sim.appInfo->setProgramPath("/opt/velmo/bin/velmo");
        // A monitor that starts is the rig's normal case, so a hand-off succeeds unless a test
        // sets another result for this path.
        platform::DetachedResult running;
        running.outcome = platform::DetachedResult::Outcome::running;
        sim.processes->setDetachedResult(monitor.string(), running);
        // Runs in the constructor's body, when all members exist, so a client factory may already
        // use the rig's home. With such a factory the scripted service is still made but stays
        // unused.
        runtime = AppRuntime::make(sim.host(), nullptr, std::nullopt,
                                   client ? client(*this) : std::shared_ptr<UpdateChecking>(service));
    }
    std::shared_ptr<platform::Defaults> defaults() { return sim.defaults->standard(); }
    AppSettings& settings() { return *runtime->settings(); }
    UpdatePresentationModel& dialog() { return *runtime->updatePresentation(); }
    // Runs the main loop until that many results of the client came back.
    void awaitResults(std::size_t count) {
        // The count is the total since the runtime was made, not a number of further results:
        // after checkAndFind() has waited for 1, the install that follows is awaited with 2.
        ASSERT_TRUE(sim.mainLoop->runUntil([&] { return runtime->deliveredUpdateResults() >= count; }));
        // Runs what is still queued once the count is reached, so that the assertions see the
        // settled state.
        sim.mainLoop->runUntilIdle();
    }
    // The client offers 2.0.0 and prepares the cached package under the given file name.
    void offerUpdate(std::string fileName = "Velmo-v2.0.0-direct.pkg") {
        service->onCheck = [](const std::string&) { return UpdateCheckResult::available(update200()); };
        // The file name is captured by value because this runs later on a worker, when
        // offerUpdate() has long returned. The package is really written, since the hand-off tests
        // check whether it is kept or removed.
        service->onPrepare = [this, fileName](const AvailableUpdate&, const UpdateChecking::UpdateProgress& progress) {
            progress(0.5);
            progress(1.0);
            testkit::writeFile(updates / fileName, "pkg");
            return updates / fileName;
        };
    }
    // A manual check that found 2.0.0.
    void checkAndFind() {
        // Sets both callbacks, so a test with its own onPrepare assigns it after this call.
        // Waiting for 1 below makes this the rig's first operation.
        offerUpdate();
        runtime->checkForUpdates();
        awaitResults(1);
        ASSERT_EQ(dialog().phase.get().kind, UpdateDialogPhase::available);
    }
    bool markerExists() const {
        return std::filesystem::exists(runtime->updateRelaunchCoordinator()->markerURL());
    }
};

// The fixture is itself a rig, so tests use its members by name. Each test gets a new one and
// counts its results from zero.
struct UpdateFlowTest : ::testing::Test, UpdateRig {};

TEST_F(UpdateFlowTest, ManualCheckShowsCheckingThenCurrentOnTheResultLine) {
    // Leftovers of an earlier operation; the check has to replace the text and clear the failure
    // flag.
    settings().operationMessage = "older";
    settings().operationFailed = true;
    runtime->checkForUpdates();
    // Read before the main loop runs: the busy flags and the dialog are set within the call, not
    // when a worker gets going.
    EXPECT_TRUE(runtime->isCheckingForUpdates());
    EXPECT_TRUE(settings().isUpdating.get());
    EXPECT_TRUE(dialog().isPresented.get());
    EXPECT_EQ(dialog().phase.get().kind, UpdateDialogPhase::checking);
    awaitResults(1);
    EXPECT_EQ(service->checkedVersions(), std::vector<std::string>{"1.4.0"});
    // With nothing newer the dialog closes by itself and the answer moves to the result line.
    EXPECT_FALSE(dialog().isPresented.get());
    EXPECT_EQ(settings().operationMessage.get(), "Velmo v1.4.0 udah paling baru.");
    EXPECT_FALSE(settings().operationFailed.get());
    EXPECT_FALSE(runtime->isCheckingForUpdates());
    EXPECT_FALSE(settings().isUpdating.get());
}

TEST_F(UpdateFlowTest, ManualCheckWithoutAVersionAsksAsZero) {
    // Removed after the runtime was made and still effective, so the version is read when a check
    // starts and not kept from creation.
    sim.appInfo->setInfo("CFBundleShortVersionString", std::nullopt);
    checkAndFind();
    EXPECT_EQ(service->checkedVersions(), std::vector<std::string>{"0.0.0"});
    EXPECT_EQ(dialog().phase.get(), UpdateDialogPhase::makeAvailable(update200()));
    EXPECT_TRUE(dialog().isPresented.get());
}

TEST_F(UpdateFlowTest, EachErrorOfACheckShowsItsText) {
    // Each case throws its own error. The five UpdateCheckError codes have a text each, the HTTP
    // error gets the connection text, and the last two, a cancelled wait and a system error, share
    // the general one.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { throw UpdateCheckError(UpdateCheckError::invalidResponse); },
         "Server update ngasih jawaban yang nggak valid."},
        {[] { throw UpdateCheckError(UpdateCheckError::invalidRelease); },
         "Info versi terbaru belum bisa diverifikasi."},
        {[] { throw UpdateCheckError(UpdateCheckError::invalidDownload); },
         "Paket update belum bisa didownload dengan aman."},
        {[] { throw UpdateCheckError(UpdateCheckError::invalidChecksum); },
         "Paket update rusak atau checksum-nya nggak cocok."},
        {[] { throw UpdateCheckError(UpdateCheckError::invalidPackage); },
         "Identitas paket update bukan Velmo resmi."},
        {[] { throw platform::HttpError(platform::HttpErrorKind::timedOut, "slow"); },
         "Belum bisa nyambung ke server update. Cek internet lalu coba lagi."},
        {[] { throw UpdateWaitCancelled(); }, "Update belum bisa dicek dengan aman. Coba lagi nanti, ya."},
        {[] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); },
         "Update belum bisa dicek dengan aman. Coba lagi nanti, ya."},
    };
    // All cases use the same runtime, so the awaited total grows by one each time: the third case
    // waits for 3. This also shows that a failed check leaves the next one free to start.
    std::size_t delivered = 0;
    for (const auto& [fail, text] : cases) {
        // The return is never reached because every fail() throws.
        service->onCheck = [fail](const std::string&) -> UpdateCheckResult {
            fail();
            return UpdateCheckResult::current();
        };
        runtime->checkForUpdates();
        awaitResults(++delivered);
        EXPECT_EQ(dialog().phase.get(), UpdateDialogPhase::makeFailed(text));
        EXPECT_TRUE(dialog().isPresented.get());
        EXPECT_FALSE(runtime->isCheckingForUpdates());
        // A manual check reports its failure in the dialog alone; the result line stays empty.
        EXPECT_FALSE(settings().operationMessage.get());
    }
}

TEST_F(UpdateFlowTest, ACheckOrInstallWhileBusyAndAnInstallOutsideAvailableDoNothing) {
    runtime->installAvailableUpdate();  // phase checking, hidden
    EXPECT_FALSE(dialog().isPresented.get());
    runtime->checkForUpdates();
    // This check and the install after it arrive while the first check is out. The single recorded
    // version below shows that the second check was dropped, not queued.
    runtime->checkForUpdates();
    runtime->installAvailableUpdate();
    EXPECT_EQ(dialog().phase.get().kind, UpdateDialogPhase::checking);
    awaitResults(1);
    EXPECT_EQ(service->checkedVersions().size(), 1u);

    // Sets the phase on the model directly, so the failed and downloading phases are tried with no
    // operation running: here the phase itself stops the install, not the busy state.
    dialog().showFailure("Gagal.");
    runtime->installAvailableUpdate();
    dialog().showDownloading("2.0.0", 0.3);
    runtime->installAvailableUpdate();
    EXPECT_EQ(service->prepareCalls(), 0);
    EXPECT_FALSE(runtime->isCheckingForUpdates());
}

TEST_F(UpdateFlowTest, InstallDownloadsOpensTheInstallerArmsTheRelaunchAndClosesTheDialog) {
    checkAndFind();
    // Planted between the check and the install, to show that a successful hand-off clears the
    // result line and its failure flag.
    settings().operationMessage = "earlier";
    settings().operationFailed = true;
    std::vector<int> percents;
    const auto connection = dialog().phase.changed.connect([&](const UpdateDialogPhase& phase) {
        if (phase.kind == UpdateDialogPhase::downloading) percents.push_back(phase.percent);
    });
    runtime->installAvailableUpdate();
    EXPECT_TRUE(dialog().isBusy());
    runtime->checkForUpdates();  // busy: ignored
    // Two results in all, the check in checkAndFind() and the install; the ignored check adds
    // none.
    awaitResults(2);
    // The 0 comes from entering the download phase, before the client reports anything; its 0.5
    // and 1.0 then become 50 and 100.
    EXPECT_EQ(percents, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(sim.packageOpener->opened(), std::vector<std::filesystem::path>{updates / "Velmo-v2.0.0-direct.pkg"});
    EXPECT_EQ(runtime->updateRelaunchCoordinator()->pendingVersion(), "2.0.0");
    const auto monitors = sim.processes->detachedRequests();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].executable, monitor.string());
    EXPECT_EQ(monitors[0].arguments, std::vector<std::string>{"2.0.0"});
    EXPECT_FALSE(dialog().isPresented.get());
    EXPECT_FALSE(settings().operationMessage.get());
    EXPECT_FALSE(settings().operationFailed.get());
    EXPECT_FALSE(runtime->isCheckingForUpdates());
    EXPECT_FALSE(settings().isUpdating.get());
}

TEST_F(UpdateFlowTest, ProgressThatArrivesAfterTheInstallEndedIsDropped) {
    checkAndFind();
    // Takes the callback out of prepare(), so that it can be called after the install has ended.
    // The worker writes it before it throws, and the test reads it after that result was
    // delivered.
    UpdateChecking::UpdateProgress kept;
    service->onPrepare = [&](const AvailableUpdate&, const UpdateChecking::UpdateProgress& progress) -> std::filesystem::path {
        kept = progress;
        throw UpdateCheckError(UpdateCheckError::invalidChecksum);
    };
    runtime->installAvailableUpdate();
    awaitResults(2);
    EXPECT_EQ(dialog().phase.get(), UpdateDialogPhase::makeFailed("Paket update rusak atau checksum-nya nggak cocok."));
    ASSERT_TRUE(kept);
    kept(0.7);  // a late report from the download's thread
    // Gives a report that was forwarded to the main loop its chance to reach the dialog; without
    // this run the check below would prove nothing.
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(dialog().phase.get().kind, UpdateDialogPhase::failed);
    EXPECT_FALSE(runtime->isCheckingForUpdates());
}

TEST_F(UpdateFlowTest, EachHandOffFailureShowsItsTextAndLeavesCacheAndMarkerAsItShould) {
    const std::string notOpened = "Installer belum bisa dibuka. Klik Update buat coba lagi.";
    // The flags tell how far the hand-off got: whether the opener was asked, and whether the
    // cached package and the marker are still there afterwards. A refusing installer leaves
    // neither. When just the monitor fails, the installer is already open, so both stay and the
    // text asks for a manual start.
    struct Case {
        std::string name;
        std::function<void(UpdateRig&)> arrange;
        std::string text;
        bool opened;
        bool packageKept;
        bool markerKept;
    };
    const std::vector<Case> cases = {
        {"another version's file", [](UpdateRig& t) { t.offerUpdate("Velmo-v1.9.0-direct.pkg"); }, notOpened,
         false, false, false},
        {"marker not writable",
         [](UpdateRig& t) {
             // A plain file where the marker's directory belongs makes creating the marker fail
             // whatever the permissions, even for root.
             testkit::writeFile(t.runtime->updateRelaunchCoordinator()->markerURL().parent_path(), "a file");
         },
         "Persiapan buka ulang Velmo gagal. Coba lagi, ya.", false, false, false},
        {"installer refuses", [](UpdateRig& t) { t.sim.packageOpener->setAnswer(false); }, notOpened, true,
         false, false},
        {"monitor does not start",
         [](UpdateRig& t) { t.sim.processes->setDetachedResult(t.monitor.string(), {}); },
         "Installer udah terbuka. Kalau Velmo nggak muncul lagi, buka manual setelah selesai.", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case, because markers, cached packages and the opener's list would
        // otherwise carry over into the next one.
        UpdateRig fresh;
        fresh.checkAndFind();
        // Comes after checkAndFind(), which sets onPrepare itself and would undo the file name of
        // the first case.
        c.arrange(fresh);
        fresh.runtime->installAvailableUpdate();
        fresh.awaitResults(2);
        EXPECT_EQ(fresh.dialog().phase.get(), UpdateDialogPhase::makeFailed(c.text));
        EXPECT_TRUE(fresh.dialog().isPresented.get());
        EXPECT_EQ(fresh.sim.packageOpener->opened().size(), c.opened ? 1u : 0u);
        // Looks for both names, since the first case caches its package as 1.9.0 and the others as
        // 2.0.0.
        EXPECT_EQ(std::filesystem::exists(fresh.updates / "Velmo-v2.0.0-direct.pkg") ||
                      std::filesystem::exists(fresh.updates / "Velmo-v1.9.0-direct.pkg"),
                  c.packageKept);
        EXPECT_EQ(fresh.markerExists(), c.markerKept);
        EXPECT_FALSE(fresh.runtime->isCheckingForUpdates());
    }
}

TEST_F(UpdateFlowTest, AutomaticCheckRunsOncePerDayCountedFromTheStoredDate) {
    // Taken from the fixture's host but compared with dates stored by the rigs below, which works
    // because every simulated host starts its clock at the same time.
    const auto now = sim.mainLoop->now();
    struct Case {
        std::string name;
        std::optional<platform::PropertyValue> stored;
        bool runs;
    };
    // The limit is 24 hours and includes its end: 86399 s is too early, 86400 s is due. A date in
    // the future counts as not due, and a value that is no date counts as none stored.
    const std::vector<Case> cases = {
        {"never", std::nullopt, true},
        {"86399 s ago", platform::PropertyValue(now - 86399s), false},
        {"86400 s ago", platform::PropertyValue(now - 86400s), true},
        {"in the future", platform::PropertyValue(now + 3600s), false},
        {"not a date", platform::PropertyValue(std::string("yesterday")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        const auto defaults = rig.sim.defaults->standard();
        // Has to be stored before start(), which decides whether the check is due and replaces the
        // date.
        if (c.stored) defaults->set(AppRuntime::kLastAutomaticCheckKey, *c.stored);
        // The date is already replaced when the request goes out.
        std::optional<platform::Date> storedAtRequest;
        rig.service->onCheck = [&](const std::string&) {
            storedAtRequest = defaults->date(AppRuntime::kLastAutomaticCheckKey);
            return UpdateCheckResult::current();
        };
        rig.runtime->start();
        rig.sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
        if (c.runs) {
            rig.awaitResults(1);
            // Equal to the time of start() and not to that time plus kAutomaticCheckDelay: the
            // date is written when the check is planned, not when the request goes out.
            EXPECT_EQ(storedAtRequest, now);
            EXPECT_EQ(defaults->date(AppRuntime::kLastAutomaticCheckKey), now);
        } else {
            rig.sim.mainLoop->runUntilIdle();
            EXPECT_TRUE(rig.service->checkedVersions().empty());
            // Compares the raw value, so a skipped check must leave even the future date exactly
            // as it was.
            EXPECT_EQ(defaults->object(AppRuntime::kLastAutomaticCheckKey), c.stored);
        }
        // Silent either way.
        EXPECT_FALSE(rig.dialog().isPresented.get());
        EXPECT_FALSE(rig.settings().operationMessage.get());
        EXPECT_FALSE(rig.runtime->isCheckingForUpdates());
    }
}

TEST_F(UpdateFlowTest, TheLaunchCheckAsksOnlyAfterTheFirstFrameHadItsTimeAndNeverAfterAQuit) {
    service->onCheck = [](const std::string&) { return UpdateCheckResult::current(); };
    runtime->start();
    EXPECT_TRUE(defaults()->contains(AppRuntime::kLastAutomaticCheckKey));  // the day's check counts at once
    // Tries both sides of the deadline: one millisecond short of the delay nothing is asked, and
    // the last millisecond sends the check.
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(service->checkedVersions().empty());
    sim.mainLoop->advance(std::chrono::milliseconds(1));
    awaitResults(1);
    EXPECT_EQ(service->checkedVersions().size(), 1u);

    UpdateRig quitting;
    quitting.runtime->start();
    // The runtime stays alive after cleanup(), so it is cleanup() itself that has to cancel the
    // planned check, not the destructor.
    quitting.runtime->cleanup();
    quitting.sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    EXPECT_TRUE(quitting.service->checkedVersions().empty());
}

TEST_F(UpdateFlowTest, AutomaticCheckErrorsStaySilent) {
    service->onCheck = [](const std::string&) -> UpdateCheckResult {
        // In a manual check an HTTP error opens the dialog with the connection text; here neither
        // the dialog nor the result line may show it.
        throw platform::HttpError(platform::HttpErrorKind::notConnectedToInternet, "offline");
    };
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    awaitResults(1);
    EXPECT_FALSE(dialog().isPresented.get());
    EXPECT_FALSE(settings().operationMessage.get());
}

TEST_F(UpdateFlowTest, AutomaticCheckWithAutomaticUpdatesOffOnlyTellsOnTheResultLine) {
    offerUpdate();
    // The same find that opens the dialog after a manual check ends as a line of text here, and
    // the package is not fetched.
    settings().automaticUpdates = false;
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    awaitResults(1);
    EXPECT_EQ(settings().operationMessage.get(), "Velmo v2.0.0 udah tersedia. Buka Settings buat pasang.");
    EXPECT_FALSE(settings().operationFailed.get());
    EXPECT_FALSE(dialog().isPresented.get());
    EXPECT_EQ(service->prepareCalls(), 0);
}

TEST_F(UpdateFlowTest, AutomaticInstallFailureGoesToTheResultLineWithoutADialog) {
    offerUpdate();
    // Assigned after offerUpdate(), whose own onPrepare it replaces.
    service->onPrepare = [](const AvailableUpdate&, const UpdateChecking::UpdateProgress&) -> std::filesystem::path {
        throw UpdateCheckError(UpdateCheckError::invalidDownload);
    };
    settings().automaticUpdates = true;
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    awaitResults(1);
    // Delivering the check's result starts the install without a further call, so the runtime is
    // busy although one result is already in.
    EXPECT_TRUE(runtime->isCheckingForUpdates());
    awaitResults(2);
    // An automatic install has its own text for this; the one that invalidDownload gives in a
    // manual check is not used.
    EXPECT_EQ(settings().operationMessage.get(),
              "Update otomatis ditunda karena paketnya belum lolos pengecekan. Coba lagi dari Settings.");
    EXPECT_TRUE(settings().operationFailed.get());
    EXPECT_FALSE(dialog().isPresented.get());
    EXPECT_FALSE(runtime->isCheckingForUpdates());
}

TEST_F(UpdateFlowTest, AutomaticInstallHandsOffAndShowsAHandOffFailureInTheDialog) {
    offerUpdate();
    settings().automaticUpdates = true;
    // The package is prepared well and the failure comes at the installer. Unlike a failed
    // preparation, which stays on the result line, this one opens the dialog.
    sim.packageOpener->setAnswer(false);
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    // Waits for both results at once, as the install follows the check by itself.
    awaitResults(2);
    EXPECT_EQ(dialog().phase.get(),
              UpdateDialogPhase::makeFailed("Installer belum bisa dibuka. Klik Update buat coba lagi."));
    EXPECT_TRUE(dialog().isPresented.get());
    EXPECT_FALSE(markerExists());
    EXPECT_FALSE(runtime->isCheckingForUpdates());
}

TEST_F(UpdateFlowTest, AutomaticInstallIsSkippedWhileAManualOperationRuns) {
    offerUpdate();
    settings().automaticUpdates = true;
    std::mutex gate;
    // Holds back the worker that waits on this mutex below. It is locked and unlocked on the
    // test's own thread, as std::mutex requires.
    gate.lock();
    // Atomic because two workers can be in onCheck at once. exchange(false) yields true for the
    // first caller alone, so exactly one check is held.
    std::atomic<bool> holdFirst{true};
    service->onCheck = [&](const std::string&) {
        // The first check, the manual one, holds until the automatic one has answered.
        if (holdFirst.exchange(false)) {
            sim.mainLoop->post([] {});  // wakes the test's wait for this call
            std::lock_guard wait(gate);
        }
        return UpdateCheckResult::available(update200());
    };
    runtime->checkForUpdates();
    // The manual check must reach the client before the automatic one is started, because the gate
    // holds whichever call comes first.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return service->checkedVersions().size() == 1; }));
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    awaitResults(1);  // the automatic check found 2.0.0 while the manual one runs
    EXPECT_EQ(service->prepareCalls(), 0);
    // The dialog still belongs to the manual check; the automatic find neither changes it nor
    // starts an install.
    EXPECT_EQ(dialog().phase.get().kind, UpdateDialogPhase::checking);
    gate.unlock();
    // The second result is the manual check's. It offers the update in the dialog and leaves the
    // install to the user, even with automatic updates on.
    awaitResults(2);
    EXPECT_EQ(dialog().phase.get(), UpdateDialogPhase::makeAvailable(update200()));
    EXPECT_EQ(service->prepareCalls(), 0);
    EXPECT_FALSE(runtime->isCheckingForUpdates());
}

TEST_F(UpdateFlowTest, MatchingMarkerSetsTheSuccessfulVersionAndSkipsTheAutomaticCheck) {
    // Written before start(), which reads it. The version matches the running 1.4.0 despite the
    // blanks and the "v", and successfulVersion keeps the text as it stood in the marker.
    testkit::writeFile(runtime->updateRelaunchCoordinator()->markerURL(), R"({"version":" v1.4.0 "})");
    runtime->start();
    sim.mainLoop->advance(AppRuntime::kAutomaticCheckDelay);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(dialog().successfulVersion.get(), " v1.4.0 ");
    // The marker is used up, so the next launch does not report the same success again.
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(service->checkedVersions().empty());
    // The skipped check does not count as the day's check: no date is stored, so a later launch
    // without a marker may still ask.
    EXPECT_FALSE(defaults()->contains(AppRuntime::kLastAutomaticCheckKey));
}

TEST_F(UpdateFlowTest, QuittingDuringACheckNeitherWaitsNorDelivers) {
    std::mutex gate;
    gate.lock();
    std::atomic<bool> answered{false};
    // Refers to locals of the test, which is why the test waits for answered before it returns.
    service->onCheck = [&](const std::string&) {
        std::lock_guard wait(gate);
        answered = true;
        return UpdateCheckResult::available(update200());
    };
    runtime->checkForUpdates();
    // Held separately, so that the dialog's state can still be read when the runtime is gone.
    const auto presentation = runtime->updatePresentation();
    std::weak_ptr<AppRuntime> weak = runtime;
    // Must return while the worker is still blocked: the gate opens only further down, so a
    // destructor that waited for the check would hang here.
    runtime.reset();
    // The worker holds no part of the runtime: it is gone while the check still runs.
    EXPECT_TRUE(weak.expired());
    gate.unlock();
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return answered.load() && sim.mainLoop->pendingCount() == 0; }));
    sim.mainLoop->runUntilIdle();
    // Still checking, although the worker found 2.0.0: the answer came after the runtime had ended
    // and was dropped.
    EXPECT_EQ(presentation->phase.get().kind, UpdateDialogPhase::checking);
}

// The real release client over the Linux HTTP client against the local HTTPS release server, which
// offers 2.0.0 with a package signed by the factory's release key.
struct UpdateOverHttpsTest : ::testing::Test {
    static constexpr const char* kLatest = "/repos/tovimerak/velmo-updates/releases/latest";
    // Ends in a slash because file names are appended to it, both for the served routes and for
    // the expected requests.
    static constexpr const char* kDownloads = "/tovimerak/velmo-updates/releases/download/v2.0.0/";
    static constexpr const char* kPackageName = "Velmo-v2.0.0-direct.pkg";

    UpdateOverHttpsTest() {
        // Proxy settings from the environment could lead the requests away from the local server.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    }

    // Called from the rig's constructor. The client gets the rig's home for its files, the
    // server's CA for the TLS check and resolve entries that lead the test host names to the local
    // server.
    std::shared_ptr<UpdateChecking> releaseClient(UpdateRig& rig) {
        platform::linux_impl::LinuxHttpClient::Options options;
        options.caFile = server.caFile();
        options.resolve = server.resolveEntries();
        const ReleaseHosts hosts{.apiHost = "api.release.test",
                                 .apiPort = server.port(),
                                 .siteHost = "release.test",
                                 .assetStorageHost = "objects.release-content.test",
                                 .userContentDomain = "release-content.test"};
        // Keeps the client's temporary files inside the rig's home, so they vanish with it.
        std::filesystem::create_directory(rig.home / "tmp");
        const auto locations = platform::Locations::fromMap(
            {{"HOME", rig.home.path().string()}, {"TMPDIR", (rig.home / "tmp").string()}});
        // The wait between retries does nothing, so a retry costs no test time. The factory's
        // trust makes the client accept packages signed with the factory's key.
        return std::make_shared<GitHubUpdateService>(
            std::make_shared<platform::linux_impl::LinuxHttpClient>(options), hosts,
            [](std::chrono::nanoseconds, const UpdateCancellation&) {}, locations, factory.trust());
    }
    // The release document and the three files of 2.0.0; the package is large enough for every percent.
    std::string serveRelease() {
        auto entries = test::UpdatePackageFactory::genuineEntries("2.0.0");
        entries.push_back(test::PackageEntry{.name = "Payload/Applications/Velmo.app/Contents/Resources/data",
                                             .zeros = 2000000});
        const std::filesystem::path package = factory.build(files / kPackageName, entries);
        // Read back from the built file, so the digest, the announced size and the returned bytes
        // all describe exactly what the server sends.
        const std::string bytes = testkit::readText(package);
        const std::string digest = Sha256Hasher::hex(bytes);
        // One line as sha256sum prints it: the digest, two blanks and the file name.
        testkit::writeFile(files / "checksum", digest + "  " + kPackageName + "\n");
        auto asset = [&](const std::string& name, std::int64_t size) {
            return nlohmann::json{{"name", name},
                                  {"browser_download_url", server.url("release.test", kDownloads + name)},
                                  {"size", size},
                                  {"content_type", "application/octet-stream"},
                                  {"digest", nullptr}};
        };
        nlohmann::json packageAsset = asset(kPackageName, static_cast<std::int64_t>(bytes.size()));
        // Only the package carries a digest in the release document; the other two assets keep
        // null. The "sha256:" prefix is gone again in the offer, whose packageDigest is the bare
        // hex text.
        packageAsset["digest"] = "sha256:" + digest;
        const nlohmann::json release = {
            {"tag_name", "v2.0.0"},
            {"name", "Velmo 2.0.0"},
            {"html_url", "https://release.test/tovimerak/velmo-updates/releases/tag/v2.0.0"},
            {"draft", false},
            {"prerelease", false},
            {"body", "Release notes"},
            {"assets", nlohmann::json::array({packageAsset, asset(std::string(kPackageName) + ".sha256", 97),
                                              asset("Velmo-v2.0.0-direct.requirement.txt", 118)})}};
        const std::string downloads = kDownloads;
        server.setScenario(
            {{"routes",
              {{kLatest, nlohmann::json::array({{{"status", 200}, {"body", release.dump()}}})},
               {downloads + kPackageName, nlohmann::json::array({{{"bodyFile", package.string()}}})},
               {downloads + kPackageName + ".sha256",
                nlohmann::json::array({{{"bodyFile", (files / "checksum").string()}}})},
               {downloads + "Velmo-v2.0.0-direct.requirement.txt",
                nlohmann::json::array({{{"body", test::UpdatePackageFactory::kRequirement}}})}}}});
        return bytes;
    }

    test::UpdatePackageFactory factory;
    // Declared before the server, so the files it sends from outlive it.
    testkit::TempDir files;
    testkit::HttpsTestServer server{{"api.release.test", "release.test"}};
};

TEST_F(UpdateOverHttpsTest, CheckDownloadVerifyAndHandOffASignedPackage) {
    const std::string bytes = serveRelease();
    // A local of the test, so its runtime and client are gone before the fixture's server is.
    UpdateRig rig([this](UpdateRig& r) { return releaseClient(r); });
    std::vector<int> percents;
    const auto connection = rig.dialog().phase.changed.connect([&](const UpdateDialogPhase& phase) {
        if (phase.kind == UpdateDialogPhase::downloading) percents.push_back(phase.percent);
    });

    rig.runtime->checkForUpdates();
    rig.awaitResults(1);
    // A copy, because the install below moves the dialog on to other phases.
    const UpdateDialogPhase offered = rig.dialog().phase.get();
    ASSERT_EQ(offered.kind, UpdateDialogPhase::available) << offered.message;
    ASSERT_TRUE(offered.update);
    EXPECT_EQ(offered.update->version, "2.0.0");
    EXPECT_EQ(offered.update->packageDigest, Sha256Hasher::hex(bytes));
    EXPECT_TRUE(rig.dialog().isPresented.get());

    rig.runtime->installAvailableUpdate();
    rig.awaitResults(2);
    // A failed install leaves the dialog open with its reason, so that text is printed if this
    // check fails.
    ASSERT_FALSE(rig.dialog().isPresented.get()) << rig.dialog().phase.get().message;
    EXPECT_FALSE(rig.runtime->isCheckingForUpdates());
    EXPECT_FALSE(rig.settings().isUpdating.get());

    // The dialog opens at 0 %; the client's reports then rise from its own first report through 99 to 100.
    ASSERT_GE(percents.size(), 10u);
    EXPECT_EQ(percents.front(), 0);
    // Starts at 2 because the client's first report may itself be 0 and repeat the dialog's
    // opening value; from there on each percent must be higher than the one before.
    for (std::size_t i = 2; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << "at " << i;
    EXPECT_EQ(percents[percents.size() - 2], 99);
    EXPECT_EQ(percents.back(), 100);

    // The installer got the verified cached package; the relaunch is armed and its monitor started.
    const std::filesystem::path cached = rig.updates / kPackageName;
    EXPECT_EQ(rig.sim.packageOpener->opened(), std::vector<std::filesystem::path>{cached});
    EXPECT_EQ(testkit::readText(cached), bytes);
    // The mask also keeps the set-id and sticky bits, so the mode must be exactly read and write
    // for the owner.
    EXPECT_EQ(testkit::modeOf(cached) & 07777, 0600u);
    EXPECT_TRUE(rig.markerExists());
    EXPECT_EQ(rig.runtime->updateRelaunchCoordinator()->pendingVersion(), "2.0.0");
    const auto monitors = rig.sim.processes->detachedRequests();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].executable, rig.monitor.string());
    EXPECT_EQ(monitors[0].arguments, std::vector<std::string>{"2.0.0"});

    // One request each: the release document, asked for as the running version, then the three files.
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
        paths.push_back(request.path);
        if (request.path == kLatest) {
            // The user agent carries the version from the rig's app info, not the one on offer.
            EXPECT_NE(std::find(request.headers.begin(), request.headers.end(),
                                std::pair<std::string, std::string>{"User-Agent", "Velmo/1.4.0"}),
                      request.headers.end());
        }
    }
    // Sorted because the order of the downloads is not part of the check. A repeated or additional
    // request still shows, as the whole list is compared.
    std::sort(paths.begin(), paths.end());
    const std::string downloads = kDownloads;
    EXPECT_EQ(paths, (std::vector<std::string>{kLatest, downloads + kPackageName, downloads + kPackageName + ".sha256",
                                               downloads + "Velmo-v2.0.0-direct.requirement.txt"}));
}

}  // namespace
