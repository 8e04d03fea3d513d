/*
 * Drives two operations, a clean-up and a system tune-up, as one phase machine whose published
 * fields feed the window. A clean-up goes from scanning to readyToClean, where categories may be
 * ticked, then to running and to completed or failed; the tune-up goes from a confirmation
 * straight to running and completed. Starters check the phase, set it and the texts, and call the
 * service last; the matching finish method receives the service's result and publishes the end
 * state. The scan's plan and cancellation token are shared by the clean-up steps and dropped when
 * the operation ends or the tune-up begins.
 */
#include "optimizer/OptimizerViewModel.h"

#include <algorithm>
#include <cmath>
#include <map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo::optimizer {

using cleanup::CleanupCategory;

namespace {

// Categories whose deletion the user rarely regrets; the others wait for a tick.
bool isPreselected(CleanupCategory category) {
    // Without a default label the compiler can warn when a new category is not sorted into one of
    // the two groups.
    switch (category) {
        case CleanupCategory::applicationCaches:
        case CleanupCategory::browserCaches:
        case CleanupCategory::creativeCaches:
        case CleanupCategory::temporaryAndLogs:
            return true;
        case CleanupCategory::developerCaches:
        case CleanupCategory::packageManagerCaches:
        case CleanupCategory::trash:
            return false;
    }
    // Reached only by a value outside the enumerators, which then stays unticked like the cautious
    // group.
    return false;
}

}  // namespace

// Turns each skip into one line in the same order, so the size of the result is also the count
// that skipText shows.
std::vector<OptimizationSkippedTask> cleanupSkipDetails(const std::vector<cleanup::CleanupSkip>& skips) {
    static const std::map<std::string, std::string, std::less<>> kReasons = {
        {"recent", "Filenya masih baru, jadi dibiarin dulu."},
        {"timeout", "Kelamaan dicek, jadi dilewatin."},
        {"unreadable", "Ada isinya yang nggak bisa dibaca."},
        {"metadata", "Ada file yang infonya nggak kebaca."},
        {"boundary", "Ada item yang keluar dari foldernya, jadi nggak aman."},
        {"protected", "Ada folder yang dilindungi di dalamnya, jadi nggak disentuh."},
        {"symlink", "Ada link simbolik, jadi nggak diikutin."},
        {"identity", "Ada file milik user lain atau yang punya hard link, jadi nggak aman."},
        {"mount", "Ada disk lain yang kepasang di dalamnya, jadi nggak disentuh."},
        {"depth", "Foldernya kedalaman, jadi sisanya nggak dicek."},
        {"changed", "Ada file yang berubah sejak discan, jadi nggak dihapus."},
        {"failed", "Gagal dibersihin."},
        {"missing", "Programnya udah nggak ada."},
    };
    std::vector<OptimizationSkippedTask> details;
    for (const auto& skip : skips) {
        OptimizationSkippedTask task{skip.label, {}};
        // This test has to come before the table lookup: "timeout" is in the table too, but there
        // it speaks of one place, while the label "scan" means the whole search ran out of time.
        if (skip.kind == "timeout" && skip.label == "scan") {
            task = {"Scan", "Waktunya habis, tempat sisanya nggak dicek."};
        } else if (skip.kind == "active") {
            // The programs are joined by commas, so "a" and "b" read "a, b lagi jalan, jadi
            // dibiarin."; with no program known, a general sentence stands in.
            std::string programs;
            for (const auto& program : skip.programs) programs += (programs.empty() ? "" : ", ") + program;
            task.reason = programs.empty() ? "Programnya lagi jalan, jadi dibiarin."
                                           : programs + " lagi jalan, jadi dibiarin.";
        } else if (const auto found = kReasons.find(skip.kind); found != kReasons.end()) {
            task.reason = found->second;
        } else {
            // A kind that the table does not know still gets a reason, so a skip is listed even
            // when the service reports a new kind.
            task.reason = "Dilewatin biar aman.";
        }
        details.push_back(std::move(task));
    }
    return details;
}

