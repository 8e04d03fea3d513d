// Velmo's own icon: loaded from the set the build renders beside the programs, and shown on the About
// box and the assistants' headers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "platform/linux/ApplicationIcon.h"
#include "platform/linux/QtApplication.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"

using namespace velmo;
using platform::linux_impl::applicationIcon;

namespace {

struct ApplicationIcon : ::testing::Test {
    void SetUp() override { ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr); }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }
};

QMessageBox* aboutBox() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "aboutPanel" && window->isVisible())
            return qobject_cast<QMessageBox*>(window);
    return nullptr;
}

}  // namespace

TEST_F(ApplicationIcon, ComesFromTheRenderedSetBesideThePrograms) {
    const QIcon icon = applicationIcon(QStringLiteral(VELMO_PROGRAM_DIR));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(48, 48), QSize(256, 256)}));
    EXPECT_FALSE(icon.pixmap(QSize(64, 64)).isNull());

    // A program without the set beside it takes no picture of some other place.
    testkit::TempDir elsewhere;
    EXPECT_TRUE(applicationIcon(QString::fromStdString((elsewhere.path() / "bin").string()))
                    .availableSizes()
                    .isEmpty());
}

TEST_F(ApplicationIcon, TheAboutBoxShowsItAndHasRoomForItsTitle) {
    const QIcon icon = applicationIcon(QStringLiteral(VELMO_PROGRAM_DIR));
    QApplication::setWindowIcon(icon);
    platform::linux_impl::QtApplication application;
    application.showAboutPanel("Velmo", "1.2.3");
    QMessageBox* box = aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "About Velmo");
    EXPECT_EQ(box->iconPixmap().toImage(), icon.pixmap(QSize(64, 64)).toImage());
    // The title bar holds the title beside the window manager's buttons (about 120 px): a box as narrow
    // as its text alone showed "Abo…lmo".
    const int titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    EXPECT_GE(box->width(), titleWidth + 160) << box->width();
    box->close();
    QApplication::processEvents();
}
