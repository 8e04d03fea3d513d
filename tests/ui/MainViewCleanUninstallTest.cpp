// The main window's Clean Uninstall sheet over the runtime's own view model (the real service on a
// temporary home).
#include <QKeyEvent>

#include "MainViewFixture.h"
#include "ui/CleanUninstallView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;

namespace {
using CleanUninstallSheet = testkit::MainViewFixture;
}  // namespace

// Opens the Clean Uninstall sheet through its view model and dismisses it with Escape. The sheet
// object is there as soon as the view is built, but its dialog exists only while the model is
// presented, so it is null before open() and again after Escape.
TEST_F(CleanUninstallSheet, CleanUninstallOpensAsASheetAndItsDismissalCloses) {
    makeView();
    const auto vm = runtime->cleanUninstallFeature()->viewModel();
    ASSERT_EQ(models().cleanUninstallViewModel, vm);
    ASSERT_NE(view->cleanUninstallSheet(), nullptr);
    EXPECT_EQ(view->cleanUninstallSheet()->dialog(), nullptr);

    vm->open();
    // Loading finishes on the simulated main loop; Qt's own events are run separately afterwards.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !vm->isLoading; }));
    QApplication::processEvents();
    auto* dialog = view->cleanUninstallSheet()->dialog();
    ASSERT_NE(dialog, nullptr);
    auto* window = dialog->findChild<CleanUninstallView*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->emptyPanel()->isVisible());

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &key);
    QApplication::processEvents();
    EXPECT_FALSE(vm->isPresented);
    EXPECT_EQ(view->cleanUninstallSheet()->dialog(), nullptr);
}
