/*
 * Mirrors the tweak's running state into the shared defaults, while the base class does the
 * enabling, permission and recovery work. make passes the new object through connected before
 * handing it out. From then on the two service hooks write the active flag, and the stop hook also
 * removes the pending change count. Without state defaults both hooks return at once and the tweak
 * runs unshared.
 */
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"

#include "tweaks/finder_cut_paste/FinderClipboardState.h"

namespace velmo {

PermissionedEventTapViewModel::Configuration FinderCutPasteViewModel::configuration() {
    return {"Nunggu izin ",
            "File Manager Cut & Paste berhenti karena desktop terus menolak pemantauan input. Cek izin "
            "Velmo, lalu nyalain lagi."};
}

std::shared_ptr<FinderCutPasteViewModel> FinderCutPasteViewModel::make(
    std::shared_ptr<PermissionManaging> permissionManager, std::shared_ptr<FinderCutPasteServicing> service,
    std::shared_ptr<platform::Defaults> stateDefaults, std::shared_ptr<platform::MainLoop> mainLoop) {
    return connected(new FinderCutPasteViewModel(std::move(permissionManager), std::move(service),
                                                 std::move(stateDefaults), std::move(mainLoop)));
}

FinderCutPasteViewModel::FinderCutPasteViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                                                 std::shared_ptr<FinderCutPasteServicing> service,
                                                 std::shared_ptr<platform::Defaults> stateDefaults,
                                                 std::shared_ptr<platform::MainLoop> mainLoop)
    : PermissionedEventTapViewModel(std::move(permissionManager), std::move(service), std::move(mainLoop),
                                    configuration()),
      stateDefaults_(std::move(stateDefaults)) {}

void FinderCutPasteViewModel::serviceDidActivate() {
    if (!stateDefaults_) return;
    stateDefaults_->set(activeKey, true);
    stateDefaults_->synchronize();
}

void FinderCutPasteViewModel::serviceDidStop() {
    if (!stateDefaults_) return;
    stateDefaults_->set(activeKey, false);
    // A count left behind would outlive the tweak, and a reader of the suite could still take it
    // for a pending cut.
    stateDefaults_->remove(FinderClipboardState::pendingChangeCountKey);
    // One flush after both changes, so the cleared flag and the removed count go out together.
    stateDefaults_->synchronize();
}

}  // namespace velmo
