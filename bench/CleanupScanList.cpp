// Scans the home folder of this process's environment (HOME and the XDG variables) as Clean Up does
// and prints what it would offer, one line each: the category, the allocated bytes and the file (or,
// for a package manager's own clean-up, "tool:<name>"). Deletes nothing. Used by
// cleanup_vs_bleachbit.py to measure the scan beside another cleaner on the same home, and by
// CleanupScanBench to time the whole scan as a program.
//
//   CleanupScanList [--totals] [--without-tools]
//
// --totals prints one line (files, folders, bytes, skip reasons) in place of the list;
// --without-tools looks for no package manager, so that none of them is started.
// No application counts as running (without windows to read, the system's workspace names none
// either), so the program loads no window or desktop library.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cleanup/CleanupService.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimWorkspace.h"

using namespace velmo;

namespace {

const char* toolName(cleanup::CleanupExternalAction::ToolCache tool) {
    using Tool = cleanup::CleanupExternalAction::ToolCache;
    switch (tool) {
        case Tool::npm:
            return "npm";
        case Tool::pnpm:
            return "pnpm";
        case Tool::pip:
            return "pip";
        case Tool::mise:
            return "mise";
        case Tool::nix:
            return "nix";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    bool totals = false;
    cleanup::CleanupServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--totals") {
            totals = true;
        } else if (argument == "--without-tools") {
            options.tools.searchFolders.clear();
            options.tools.brewExecutables.clear();
        } else {
            std::fprintf(stderr, "usage: CleanupScanList [--totals] [--without-tools]\n");
            return 2;
        }
    }
    const auto locations = platform::Locations::fromProcess();
    auto loop = std::make_shared<platform::sim::SimMainLoop>();
    cleanup::CleanupService service(
        locations, [] { return std::chrono::system_clock::now(); },
        std::make_shared<cleanup::OptimizerLog>(locations), std::make_shared<platform::sim::SimWorkspace>(),
        loop, std::make_shared<platform::linux_impl::PosixProcessLauncher>(),
        std::make_shared<platform::linux_impl::ProcProcessTable>(), options);
    std::optional<cleanup::CleanupPlan> plan;
    service.scan(
        nullptr, [](double, const std::string&) {},
        [&](cleanup::CleanupPlan found) { plan = std::move(found); });
    if (!loop->runUntil([&] { return plan.has_value(); }, std::chrono::minutes(5))) {
        std::fprintf(stderr, "the scan did not end\n");
        return 1;
    }
    if (totals) {
        std::printf("%zu files, %zu folders, %lld bytes, %d skip reasons, %zu tool actions\n",
                    plan->files.size(), plan->directories.size(),
                    static_cast<long long>(plan->reclaimableBytes), plan->skippedCount,
                    plan->externalActions.size());
        return 0;
    }
    for (const auto file : plan->files)
        std::printf("%s\t%lld\t%s\n", std::string(cleanup::rawValue(file.category())).c_str(),
                    static_cast<long long>(file.allocatedSize()), file.url().c_str());
    for (const auto& action : plan->externalActions) {
        const auto tool = action.kind.tool();
        std::printf("%s\t%lld\ttool:%s\n", std::string(cleanup::rawValue(action.category)).c_str(),
                    static_cast<long long>(action.estimatedBytes), tool ? toolName(*tool) : "brew");
    }
    return 0;
}