std::optional<std::string> skipText(int count, const std::string& noun) {
    if (count < 1) return std::nullopt;
    const std::string word = noun == "tasks" ? "tugas" : noun == "areas" ? "bagian" : noun;
    return std::to_string(count) + " " + word + " dilewatin biar aman";
}

std::shared_ptr<OptimizerViewModel> OptimizerViewModel::make(
    std::shared_ptr<cleanup::CleanupServicing> cleanupService,
    std::shared_ptr<SystemOptimizing> systemService,
    std::shared_ptr<const platform::ByteCountFormatter> formatter, RunningBrowserNames runningBrowserNames,
    ReleaseMemory releaseMemory) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr from the start, because progressHandler and the completions rely on
    // shared_from_this and weak_from_this.
    return std::shared_ptr<OptimizerViewModel>(
        new OptimizerViewModel(std::move(cleanupService), std::move(systemService), std::move(formatter),
                               std::move(runningBrowserNames), std::move(releaseMemory)));
}

// Does nothing with a C library other than glibc.
void OptimizerViewModel::releaseFreedMemory() {
#if defined(__GLIBC__)
    // glibc keeps freed heap, the scan's worker arena included, until it is asked for it.
    ::malloc_trim(0);
#endif
}

OptimizerViewModel::OptimizerViewModel(std::shared_ptr<cleanup::CleanupServicing> cleanupService,
                                       std::shared_ptr<SystemOptimizing> systemService,
                                       std::shared_ptr<const platform::ByteCountFormatter> formatter,
                                       RunningBrowserNames runningBrowserNames, ReleaseMemory releaseMemory)
    : cleanupService_(std::move(cleanupService)),
      systemService_(std::move(systemService)),
      formatter_(std::move(formatter)),
      runningBrowserNames_(std::move(runningBrowserNames)),
      releaseMemory_(std::move(releaseMemory)) {}

// readyToClean does not count as busy: while a plan waits for its confirmation, a new scan, a
// system run or closing the window is still allowed, and each of them drops the plan.
bool OptimizerViewModel::isBusy() const {
    return phase.get() == OptimizerPhase::scanning || phase.get() == OptimizerPhase::running;
}

std::string OptimizerViewModel::formatted(std::int64_t bytes) const { return formatter_->string(bytes); }

std::function<void(double, const std::string&)> OptimizerViewModel::progressHandler() {
    // Strong: the service keeps it only for the run it reports on.
    return [self = shared_from_this()](double fraction, const std::string& text) {
        // NaN is caught first because std::clamp would hand it through, every comparison with it
        // being false. Other values are limited to the range, so 1.2 becomes 1.0.
        self->progress = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        self->status = text;
    };
}

void OptimizerViewModel::startCleanupScan() {
    if (isBusy()) return;
    operation = OptimizerOperationKind::cleanUp;
    phase = OptimizerPhase::scanning;
    progress = 0.0;
    status = std::string("Lagi nyari sampah…");
    resultText = std::nullopt;
    skippedText = std::nullopt;
    skippedTaskDetails = {};
    // The earlier plan's summaries and selection stay on display until this scan ends.
    cleanupPlan_.reset();
    // Each scan gets a token of its own, so an earlier cancellation cannot stop it. The same token
    // later goes to the clean run, which lets cancelCleanup serve both stages.
    auto token = std::make_shared<cleanup::CleanupCancellationToken>();
    cleanupCancellation_ = token;
    isPresented = true;
    // Called after all state is set, so whatever the service reports is not overwritten by the
    // starting values. The completion carries its own token and need not rely on the member.
    cleanupService_->scan(token, progressHandler(),
                          [weak = weak_from_this(), token](cleanup::CleanupPlan plan) {
                              if (const auto self = weak.lock()) self->finishScan(token, std::move(plan));
                          });
}

