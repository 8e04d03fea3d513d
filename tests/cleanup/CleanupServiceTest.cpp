#include "CatalogHome.h"
#include "CleanupHarness.h"

#include "testkit/StartSignal.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/stat.h>

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

TEST(CleanupService, QuittingWhileAScanOrACleanRunWaitsForAToolEndsTheToolAndReturnsAtOnce) {
    // Each tool tells the test that it runs, then would hold the worker for its whole time-out
    // (20 s for the Homebrew estimate, 45 s for the npm clean); the second also ignores SIGTERM.
    struct Case {
        const char* name;
        bool clean;
        const char* body;
        double limit;  // seconds for the service to go
    };
    const Case cases[] = {
        {"mid-scan, in the Homebrew estimate", false, "exec sleep 600", 2.0},
        {"mid-clean, in the npm clean", true, "trap '' TERM; exec sleep 600", 2.0 + 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogHome home;
        testkit::StartSignal started;
        const fs::path bin = home.dir / "bin";
        const fs::path tool = bin / (c.clean ? "npm" : "brew");
        testkit::writeFile(tool, "#!/bin/sh\necho $$ > '" + started.path().string() + "'\n" + c.body + "\n");
        ::chmod(tool.c_str(), 0700);
        auto options = CatalogHome::noTools();
        if (c.clean)
            options.tools.searchFolders = {bin};
        else
            options.tools.brewExecutables = {tool};
        std::optional<CleanupService> service(home.service(options, later()));
        auto token = std::make_shared<CleanupCancellationToken>();
        bool completed = false;
        if (c.clean) {
            CleanupPlan plan;
            CleanupExternalAction action;
            action.kind = CleanupExternalAction::Kind::toolCache(CleanupExternalAction::ToolCache::npm);
            plan.externalActions.push_back(action);
            service->clean(
                plan, allCategories(), token, [](double, const std::string&) {},
                [&](CleanupResult) { completed = true; });
        } else {
            service->scan(
                token, [](double, const std::string&) {}, [&](CleanupPlan) { completed = true; });
        }
        const auto pid = started.wait(30s);
        ASSERT_TRUE(pid);

        const auto start = std::chrono::steady_clock::now();
        service.reset();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, c.limit);
        EXPECT_NE(::kill(std::stoi(*pid), 0), 0);  // ended and reaped
        // The worker still had its last word, on the main loop like any other.
        home.mainLoop->runUntilIdle();
        EXPECT_TRUE(completed);
    }
}
