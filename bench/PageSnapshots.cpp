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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);

    velmo::testkit::TempDir home;
    velmo::platform::sim::SimHost sim(home.path());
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
    return 0;
}