void OptimizerViewModel::finishScan(const std::shared_ptr<cleanup::CleanupCancellationToken>& token,
                                    cleanup::CleanupPlan plan) {
    // The token decides, not the plan: a plan that arrives after the user cancelled is thrown
    // away, even if the scan got to its end.
    if (token->isCancelled()) {
        finishCancelledCleanup();
        return;
    }
    // Summaries and skips are taken from the plan before it is moved into the member.
    auto summaries = plan.categorySummaries();
    auto skipped = cleanupSkipDetails(plan.skips);
    cleanupPlan_ = std::move(plan);
    std::set<CleanupCategory> selection;
    for (const auto& summary : summaries)
        if (isPreselected(summary.category)) selection.insert(summary.category);
    cleanupCategorySummaries = std::move(summaries);
    selectedCleanupCategories = std::move(selection);
    phase = OptimizerPhase::readyToClean;
    progress = 1.0;
    status = std::string("Scan beres");
    // Needs the new summaries and selection in place, since the size is worked out from these two
    // fields.
    refreshSelectedCleanupSize();
    skippedText = skipText(static_cast<int>(skipped.size()), "areas");
    skippedTaskDetails = std::move(skipped);
}

// Adds up the ticked categories only: with 300 bytes ticked and 200 unticked the text tells of
// 300, and with nothing ticked of 0.
void OptimizerViewModel::refreshSelectedCleanupSize() {
    std::int64_t total = 0;
    for (const auto& summary : cleanupCategorySummaries.get())
        if (selectedCleanupCategories.get().contains(summary.category))
            total = cleanup::addBytes(total, summary.bytes);
    resultText = formatted(total) + " siap dibersihin";
}

// Ticks count only while the plan waits. Once the run has begun, the selection handed to the
// service can no longer be changed from here.
void OptimizerViewModel::setCleanupCategory(CleanupCategory category, bool enabled) {
    if (phase.get() != OptimizerPhase::readyToClean) return;
    auto selection = selectedCleanupCategories.get();
    if (enabled)
        selection.insert(category);
    else
        selection.erase(category);
    selectedCleanupCategories = std::move(selection);
    refreshSelectedCleanupSize();
}

// Ends a cancelled scan as completed, not failed, and clears plan, summaries and selection so that
// nothing is left to confirm.
void OptimizerViewModel::finishCancelledCleanup() {
    phase = OptimizerPhase::completed;
    progress = 1.0;
    status = std::string("Dibatalkan");
    resultText = std::string("Clean Up udah berhenti dengan aman");
    skippedText = std::nullopt;
    skippedTaskDetails = {};
    cleanupPlan_.reset();
    cleanupCancellation_.reset();
    cleanupCategorySummaries = {};
    selectedCleanupCategories = {};
}

// Needs a waiting plan and at least one ticked category. Setting the phase to running makes a
// second confirmation fall through, so one plan is not cleaned twice.
void OptimizerViewModel::confirmCleanup() {
    if (phase.get() != OptimizerPhase::readyToClean || !cleanupPlan_ || selectedCleanupCategories.get().empty())
        return;
    phase = OptimizerPhase::running;
    progress = 0.0;
    status = std::string("Lagi bersih-bersih…");
    resultText = std::nullopt;
    // The scan's skipped line stays while the run goes on. The plan stays held until the run ends.
    cleanupService_->clean(*cleanupPlan_, selectedCleanupCategories.get(), cleanupCancellation_, progressHandler(),
                           [weak = weak_from_this()](cleanup::CleanupResult result) {
                               if (const auto self = weak.lock()) self->finishClean(result);
                           });
}

void OptimizerViewModel::finishClean(const cleanup::CleanupResult& result) {
    // A run that removed nothing is no success: it says so under the warning sign, with what it
    // left out and why below.
    const bool nothingCleaned = !result.cancelled && result.removedFiles == 0 && result.cleanedBytes == 0;
    phase = nothingCleaned ? OptimizerPhase::failed : OptimizerPhase::completed;
    progress = 1.0;
    status = std::string(result.cancelled ? "Dibatalkan" : "Beres");
    resultText = result.cancelled
                     ? "Clean Up berhenti aman setelah bersihin " + formatted(result.cleanedBytes)
                 : nothingCleaned ? std::string("Nggak ada yang dibersihin")
                                  : formatted(result.cleanedBytes) + " udah dibersihin";
    auto skipped = cleanupSkipDetails(result.skips);
    skippedText = skipText(static_cast<int>(skipped.size()), "areas");
    skippedTaskDetails = std::move(skipped);
    cleanupPlan_.reset();
    cleanupCancellation_.reset();
    cleanupCategorySummaries = {};
    selectedCleanupCategories = {};
}

