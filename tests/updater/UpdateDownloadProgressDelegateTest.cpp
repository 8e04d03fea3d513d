#include <gtest/gtest.h>

#include <vector>

#include "updater/UpdateDownloadProgressDelegate.h"

using velmo::UpdateDownloadProgressDelegate;

TEST(UpdateDownloadProgressDelegate, ReportsEachWholePercentOnceAndStopsAt99) {
    std::vector<double> reports;
    UpdateDownloadProgressDelegate delegate(1000, [&](double fraction) { reports.push_back(fraction); });
    // Written bytes against the announced total, or against the expected size when none is announced.
    delegate.didWriteData(0, 2000);
    delegate.didWriteData(19, 2000);    // 0.95 % is still 0
    delegate.didWriteData(999, -1);     // 99.9 % of 1000
    delegate.didWriteData(1000, 1000);  // the whole is never reported here
    delegate.didWriteData(1990, 2000);  // 99 % again
    delegate.didWriteData(500, 0);      // 50 % of 1000
    EXPECT_EQ(reports, (std::vector<double>{0.0, 0.99, 0.5}));

    std::vector<double> fromNothing;
    UpdateDownloadProgressDelegate unknownSize(0, [&](double fraction) { fromNothing.push_back(fraction); });
    unknownSize.didWriteData(1, -1);  // measured against 1 byte
    EXPECT_EQ(fromNothing, std::vector<double>{0.99});
}
