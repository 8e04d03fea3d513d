// The status menu's theme icons wait for the launch's first frame: the icon theme's index is read at
// its first question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "platform/linux/QtStatusItems.h"
#include "testkit/ProbeIconTheme.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"

using namespace velmo;

// Gives the status items a scheduler that merely keeps the task it is handed, so the test decides
// when the first frame happens. A menu set before that has its entry but no icon; running the task
// adds the icon from a probe theme installed beforehand.
TEST(StatusMenuIcons, TheThemesIconsComeWithTheFirstFrame) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    testkit::TempDir folder;
    const testkit::ProbeIconTheme theme(folder.path(), {"preferences-system"});
    ASSERT_TRUE(theme.ok());
    std::function<void()> firstFrame;
    platform::linux_impl::QtStatusItems items(
        [&](std::function<void()> task) { firstFrame = std::move(task); });
    const auto item = std::dynamic_pointer_cast<platform::linux_impl::QtStatusItem>(items.addItem({}));
    ASSERT_TRUE(item);
    platform::StatusMenuEntry settings;
    settings.title = "Settings…";
    settings.symbol = "slider.horizontal.3";
    settings.action = "openSettings";
    item->setMenu({settings});
    ASSERT_EQ(item->menu()->actions().size(), 1);
    // The entry is usable at once; its icon alone is held back.
    EXPECT_TRUE(item->menu()->actions().front()->icon().isNull());
    // Calling an empty std::function would throw, so the test first makes sure a task was handed
    // over.
    ASSERT_TRUE(firstFrame);
    firstFrame();
    ASSERT_EQ(item->menu()->actions().size(), 1);
    // Looked up again, since filling in the icons may replace the menu's actions.
    const QAction* action = item->menu()->actions().front();
    EXPECT_EQ(action->text(), "Settings…");
    EXPECT_EQ(action->icon().name(), "preferences-system");
    EXPECT_TRUE(testkit::ProbeIconTheme::drawsIn(action->icon().pixmap(18, 18)));
}
