#pragma once

#include <functional>

#include "platform/FilePanels.h"

class QFileDialog;

namespace velmo {

// Open panels as Qt's own modal file dialog (not the desktop's), so that they look the same
// everywhere and tests can drive them. Text offers every type that inherits "text/plain"; images
// every type Qt can read.
class QtFilePanels : public platform::FilePanels {
public:
    std::optional<std::vector<std::filesystem::path>> runOpenPanel(
        const platform::OpenPanelOptions& options) override;

    // Sets a dialog up for the options; runOpenPanel then runs it.
    static void configure(QFileDialog& dialog, const platform::OpenPanelOptions& options);
};

}  // namespace velmo
