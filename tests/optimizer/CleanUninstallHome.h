#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "optimizer/CleanUninstallPolicy.h"
#include "platform/Locations.h"
#include "testkit/TempDir.h"

namespace velmo::optimizer::testing {

// A temporary home with the XDG defaults below it and a documents folder of its own name.
struct CleanUninstallHome {
    testkit::TempDir dir;
    std::filesystem::path home = dir / "home";
    CleanUninstallPlaces places;

    CleanUninstallHome() {
        testkit::writeFile(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumen\"\n");
        places = CleanUninstallPlaces::from(platform::Locations::fromMap({{"HOME", home.string()}}));
    }

    std::filesystem::path operator/(const std::filesystem::path& relative) const { return home / relative; }

    // A desktop entry of the user's that starts the program.
    void entry(const std::string& identifier, const std::string& exec, const std::string& extra = "") const {
        testkit::writeFile(home / ".local/share/applications" / (identifier + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=" + identifier + "\nExec=" + exec + "\n" + extra);
    }
    // An executable file (with its folders).
    void program(const std::filesystem::path& relative, const std::string& contents = "#!/bin/sh\n") const {
        testkit::writeFile(home / relative, contents);
        ::chmod((home / relative).c_str(), 0755);
    }
};

}  // namespace velmo::optimizer::testing
