// The extension host's widgets on Qt's offscreen platform: its pop-up menu and its failure alert.
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "finder_extension/ExtensionFixture.h"
#include "finder_extension/FinderExtensionHost.h"
#include "platform/linux/QtAlertPresenter.h"
#include "testkit/QtApp.h"
#include "ui/FinderExtensionPopup.h"

using namespace velmo;
using namespace velmo::test;

namespace {

// Plays the user against the extension's pop-up menu and failure alert, then checks the status an
// action ends with. The menu and the alert each block in an event loop of their own, so a test
// queues a zero-delay timer before the blocking call; the timer fires inside that loop and sends
// the keys. SetUp makes sure a QApplication exists, which widgets need. Extensions from
// makeRecorded() send their alerts to the same recorder that the tests hand to performIfOffered.
struct FinderExtensionPopup : ExtensionFixture {
    void SetUp() override { ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr); }
    // The extension shows its alerts through the recorder, as in the host.
    std::shared_ptr<FinderSync> makeRecorded() {
        auto f = facilities();
        f.alerts = recording;
        return FinderSync::make(std::move(f));
    }
    std::shared_ptr<RecordingAlertPresenter> recording = std::make_shared<RecordingAlertPresenter>(alerts);
};

// Writes a separator as "-", so that one comparison with titles(menu) covers texts, separators and
// order.
std::vector<std::string> shown(const QMenu& menu) {
    std::vector<std::string> titles;
    for (const QAction* action : menu.actions())
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

}  // namespace

TEST_F(FinderExtensionPopup, ListsTheBuiltMenuAndRunsTheChosenEntry) {
    switchEverythingOn();
    suite()->remove(FinderSuiteKeys::cutPasteActive);
    // Qt reads an ampersand in an action's text as a mnemonic marker; the pasteboard check below
    // shows that the name itself comes through unchanged.
    const fs::path file = home / "R&D notes.txt";
    testkit::writeFile(file, "hello");
    select({file});
    const auto extension = makeRecorded();
    const auto menu = extension->menu(platform::FinderMenuKind::contextualMenuForItems);
    ASSERT_TRUE(menu);

    const auto popup = makeFinderExtensionPopup(*menu);
    EXPECT_EQ(shown(*popup), titles(menu)) << "titles and separators in the built order";

    // The user goes down to the second entry and takes it.
    QTimer::singleShot(0, [] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->actions().at(1)->text(), "Copy Filename");
        // No entry is highlighted when the menu opens: the first Down lands on index 0, the second
        // on index 1, the entry checked above.
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    const auto chosen = chooseFromFinderExtensionPopup(*menu, QPoint(10, 10));
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_EQ(chosen, ContextAction::copyFilename);
    EXPECT_EQ(performIfOffered(*extension, menu, *chosen, *recording), FinderExtensionExit::done);
    EXPECT_EQ(sim.pasteboard->string(), "R&D notes.txt");

    // Dismissed: nothing is chosen.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape); });
    EXPECT_EQ(chooseFromFinderExtensionPopup(*menu, QPoint(10, 10)), std::nullopt);
}

TEST_F(FinderExtensionPopup, TheFailureAlertShowsBothTextsWithOneDefaultButton) {
    // Filled by the timer while the box is up and compared once runModal has returned, when the
    // box can no longer be asked.
    std::string seenText, seenInformative;
    int buttons = 0;
    bool defaultIsOk = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text().toStdString();
        seenInformative = box->informativeText().toStdString();
        buttons = int(box->buttons().size());
        defaultIsOk = box->defaultButton() == box->button(QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Return);  // the default button
    });
    platform::linux_impl::QtAlertPresenter().runModal("Tindakan Velmo gagal", "The folder is gone.");
    EXPECT_EQ(seenText, "Tindakan Velmo gagal");
    EXPECT_EQ(seenInformative, "The folder is gone.");
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(defaultIsOk);
}

TEST_F(FinderExtensionPopup, AFailedActionSaysSoInItsStatus) {
    setSwitch(ContextAction::newTextFile, true);
    const fs::path gone = home / "gone";
    fs::create_directories(gone);
    select({}, gone);
    const auto extension = makeRecorded();
    const auto menu = extension->menu(platform::FinderMenuKind::contextualMenuForContainer);
    // The menu was built while the folder existed, so the action is offered; with the folder gone
    // it is tried and fails.
    fs::remove(gone);
    EXPECT_EQ(performIfOffered(*extension, menu, ContextAction::newTextFile, *recording), FinderExtensionExit::failed);
    EXPECT_EQ(alertTexts().size(), 1u);
    // An action that this menu does not offer gets a status of its own, distinct from one that was
    // tried and failed.
    EXPECT_EQ(performIfOffered(*extension, menu, ContextAction::copyPath, *recording), FinderExtensionExit::notOffered);
}
