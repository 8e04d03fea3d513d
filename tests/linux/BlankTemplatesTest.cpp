/*
 * Checks that the program finds its resource folder from where its own binary lies, and that a new
 * docx, xlsx or pptx document is a byte-for-byte copy of the matching template which a separate
 * Python check accepts.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxAppInfo.h"
#include "shared/FinderFileOperations.h"
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

TEST(BlankTemplates, TheProgramFindsItsResourcesBesideItsFolder) {
    const platform::linux_impl::LinuxAppInfo info({});
    // The path is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_TRUE(info.programPath());
    EXPECT_EQ(info.programPath()->filename(), "velmo_linux_tests");
    // The tests lie one folder below the build tree, as the programs do.
    EXPECT_EQ(info.resourceFolder(), fs::path(VELMO_RESOURCE_DIR).lexically_normal());
}

TEST(BlankTemplates, NewDocumentsAreTheirTemplateAndOutsideReadersOpenThem) {
    testkit::TempDir dir;
    FinderFileOperations operations(UtilityFileErrors::shared(), fs::path(VELMO_RESOURCE_DIR));
    for (const char* kind : {"docx", "xlsx", "pptx"}) {
        const fs::path created = operations.createOfficeDocument(dir.path(), "Blank", kind);
        EXPECT_EQ(created, dir / (std::string("Untitled.") + kind));
        const std::string bytes = testkit::readText(created);
        // Two empty texts would also compare equal below, so there has to be content first.
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, testkit::readText(fs::path(VELMO_RESOURCE_DIR) / (std::string("Blank.") + kind)));

        testkit::ChildProcess::Options options;
        // -I runs Python isolated, so neither its environment variables nor the user's own
        // packages change which modules the check loads.
        options.arguments = {"/usr/bin/python3", "-I", VELMO_OFFICE_CHECK, created.string(), kind};
        options.log = dir / (std::string("check-") + kind + ".out");
        testkit::ChildProcess check(std::move(options));
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << kind << ": " << check.logText();
    }
}

}  // namespace
}  // namespace velmo
