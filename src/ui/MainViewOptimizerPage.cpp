// The Optimizer page of the main view: three buttons that hand their request to the optimizer and to
// Clean Uninstall. What follows (the confirmation, the progress window, the application list) comes up
// from the view models' state; a request while a model is busy is the model's to ignore.
#include "ui/MainView.h"
#include "ui/PageLayout.h"

namespace velmo {

std::vector<QWidget*> MainView::optimizerView() {
    using Role = PageLayout::ButtonRole;
    const auto optimizer = models_.optimizerViewModel;
    const auto cleanUninstall = models_.cleanUninstallViewModel;
    QWidget* cleanUp =
        PageLayout::actionRow("Clean Up", "Bersihin komputer ini biar storage lega.", "Clean Up", Role::none,
                              [optimizer] { optimizer->startCleanupScan(); });
    cleanUp->setObjectName("cleanUpRow");
    QWidget* optimize =
        PageLayout::actionRow("Optimize System", "Cek & rawat komputer ini biar tetep optimal.", "Optimize",
                              Role::none, [optimizer] { optimizer->startOptimizeSystem(); });
    optimize->setObjectName("optimizeSystemRow");
    QWidget* uninstall =
        PageLayout::actionRow("Clean Uninstall", "Hapus aplikasi sampe bersih.", "Choose App", Role::none,
                              [cleanUninstall] { cleanUninstall->open(); });
    uninstall->setObjectName("cleanUninstallRow");
    return {PageLayout::section("System", {cleanUp, optimize}),
            PageLayout::section("Applications", {uninstall})};
}

}  // namespace velmo
