#pragma once

#include <functional>

#include "platform/FilePanels.h"

class QFileDialog;

namespace velmo {

// Open and save panels as Qt's own modal file dialog (not the desktop's), so that they look the same
// everywhere and tests can drive them. Text offers every type that inherits "text/plain"; images
// every type Qt can read; JSON the files named "*.json".
class QtFilePanels : public platform::FilePanels {
public:
    std::optional<std::vector<std::filesystem::path>> runOpenPanel(
        const platform::OpenPanelOptions& options) override;

    std::optional<std::filesystem::path> runSavePanel(const platform::SavePanelOptions& options) override;

    // Sets a dialog up for the options; runOpenPanel and runSavePanel then run it.
    static void configure(QFileDialog& dialog, const platform::OpenPanelOptions& options);
    static void configure(QFileDialog& dialog, const platform::SavePanelOptions& options);
};

}  // namespace velmo
