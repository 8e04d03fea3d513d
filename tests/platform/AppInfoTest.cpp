/*
 * Drives SimAppInfo through its setters and checks what it derives: the version text, whether a
 * test host is present, the resource folder and the enclosing app bundle. Each test builds its own
 * object, and the bundle test one per case, so no setting carries over. Where a value is changed
 * or cleared with std::nullopt and read again, the test shows that the answer follows the current
 * state and not the first one seen.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimAppInfo.h"

using velmo::platform::sim::SimAppInfo;

TEST(AppInfo, ShortVersionFallsBackWhenMissingOrEmpty) {
    SimAppInfo info;
    info.setInfo("CFBundleShortVersionString", "2.4.1");
    EXPECT_EQ(info.shortVersion(), "2.4.1");
    info.setInfo("CFBundleShortVersionString", std::nullopt);
    EXPECT_EQ(info.shortVersion(), "0.0.0");
    info.setInfo("CFBundleShortVersionString", "");
    EXPECT_EQ(info.shortVersion(), "0.0.0");
}

TEST(AppInfo, AnyOfTheThreeTestHostVariablesMarksAnAutomatedTestAndIsReadAnew) {
    SimAppInfo info;
    EXPECT_FALSE(info.isRunningAutomatedTests());
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"}) {
        // Presence alone counts: the variable is set to empty text and must still mark a test run.
        info.setEnvironment(name, "");
        EXPECT_TRUE(info.isRunningAutomatedTests()) << name;
        // Clearing it again leaves the next name to be tried on its own.
        info.setEnvironment(name, std::nullopt);
        EXPECT_FALSE(info.isRunningAutomatedTests()) << name;
    }
    info.setEnvironment("XCTestCase", "1");
    EXPECT_FALSE(info.isRunningAutomatedTests());
}

TEST(AppInfo, ResourcesLieInShareVelmoBesideTheProgramsFolder) {
    SimAppInfo info;
    EXPECT_EQ(info.resourceFolder(), std::nullopt);
    info.setProgramPath("/opt/velmo/bin/velmo");
    EXPECT_EQ(info.resourceFolder(), std::filesystem::path("/opt/velmo/share/velmo"));
}

TEST(AppInfo, TheBundleIsTheAppFolderAroundContentsBin) {
    const struct {
        std::optional<std::filesystem::path> program;
        std::optional<std::filesystem::path> bundle;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"/home/u/Applications/Velmo.app/Contents/bin/velmo", "/home/u/Applications/Velmo.app"},
        {"/opt/Velmo.app/Contents/bin/velmo", "/opt/Velmo.app"},
        {"/work/build/ci/bin/velmo", std::nullopt},                    // the build tree
        {"/opt/Velmo/Contents/bin/velmo", std::nullopt},               // not an .app folder
        {"/opt/Velmo.app/Contents/MacOS/velmo", std::nullopt},
        {"/opt/Velmo.app/Other/bin/velmo", std::nullopt},
    };
    for (const auto& c : cases) {
        SimAppInfo info;
        info.setProgramPath(c.program);
        EXPECT_EQ(info.bundlePath(), c.bundle) << (c.program ? c.program->string() : "none");
    }
}
