// The environment of a program started on a fresh home: its own runtime folder, and no XDG folder of the
// caller's, so every place follows from the home.
#pragma once

#include <sys/stat.h>

#include <QProcessEnvironment>
#include <filesystem>

#include "testkit/TempDir.h"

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

// Past the first-run setup sheet: the program starts with its window alone.
inline void markSetupDone(const std::filesystem::path& home) {
    const std::filesystem::path domain = home / ".config/velmo/com.quintel.Velmo.plist";
    std::filesystem::create_directories(domain.parent_path());
    writeFile(domain,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict><key>setupAssistant.completed</key><true/></dict></plist>\n");
    ::chmod(domain.parent_path().c_str(), 0700);
    ::chmod(domain.c_str(), 0600);
}

}  // namespace velmo::testkit
