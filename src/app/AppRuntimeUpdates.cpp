/*
 * Runs the update flow in three steps: a check, the download of the package and the hand-over to
 * the installer. The release client's blocking calls go to detached threads, and each outcome
 * returns as a main loop callback, the only place where the thread's result touches the runtime.
 * isCheckingForUpdates_ admits one manual check, manual install or automatic install at a time;
 * the automatic check runs without it. A manual check leaves the update it found in the dialog's
 * phase, where installAvailableUpdate picks it up. Both kinds of install end in openInstaller.
 */
#include "app/AppRuntime.h"

#include "platform/HttpClient.h"
#include "platform/PackageOpener.h"
#include "updater/UpdateCacheCleaner.h"
#include "updater/UpdateCheckError.h"

#include <chrono>
#include <thread>

namespace velmo {

namespace {

// One day. A check 23 hours after the last one is skipped; one exactly 24 hours after it runs,
// since the comparison is strict.
constexpr auto kAutomaticCheckInterval = std::chrono::seconds(86400);

// Runs the blocking work on a thread of its own, which ends with handing the outcome to the main
// loop. The outcome is dropped when the runtime is gone by then; the thread holds only what the
// work itself captured, so quitting never waits for it.
template <class Value, class Work, class Done>
void runOffMainThread(const std::shared_ptr<platform::MainLoop>& mainLoop, std::weak_ptr<AppRuntime> weak,
                      Work work, Done done) {
    // Mutable, so that the captures can be moved on into the posted callback instead of copied.
    std::thread([mainLoop, weak = std::move(weak), work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Value> value;
        std::exception_ptr error;
        try {
            value = work();
        } catch (...) {
            // An exception that left the thread function would end the process, so it travels to
            // the main thread as a pointer. Exactly one of value and error is set, which is why
            // the callbacks test error before they dereference the value.
            error = std::current_exception();
        }
        mainLoop->post([weak = std::move(weak), done = std::move(done), value = std::move(value), error]() mutable {
            // The locked pointer keeps the runtime alive until done returns.
            if (const auto self = weak.lock()) done(*self, std::move(value), error);
        });
    }).detach();
}

}  // namespace

// Keeps the runtime's own guard and the settings store's flag in step; change them only through
// here.
void AppRuntime::setUpdating(bool updating) {
    isCheckingForUpdates_ = updating;
    settings_->isUpdating = updating;
}

void AppRuntime::removeCachedUpdatePackages() const { UpdateCacheCleaner(*host_.locations).removeOwnedPackages(); }

void AppRuntime::checkForUpdates() {
    if (isCheckingForUpdates_ || !updateService_) return;
    setUpdating(true);
    updatePresentation_->phase = UpdateDialogPhase::makeChecking();
    updatePresentation_->isPresented = true;
    // Read here and copied into both lambdas, so the worker thread never reaches into the runtime.
    const std::string runningVersion = host_.appInfo->shortVersion();
    runOffMainThread<UpdateCheckResult>(
        host_.mainLoop, weak_from_this(),
        [service = updateService_, runningVersion] { return service->check(runningVersion); },
        [runningVersion](AppRuntime& self, std::optional<UpdateCheckResult> result, std::exception_ptr error) {
            // Counted before any branch, so failed work counts as delivered too.
            ++self.deliveredUpdateResults_;
            if (error) {
                self.updatePresentation_->showFailure(updateFailureMessage(error));
            } else if (result->isAvailable()) {
                self.updatePresentation_->phase = UpdateDialogPhase::makeAvailable(*result->availableUpdate());
                self.updatePresentation_->isPresented = true;
            } else {
                self.updatePresentation_->isPresented = false;
                self.settings_->operationMessage = "Velmo v" + runningVersion + " udah paling baru.";
                self.settings_->operationFailed = false;
            }
            self.setUpdating(false);
        });
}

void AppRuntime::checkForUpdatesIfDue() {
    if (!updateService_) return;
    const auto defaults = host_.defaults->standard();
    const auto now = host_.mainLoop->now();
    // A date in the future gives a negative interval and skips too.
    if (const auto last = defaults->date(kLastAutomaticCheckKey); last && now - *last < kAutomaticCheckInterval)
        return;
    // Stored first: a failed or interrupted check still counts as the day's check.
    defaults->set(kLastAutomaticCheckKey, platform::PropertyValue(now));
    // Drops a start still waiting, so at most one delayed check is pending.
    automaticCheckStart_.cancel();
    automaticCheckStart_ = host_.mainLoop->after(kAutomaticCheckDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runAutomaticCheck();
    });
}

