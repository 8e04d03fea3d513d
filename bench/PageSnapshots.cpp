// Saves each page of the main window as a PNG for review: the main view over a runtime on the
// simulated host, so that nothing of this machine is read or changed.
//
//   PageSnapshots [folder]        (default: the current folder)
#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/MainView.h"
#include "ui/WindowModalSheet.h"

// Builds the main view over a simulated host, then drives it from outside: it selects a sidebar
// destination, or sets the shared update presentation, lets Qt handle the pending events, and
// grabs the widget into a PNG. Each written path goes to standard output. The first image that
// cannot be saved ends the run with exit code 1, leaving the earlier ones in the folder.
int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this must come first; a
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);

    velmo::testkit::TempDir home;
    velmo::platform::sim::SimHost sim(home.path());
    // The runtime is made but not started, so its start-up work, such as restoring saved tweaks
    // and checking for updates, does not run.
    const auto runtime = velmo::AppRuntime::make(sim.host());
    QMainWindow window;
    window.setWindowTitle("Velmo");
    auto* view = new velmo::MainView(velmo::mainViewModels(*runtime), velmo::MainViewActions::make(runtime),
                                     sim.host());
    window.setCentralWidget(view);
    window.resize(1000, 700);
    window.show();
    for (const auto destination : velmo::allSidebarDestinations) {
        view->setSelection(destination);
        QApplication::processEvents();
        const auto file = folder / (std::string(velmo::rawValue(destination)) + ".png");
        if (!window.grab().save(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }

    // The update dialog in each of its four phases.
    const auto update = runtime->updatePresentation();
    velmo::AvailableUpdate available;
    available.version = "2.0.0";
    const std::pair<const char*, velmo::UpdateDialogPhase> phases[] = {
        {"update-checking", velmo::UpdateDialogPhase::makeChecking()},
        {"update-available", velmo::UpdateDialogPhase::makeAvailable(available)},
        {"update-downloading", velmo::UpdateDialogPhase::makeDownloading("2.0.0", 42)},
        {"update-failed", velmo::UpdateDialogPhase::makeFailed(
                              "Belum bisa nyambung ke server update. Cek internet lalu coba lagi.")},
    };
    for (const auto& [name, phase] : phases) {
        // The phase is set before the dialog is presented; from the second pass on, isPresented is
        // already true and only the phase changes.
        update->phase = phase;
        update->isPresented = true;
        QApplication::processEvents();
        auto* sheet = view->updateSheet()->dialog();
        // With no argument, the first pass gives "./update-checking.png".
        const auto file = folder / (std::string(name) + ".png");
        if (!sheet || !sheet->grab().save(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }
    update->isPresented = false;
    return 0;
}
