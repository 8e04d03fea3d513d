// The one alert form of the bundle, as the file-manager host shows it (a failure whose message names a
// file in a folder whose name looks like markup) and as the update installer shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "InstallerAlerts.h"
#include "InstallerWindow.h"
#include "PlainTextLabels.h"
#include "platform/linux/QtAlertPresenter.h"
#include "testkit/QtApp.h"
#include "testkit/ShownAlert.h"

using namespace velmo;

TEST(HostAlert, ShowsTheTitleBoldAndAPathAsItStands) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    for (const QString& folder : {testkit::kBoldMarkup, testkit::kImageMarkup}) {
        const std::string message =
            "Gagal mengunci /home/ayu/" + folder.toStdString() + "/catatan.txt: Operation not permitted";
        testkit::ShownAlert shown;
        QString windowTitle;
        // Read before the box is painted: markup would be read then.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = testkit::shownAlert(box);
            windowTitle = box->windowTitle();
            box->accept();
        });
        platform::linux_impl::QtAlertPresenter().runModal("Tindakan Velmo gagal", message);
        EXPECT_EQ(shown.title, "Tindakan Velmo gagal");
        EXPECT_EQ(shown.message, message);
        EXPECT_TRUE(testkit::hasAlertForm(shown)) << folder.toStdString();
        EXPECT_EQ(windowTitle, "Velmo");
    }
}

TEST(InstallerAlerts, TheFailureHasItsTitleInTheBoxOverTheInstallerWindow) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    InstallerWindow question("1.4.0");

    // Over the question, which it keeps the user from until OK.
    const std::unique_ptr<QMessageBox> failure(
        installer::makeFailure(&question, "Update belum bisa dipasang.", "Velmo yang lama tetep aman."));
    const auto shown = testkit::shownAlert(failure.get());
    EXPECT_EQ(shown.title, "Update belum bisa dipasang.");
    EXPECT_EQ(shown.message, "Velmo yang lama tetep aman.");
    EXPECT_TRUE(testkit::hasAlertForm(shown));
    EXPECT_EQ(failure->windowTitle().toStdString(), "Velmo");
    EXPECT_EQ(failure->parentWidget(), &question);
    ASSERT_EQ(failure->buttons().size(), 1);
    EXPECT_EQ(failure->buttonRole(failure->buttons().front()), QMessageBox::AcceptRole);
}
