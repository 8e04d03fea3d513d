// The Tweaks page of the main view: its sections, rows and the bindings of their switches.
#include <QVBoxLayout>

#include "ui/FeatureToggleRow.h"
#include "ui/MainView.h"
#include "ui/PageLayout.h"

namespace velmo {

namespace {

// A switch shows on only while its feature is active; waiting for a confirmation or failed is off.
bool isOn(const FeatureState& state) { return state.kind() == FeatureState::Kind::active; }

// Busy while something is under way that the user cannot interrupt from the switch.
bool isBusy(const FeatureState& state) {
    switch (state.kind()) {
        case FeatureState::Kind::requestingPermission:
        case FeatureState::Kind::activating:
        case FeatureState::Kind::deactivating:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<QWidget*> MainView::tweaksView() { return {systemSection(), finderSection()}; }

FeatureToggleRow* MainView::featureToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                                             std::function<bool()> busy,
                                             std::function<std::optional<QString>()> status,
                                             std::function<bool()> disabled) {
    auto* row = new FeatureToggleRow(title, detail, std::move(binding), std::move(busy), std::move(status),
                                     std::move(disabled));
    pageSyncs_.push_back([row = QPointer<FeatureToggleRow>(row)] {
        if (row) row->sync();
    });
    return row;
}

FeatureToggleRow* MainView::tweakRow(const QString& title, const QString& detail, FlagBinding binding,
                                     const std::shared_ptr<PermissionedEventTapViewModel>& viewModel) {
    const auto busy = [viewModel] { return isBusy(viewModel->state.get()); };
    return featureToggleRow(
        title, detail, std::move(binding), busy,
        [viewModel]() -> std::optional<QString> {
            if (const auto text = viewModel->statusText()) return QString::fromStdString(*text);
            return std::nullopt;
        },
        busy);
}

void MainView::syncPages() {
    for (const auto& sync : pageSyncs_) sync();
}

// Bindings

FlagBinding MainView::modeBinding(const std::shared_ptr<CleaningModeViewModel>& model,
                                  const std::shared_ptr<CleaningModeViewModel>& other) const {
    return {[model] { return isOn(model->state.get()); },
            [model, other, mainLoop = mainLoop_](bool on) {
                if (!on) {
                    model->deactivate();
                    return;
                }
                // The other mode ends before this one's enable flow starts.
                other->deactivate();
                mainLoop->post([weak = std::weak_ptr(model)] {
                    if (const auto m = weak.lock()) m->requestEnable();
                });
            }};
}

FlagBinding MainView::tweakBinding(const std::shared_ptr<PermissionedEventTapViewModel>& viewModel,
                                   std::function<void(bool)> remember) const {
    return {[viewModel] { return isOn(viewModel->state.get()); },
            [viewModel, remember = std::move(remember), mainLoop = mainLoop_](bool on) {
                if (on) {
                    // The confirmation stores the restore flag once the tweak is active.
                    mainLoop->post([weak = std::weak_ptr(viewModel)] {
                        if (const auto vm = weak.lock()) vm->requestEnable();
                    });
                    return;
                }
                viewModel->deactivate();
                if (remember) remember(false);
            }};
}

FlagBinding MainView::fineMediaControlsBinding() const {
    return tweakBinding(models_.fineMediaControlsViewModel, actions_.rememberFineMediaControls);
}
FlagBinding MainView::smoothScrollingBinding() const {
    return tweakBinding(models_.smoothScrollingViewModel, actions_.rememberSmoothScrolling);
}
FlagBinding MainView::reverseScrollBinding() const {
    return tweakBinding(models_.reverseScrollViewModel, actions_.rememberReverseScroll);
}
FlagBinding MainView::finderCutPasteBinding() const {
    return tweakBinding(models_.finderCutPasteViewModel, actions_.rememberFinderCutPaste);
}
FlagBinding MainView::finderOpenWithReturnBinding() const {
    return tweakBinding(models_.finderOpenWithReturnViewModel, actions_.rememberFinderOpenWithReturn);
}
FlagBinding MainView::finderBackspaceBinding() const {
    return tweakBinding(models_.finderBackspaceViewModel, actions_.rememberFinderBackspace);
}

// Sections

QWidget* MainView::systemSection() {
    const auto& m = models_;
    return PageLayout::section(
        "System",
        {tweakRow("Cleaning Mode", "Bersihin Mac dan layar tanpa kepencet apa-apa. Tekan CMD 6x buat balik.",
                  modeBinding(m.cleaningModeViewModel, m.catModeViewModel), m.cleaningModeViewModel),
         tweakRow("Cat Mode",
                  "Kunci semua input, layar tetep nyala. Aman dari kucing. Tekan CMD 6x buat balik.",
                  modeBinding(m.catModeViewModel, m.cleaningModeViewModel), m.catModeViewModel),
         tweakRow("Fine Volume & Brightness", "Atur volume dan brightness lebih halus, nggak lompat-lompat.",
                  fineMediaControlsBinding(), m.fineMediaControlsViewModel),
         tweakRow("Smooth Scrolling", "Bikin gerakan roda mouse lebih halus. Trackpad tetap seperti biasa.",
                  smoothScrollingBinding(), m.smoothScrollingViewModel),
         tweakRow("Reverse Scroll", "Balik arah roda mouse tanpa mengubah arah trackpad.",
                  reverseScrollBinding(), m.reverseScrollViewModel)});
}

QWidget* MainView::finderSection() {
    const auto& m = models_;
    return PageLayout::section(
        "Finder",
        {tweakRow("Finder Cut & Paste", "Cut dan pindahin file pake CMD+X lalu CMD+V, kayak di Windows.",
                  finderCutPasteBinding(), m.finderCutPasteViewModel),
         tweakRow("Open Files with Return", "Buka file atau folder cukup pake tombol Return.",
                  finderOpenWithReturnBinding(), m.finderOpenWithReturnViewModel),
         tweakRow("Delete Key to Trash", "Buang file ke Trash cukup pake tombol Delete.",
                  finderBackspaceBinding(), m.finderBackspaceViewModel)});
}

}  // namespace velmo
