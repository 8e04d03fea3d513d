// The clipboard's change count through Qt, on the offscreen platform's in-process clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "QtTestApp.h"
#include "platform/linux/QtPasteboard.h"

using velmo::linux_tests::spinUntil;
using velmo::platform::linux_impl::QtPasteboard;

namespace {

// The clipboard needs a graphical application object; the process gets one unless another test of
// this run made a plain one first.
QGuiApplication* guiApp() {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "velmo_linux_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return app;
}

}  // namespace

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
