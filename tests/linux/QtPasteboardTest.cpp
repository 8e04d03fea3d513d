// The clipboard's change count through Qt, on the offscreen platform's in-process clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "QtTestApp.h"
#include "platform/linux/QtPasteboard.h"

using velmo::linux_tests::guiApp;
using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::QtPasteboard;

TEST(QtPasteboard, CountsEveryChangeOfTheClipboardByAnyone) {
    if (!guiApp()) GTEST_SKIP() << "a non-graphical Qt application exists already in this process";
    QtPasteboard pasteboard;
    const auto before = pasteboard.changeCount();
    QGuiApplication::clipboard()->setText("eins");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() == before + 1; }));
    QGuiApplication::clipboard()->setText("zwei");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() == before + 2; }));

    // A second reader counts from its own start.
    QtPasteboard later;
    EXPECT_EQ(later.changeCount(), 0);
}
