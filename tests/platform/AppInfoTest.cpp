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
        info.setEnvironment(name, "");
        EXPECT_TRUE(info.isRunningAutomatedTests()) << name;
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