void AppRuntime::runAutomaticCheck() {
    const std::string runningVersion = host_.appInfo->shortVersion();
    runOffMainThread<UpdateCheckResult>(
        host_.mainLoop, weak_from_this(),
        [service = updateService_, runningVersion] { return service->check(runningVersion); },
        [](AppRuntime& self, std::optional<UpdateCheckResult> result, std::exception_ptr error) {
            ++self.deliveredUpdateResults_;
            // Errors and a current version stay silent.
            if (error || !result->isAvailable()) return;
            // A copy, because the result ends with this callback while the download thread still
            // needs the update.
            const AvailableUpdate update = *result->availableUpdate();
            if (!self.settings_->automaticUpdates.get()) {
                self.settings_->operationMessage =
                    "Velmo v" + update.version + " udah tersedia. Buka Settings buat pasang.";
                self.settings_->operationFailed = false;
                return;
            }
            // Asked only now, because the user may have begun something while the check ran. The
            // update is then left alone, and the date already stored holds back the next automatic
            // check for the rest of the day.
            if (self.isCheckingForUpdates_) return;  // a manual operation runs
            self.setUpdating(true);
            runOffMainThread<std::filesystem::path>(
                self.host_.mainLoop, self.weak_from_this(),
                [service = self.updateService_, update] { return service->prepare(update); },
                [update](AppRuntime& self, std::optional<std::filesystem::path> package, std::exception_ptr error) {
                    ++self.deliveredUpdateResults_;
                    if (error) {
                        self.settings_->operationMessage =
                            "Update otomatis ditunda karena paketnya belum lolos pengecekan. Coba lagi dari "
                            "Settings.";
                        self.settings_->operationFailed = true;
                    } else {
                        // The return value is not needed: openInstaller sets the text for either
                        // outcome itself.
                        self.openInstaller(*package, update.version);
                    }
                    self.setUpdating(false);
                });
        });
}

void AppRuntime::installAvailableUpdate() {
    if (isCheckingForUpdates_ || !updateService_) return;
    const auto phase = updatePresentation_->phase.get();
    if (phase.kind != UpdateDialogPhase::available || !phase.update) return;
    // Copied before showDownloading moves the dialog on from the phase that holds it.
    const AvailableUpdate update = *phase.update;
    setUpdating(true);
    updatePresentation_->showDownloading(update.version, 0);
    // Reports still queued when this install ends find another token, or none, and are dropped.
    const auto install = std::make_shared<int>(0);
    // Only the token's address matters, not its number. Each report holds the pointer, so the
    // address cannot be reused by a later install while an old report is queued.
    runningInstall_ = install;
    // Posts to the main loop instead of calling the model, because prepare runs on the worker
    // thread.
    auto progress = [mainLoop = host_.mainLoop, weak = weak_from_this(), install, version = update.version](
                        double fraction) {
        mainLoop->post([weak, install, version, fraction] {
            const auto self = weak.lock();
            if (self && self->runningInstall_ == install) self->updatePresentation_->showDownloading(version, fraction);
        });
    };
    runOffMainThread<std::filesystem::path>(
        host_.mainLoop, weak_from_this(),
        [service = updateService_, update, progress] { return service->prepare(update, progress, {}); },
        [update, install](AppRuntime& self, std::optional<std::filesystem::path> package, std::exception_ptr error) {
            ++self.deliveredUpdateResults_;
            // Released before the outcome is shown, so a late progress report cannot put the
            // download display back over it.
            if (self.runningInstall_ == install) self.runningInstall_.reset();
            if (error) {
                self.updatePresentation_->showFailure(updateFailureMessage(error));
            } else if (self.openInstaller(*package, update.version)) {
                self.updatePresentation_->isPresented = false;
            }
            self.setUpdating(false);
        });
}

// The order matters: check the package, mark the relaunch as pending, open the installer, start
// the monitor. Each failure before the installer opens undoes the earlier steps and returns false.
// For version 1.4.0 only an absolute path ending in Velmo-v1.4.0-direct.pkg passes.
bool AppRuntime::openInstaller(const std::filesystem::path& package, const std::string& version) {
    static constexpr const char* kNotOpened = "Installer belum bisa dibuka. Klik Update buat coba lagi.";
    if (!package.is_absolute() || package.filename() != "Velmo-v" + version + "-direct.pkg") {
        removeCachedUpdatePackages();
        updatePresentation_->showFailure(kNotOpened);
        return false;
    }
    // A true result means failure here, and likewise for startMonitor below.
    if (updateRelaunchCoordinator_->markPending(version)) {
        removeCachedUpdatePackages();
        updatePresentation_->showFailure("Persiapan buka ulang Velmo gagal. Coba lagi, ya.");
        return false;
    }
    if (!host_.packageOpener || !host_.packageOpener->open(package)) {
        // No installer runs, so the marker must not stay behind and announce a relaunch.
        updateRelaunchCoordinator_->removePending();
        removeCachedUpdatePackages();
        updatePresentation_->showFailure(kNotOpened);
        return false;
    }
    if (updateRelaunchCoordinator_->startMonitor(version)) {
        // The installer already has the package open: marker and package stay.
        updatePresentation_->showFailure(
            "Installer udah terbuka. Kalau Velmo nggak muncul lagi, buka manual setelah selesai.");
        return false;
    }
    settings_->operationMessage = std::nullopt;
    settings_->operationFailed = false;
    return true;
}

// Rethrows to pick the text by exception type. The pointer must not be null; both callers test it
// first.
std::string AppRuntime::updateFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateCheckError& checkError) {
        return std::string(checkError.description());
    } catch (const platform::HttpError&) {
        return "Belum bisa nyambung ke server update. Cek internet lalu coba lagi.";
    } catch (...) {
        return "Update belum bisa dicek dengan aman. Coba lagi nanti, ya.";
    }
}

}  // namespace velmo