// Only asks for the stop. The phase stays busy until the service's completion arrives, so no new
// operation can start in between. A system run is left alone, as it has no token.
void OptimizerViewModel::cancelCleanup() {
    if (!isBusy() || operation.get() != OptimizerOperationKind::cleanUp) return;
    if (cleanupCancellation_) cleanupCancellation_->cancel();
    status = std::string("Lagi berhenti dengan aman…");
}

// Runs no task yet; it words the question and raises the flag that confirmOptimizeSystem requires.
// Without a name source, or with no browser running, the general text is used.
void OptimizerViewModel::startOptimizeSystem() {
    if (isBusy()) return;
    const auto names = runningBrowserNames_ ? runningBrowserNames_() : std::vector<std::string>{};
    if (names.empty()) {
        optimizeConfirmationMessage = std::string(
            "Simpan kerjaanmu dulu. Tutup semua browser biar hasilnya maksimal. Velmo bakal cek lagi sebelum "
            "mulai.");
    } else {
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
        optimizeConfirmationMessage =
            "Simpan kerjaanmu, lalu tutup browser ini: " + joined + ". Yang masih aktif bakal dilewatin biar aman.";
    }
    shouldShowOptimizeConfirmation = true;
}

void OptimizerViewModel::confirmOptimizeSystem() {
    // A scan may have started while the question was open, hence the second busy check. Lowering
    // the flag before the start makes each confirmation good for one run.
    if (!shouldShowOptimizeConfirmation.get() || isBusy()) return;
    shouldShowOptimizeConfirmation = false;
    beginOptimizeSystem();
}

// Relies on confirmOptimizeSystem for the checks. A clean-up plan still waiting is given up here,
// so it cannot be confirmed after the system run.
void OptimizerViewModel::beginOptimizeSystem() {
    operation = OptimizerOperationKind::optimizeSystem;
    phase = OptimizerPhase::running;
    progress = 0.0;
    status = std::string("Lagi cek kesehatan komputer ini…");
    resultText = std::nullopt;
    skippedText = std::nullopt;
    skippedTaskDetails = {};
    cleanupPlan_.reset();
    cleanupCancellation_.reset();
    isPresented = true;
    systemService_->optimize(progressHandler(), [weak = weak_from_this()](OptimizationResult result) {
        if (const auto self = weak.lock()) self->finishOptimize(result);
    });
}

// Skipped tasks do not turn the run into a failure; they are counted and listed beside the
// completed ones. Each detail goes on a line of its own below the count.
void OptimizerViewModel::finishOptimize(const OptimizationResult& result) {
    phase = OptimizerPhase::completed;
    progress = 1.0;
    status = std::string("Beres");
    std::string text = std::to_string(result.completedTasks) + " perawatan sistem udah beres";
    for (const auto& line : result.details) text += "\n" + line;
    resultText = std::move(text);
    skippedText = skipText(result.skippedTasks, "tasks");
    skippedTaskDetails = result.skippedTaskDetails;
}

// Refused while busy, so the window stays until the service has reported its end. Memory is
// released last, when the lists cleared above no longer hold their heap.
void OptimizerViewModel::close() {
    if (isBusy()) return;
    isPresented = false;
    phase = OptimizerPhase::idle;
    cleanupPlan_.reset();
    cleanupCategorySummaries = {};
    selectedCleanupCategories = {};
    skippedTaskDetails = {};
    if (releaseMemory_) releaseMemory_();
}

}  // namespace velmo::optimizer
