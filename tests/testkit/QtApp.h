#pragma once

// The Qt application object of a test executable. Header-only, so that the test kit itself needs no Qt;
// the executables that include it link Qt anyway.
#include <QCoreApplication>

#include <string>

namespace velmo::testkit {

// The process's one Qt application object as an App (QCoreApplication, QGuiApplication or QApplication),
// made on first use under the given program name. Qt allows one per process, so every later call gets
// the one made first, whoever made it: nullptr when that one is not an App.
template <typename App>
App* qtApp(const char* programName) {
    if (auto* existing = QCoreApplication::instance()) return qobject_cast<App*>(existing);
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static App* made = new App(argc, argv);
    return made;
}

}  // namespace velmo::testkit
