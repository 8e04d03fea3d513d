#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// Which files an open panel offers.
enum class PanelContent {
    any,
    text,   // every type that is plain text
    image,  // every image type this system can read
};

struct OpenPanelOptions {
    std::string title;
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    PanelContent allowedContent = PanelContent::any;

    bool operator==(const OpenPanelOptions&) const = default;
};

// Panels in which the user chooses files or folders. Main thread only.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // Runs an open panel modally: the chosen items in order, or nothing when the user cancels.
    virtual std::optional<std::vector<std::filesystem::path>> runOpenPanel(
        const OpenPanelOptions& options) = 0;
};

}  // namespace velmo::platform
