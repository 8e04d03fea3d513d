// The environment of a program started on a fresh home: its own runtime folder, and no XDG folder of the
// caller's, so every place follows from the home.
#pragma once

#include <sys/stat.h>

#include <QProcessEnvironment>
#include <filesystem>

namespace velmo::testkit {

inline QProcessEnvironment programHomeEnvironment(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(name);
    return env;
}

}  // namespace velmo::testkit
