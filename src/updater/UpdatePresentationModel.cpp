/*
 * Switches the update dialog's content and visibility, setting the phase before isPresented so
 * that the dialog does not appear with the previous content.
 */
#include "updater/UpdatePresentationModel.h"

#include <algorithm>
#include <cmath>

namespace velmo {

int UpdatePresentationModel::percent(double progress) {
    // NaN would pass through clamp and make the cast to int undefined.
    if (!std::isfinite(progress)) return 0;
    return static_cast<int>(std::clamp(std::round(progress * 100.0), 0.0, 100.0));
}

void UpdatePresentationModel::showFailure(std::string message) {
    phase = UpdateDialogPhase::makeFailed(std::move(message));
    isPresented = true;
}

void UpdatePresentationModel::showDownloading(std::string version, double progress) {
    phase = UpdateDialogPhase::makeDownloading(std::move(version), percent(progress));
    isPresented = true;
}

void UpdatePresentationModel::dismiss() {
    // A failed phase is not busy, so showFailure makes the dialog dismissible again.
    if (isBusy()) return;
    isPresented = false;
}

}  // namespace velmo
