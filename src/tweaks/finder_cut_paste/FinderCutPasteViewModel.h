#pragma once

#include "platform/Defaults.h"
#include "shared/FinderSuiteKeys.h"
#include "tweaks/common/PermissionedEventTapViewModel.h"
#include "tweaks/finder_cut_paste/FinderCutPasteServicing.h"

namespace velmo {

// Finder Cut & Paste: the tweak state machine with its own texts. It also tells the Finder extension
// whether the tweak runs ("finder.cutPaste.active" in the shared suite), so that the extension offers
// Cut and Paste only then, and drops a pending cut whenever the tweak stops.
class FinderCutPasteViewModel : public PermissionedEventTapViewModel {
public:
    static constexpr std::string_view activeKey = FinderSuiteKeys::cutPasteActive;

    static Configuration configuration();
    // Without state defaults nothing is shared.
    static std::shared_ptr<FinderCutPasteViewModel> make(
        std::shared_ptr<PermissionManaging> permissionManager,
        std::shared_ptr<FinderCutPasteServicing> service, std::shared_ptr<platform::Defaults> stateDefaults,
        std::shared_ptr<platform::MainLoop> mainLoop);

    const std::shared_ptr<platform::Defaults>& stateDefaults() const { return stateDefaults_; }

protected:
    FinderCutPasteViewModel(std::shared_ptr<PermissionManaging> permissionManager,
                            std::shared_ptr<FinderCutPasteServicing> service,
                            std::shared_ptr<platform::Defaults> stateDefaults,
                            std::shared_ptr<platform::MainLoop> mainLoop);

    void serviceDidActivate() override;
    void serviceDidStop() override;

private:
    std::shared_ptr<platform::Defaults> stateDefaults_;
};

}  // namespace velmo
