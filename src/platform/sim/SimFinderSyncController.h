#pragma once

#include "platform/FinderSyncController.h"

namespace velmo::platform::sim {

// Hands out the selection and target the test set, and keeps the watched folders it was given.
class SimFinderSyncController : public FinderSyncController {
public:
    std::optional<std::vector<std::filesystem::path>> selectedItemURLs() const override { return selection; }
    std::optional<std::filesystem::path> targetedURL() const override { return target; }
    void setDirectoryURLs(std::set<std::filesystem::path> directories) override {
        directoryURLs = std::move(directories);
        ++directoryUpdates;
    }

    std::optional<std::vector<std::filesystem::path>> selection;
    std::optional<std::filesystem::path> target;
    std::set<std::filesystem::path> directoryURLs;
    int directoryUpdates = 0;
};

}  // namespace velmo::platform::sim
