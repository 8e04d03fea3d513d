/*
 * Keeps the item list of each reveal call in call order, an empty list included, so a test can
 * check what would have been shown.
 */
#pragma once

#include "platform/FileViewer.h"

namespace velmo::platform::sim {

// Records each reveal.
class SimFileViewer : public FileViewer {
public:
    void revealAndSelect(const std::vector<std::filesystem::path>& items) override {
        reveals_.push_back(items);
    }

    const std::vector<std::vector<std::filesystem::path>>& reveals() const { return reveals_; }

private:
    std::vector<std::vector<std::filesystem::path>> reveals_;
};

}  // namespace velmo::platform::sim
