#pragma once

#include <functional>

#include "platform/FilePanels.h"

class QFileDialog;

namespace velmo {

// Open and save panels as Qt's own modal file dialog (not the desktop's), so that they look the same
// everywhere and tests can drive them. Text offers every type that inherits "text/plain"; images
// every type Qt can read; JSON the files named "*.json". A panel starts in the user's home folder, or
// in the folder the user last chose from in this session; never in the process's working folder.
class QtFilePanels : public platform::FilePanels {
public:
    // The home folder is $HOME's unless given.
    QtFilePanels();
    explicit QtFilePanels(std::filesystem::path home);

    std::optional<std::vector<std::filesystem::path>> runOpenPanel(
        const platform::OpenPanelOptions& options) override;

    std::optional<std::filesystem::path> runSavePanel(const platform::SavePanelOptions& options) override;

    // Sets a dialog up for the options; runOpenPanel and runSavePanel then run it.
    void configure(QFileDialog& dialog, const platform::OpenPanelOptions& options) const;
    void configure(QFileDialog& dialog, const platform::SavePanelOptions& options) const;

    // Where the next panel starts.
    const std::filesystem::path& startFolder() const { return startFolder_; }

private:
    // Remembers the folder of what the user chose.
    void chose(const QFileDialog& dialog);

    std::filesystem::path startFolder_;
};

}  // namespace velmo
