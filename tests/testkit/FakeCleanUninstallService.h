#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "optimizer/CleanUninstalling.h"

namespace velmo::testkit {

// Clean Uninstall's service as the test sets it up: a list, the paths each application would take,
// and the removals asked for, whose reports the test delivers itself.
class FakeCleanUninstallService : public optimizer::CleanUninstalling {
public:
    std::vector<optimizer::InstalledApplication> list;
    std::map<std::string, std::vector<std::filesystem::path>> previews;  // by id
    struct Run {
        optimizer::InstalledApplication application;
        std::vector<std::filesystem::path> approved;
        Progress progress;
        Completion completion;
    };
    std::vector<Run> runs;

    std::vector<optimizer::InstalledApplication> installedApplications() const override { return list; }
    std::vector<std::filesystem::path> removalPreview(const optimizer::InstalledApplication& application) const override {
        const auto found = previews.find(application.id());
        return found == previews.end() ? std::vector<std::filesystem::path>{} : found->second;
    }
    void uninstall(const optimizer::InstalledApplication& application, std::vector<std::filesystem::path> approved,
                   Progress progress, Completion completion) override {
        runs.push_back({application, std::move(approved), std::move(progress), std::move(completion)});
    }
};

}  // namespace velmo::testkit
