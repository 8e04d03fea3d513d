#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/linux/LinuxAppInfo.h"

namespace velmo {
namespace {

// What the sidebar shows under the pages: the build's version and its release date, the day of the
// build where none was set.
TEST(LinuxAppInfo, TheProgramKnowsItsVersionAndReleaseDate) {
    const platform::linux_impl::LinuxAppInfo info({});
    const auto version = info.infoString(platform::kShortVersionKey);
    const auto date = info.infoString(platform::kReleaseDateKey);
    ASSERT_TRUE(version && date);
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(QString::fromStdString(*version)).hasMatch())
        << *version;
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d\d$)").match(QString::fromStdString(*date)).hasMatch()) << *date;
}

}  // namespace
}  // namespace velmo
