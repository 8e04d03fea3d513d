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
    json,   // JSON documents
};

struct OpenPanelOptions {
    std::string title;
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    PanelContent allowedContent = PanelContent::any;

    bool operator==(const OpenPanelOptions&) const = default;
};

struct SavePanelOptions {
    std::string title;
    // The file name the panel proposes.
    std::string nameFieldStringValue;
    PanelContent allowedContent = PanelContent::any;
    bool canCreateDirectories = false;

    bool operator==(const SavePanelOptions&) const = default;
};

// Panels in which the user chooses files or folders. Main thread only.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // Runs an open panel modally: the chosen items in order, or nothing when the user cancels.
    virtual std::optional<std::vector<std::filesystem::path>> runOpenPanel(
        const OpenPanelOptions& options) = 0;
    // Runs a save panel modally: the chosen target, or nothing when the user cancels. An existing
    // target is replaced only once the user agreed in the panel.
    virtual std::optional<std::filesystem::path> runSavePanel(const SavePanelOptions& options) = 0;
};

}  // namespace velmo::platform
