// Scans the home folder of this process's environment (HOME and the XDG variables) as Clean Up does
// and prints what it would offer, one line each: the category, the allocated bytes and the file (or,
// for a package manager's own clean-up, "tool:<name>"). Deletes nothing. Used by
// cleanup_vs_bleachbit.py to measure the scan beside another cleaner on the same home.
//
//   CleanupScanList
#include <chrono>
#include <cstdio>
#include <optional>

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

int main() {
    const auto locations = platform::Locations::fromProcess();
    auto loop = std::make_shared<platform::sim::SimMainLoop>();
    cleanup::CleanupService service(
        locations, [] { return std::chrono::system_clock::now(); },
        std::make_shared<cleanup::OptimizerLog>(locations), std::make_shared<platform::sim::SimWorkspace>(),
        loop, std::make_shared<platform::linux_impl::PosixProcessLauncher>(),
        std::make_shared<platform::linux_impl::ProcProcessTable>());
    std::optional<cleanup::CleanupPlan> plan;
    service.scan(
        nullptr, [](double, const std::string&) {},
        [&](cleanup::CleanupPlan found) { plan = std::move(found); });
    if (!loop->runUntil([&] { return plan.has_value(); }, std::chrono::minutes(5))) {
        std::fprintf(stderr, "the scan did not end\n");
        return 1;
    }
    for (const auto& file : plan->files)
        std::printf("%s\t%lld\t%s\n", std::string(cleanup::rawValue(file.category)).c_str(),
                    static_cast<long long>(file.allocatedSize), file.url.c_str());
    for (const auto& action : plan->externalActions) {
        const auto tool = action.kind.tool();
        std::printf("%s\t%lld\ttool:%s\n", std::string(cleanup::rawValue(action.category)).c_str(),
                    static_cast<long long>(action.estimatedBytes), tool ? toolName(*tool) : "brew");
    }
    return 0;
}
