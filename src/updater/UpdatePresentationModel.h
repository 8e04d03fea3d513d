#pragma once

#include "support/Observable.h"
#include "updater/AvailableUpdate.h"

#include <optional>
#include <string>

namespace velmo {

// What the update dialog shows.
struct UpdateDialogPhase {
    enum class Kind { available, downloading, failed, checking };
    using enum Kind;

    Kind kind = checking;
    std::optional<AvailableUpdate> update;  // available
    std::string version;                    // downloading
    int percent = 0;                        // downloading, 0 to 100
    std::string message;                    // failed

    static UpdateDialogPhase makeChecking() { return {}; }
    static UpdateDialogPhase makeAvailable(AvailableUpdate update) {
        UpdateDialogPhase phase;
        phase.kind = available;
        phase.update = std::move(update);
        return phase;
    }
    static UpdateDialogPhase makeDownloading(std::string version, int percent) {
        UpdateDialogPhase phase;
        phase.kind = downloading;
        phase.version = std::move(version);
        phase.percent = percent;
        return phase;
    }
    static UpdateDialogPhase makeFailed(std::string message) {
        UpdateDialogPhase phase;
        phase.kind = failed;
        phase.message = std::move(message);
        return phase;
    }

    bool operator==(const UpdateDialogPhase&) const = default;
};

// The state of the update dialog, driven by the runtime's update flow. Main thread only.
class UpdatePresentationModel : public support::ObservableObject {
public:
    support::Published<bool> isPresented{this, false};
    support::Published<UpdateDialogPhase> phase{this, UpdateDialogPhase::makeChecking()};
    // The version the last update installed, shown once after the relaunch.
    support::Published<std::optional<std::string>> successfulVersion{this};

    // A running check or download cannot be dismissed.
    bool isBusy() const {
        const auto kind = phase.get().kind;
        return isPresented.get() && (kind == UpdateDialogPhase::downloading || kind == UpdateDialogPhase::checking);
    }

    void showFailure(std::string message);
    // The fraction as a whole percent, halves away from zero, clamped to 0 to 100; a fraction that is
    // not a finite number shows 0 %.
    void showDownloading(std::string version, double progress);
    void dismiss();

    static int percent(double progress);
};

}  // namespace velmo
