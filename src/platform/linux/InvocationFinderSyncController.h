#pragma once

#include "platform/FinderSyncController.h"

namespace velmo::platform::linux_impl {

// The file manager's selection and target as its glue passed them on the host's command line. The
// host lives for one menu request, so they never change; the watched folders are kept for nobody, as
// the file managers' glue decides itself where the menu appears.
class InvocationFinderSyncController : public FinderSyncController {
public:
    InvocationFinderSyncController(std::optional<std::vector<std::filesystem::path>> selection,
                                   std::optional<std::filesystem::path> target)
        : selection_(std::move(selection)), target_(std::move(target)) {}

    std::optional<std::vector<std::filesystem::path>> selectedItemURLs() const override { return selection_; }
    std::optional<std::filesystem::path> targetedURL() const override { return target_; }
    void setDirectoryURLs(std::set<std::filesystem::path>) override {}

private:
    std::optional<std::vector<std::filesystem::path>> selection_;
    std::optional<std::filesystem::path> target_;
};

}  // namespace velmo::platform::linux_impl
