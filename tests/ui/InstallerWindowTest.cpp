// The update installer's window (apps/velmo-installer), driven as a user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "InstallerWindow.h"

namespace {

// Works the update installer's window with keys and clicks, first before an install starts and
// then while one runs. The helpers find a button by its exact text and a label by a part of its
// text, hidden labels not counted. An install is announced through onInstall, here only a counter,
// so the window stays in its installing state until the test calls accept().
QPushButton* button(QWidget& window, const QString& text) {
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

bool showsText(QWidget& window, const QString& part) {
    for (auto* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(part)) return true;
    return false;
}

}  // namespace

TEST(InstallerWindowTest, EscapeCancelsBeforeTheInstallButNotOnceItRuns) {
    int argc = 1;
    char name[] = "velmo_ui_tests";
    char* argv[] = {name, nullptr};
    // A process may hold only one application object, so one that already exists is reused.
    if (!QApplication::instance()) new QApplication(argc, argv);

    {
        InstallerWindow window("1.4.0");
        int installs = 0;
        window.onInstall = [&] { ++installs; };
        window.show();
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Rejected);
        EXPECT_EQ(installs, 0);
    }

    InstallerWindow window("1.4.0");
    int installs = 0;
    window.onInstall = [&] { ++installs; };
    window.show();
    EXPECT_TRUE(showsText(window, "Pasang Velmo v1.4.0?"));
    ASSERT_NE(button(window, "Pasang"), nullptr);
    QTest::mouseClick(button(window, "Pasang"), Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(window.isInstalling());

    // Neither Escape nor the window's close button ends the window of a running install, and it says so.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(showsText(window, "nggak bisa dibatalin"));
    EXPECT_FALSE(button(window, "Batal")->isEnabled());

    // The install's end closes it.
    window.accept();
    EXPECT_FALSE(window.isVisible());
    // Still one: neither the refused attempts to close nor accept() started a second install.
    EXPECT_EQ(installs, 1);
}
