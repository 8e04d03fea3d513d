#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <unicode/locid.h>

#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"
#include "PlainTextLabels.h"
#include "ui/ClipboardHistoryPanelController.h"
#include "ui/ClipboardHistoryPanelView.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

using namespace std::chrono_literals;
using namespace velmo;

namespace {

// The utility view model's part for the panel, over a real history service on the simulated host.
struct StandInUtilities : ClipboardHistoryControls {
    // Read again through clipboardHistoryService(), so a test can put another service here as long
    // as it does so before the panel is first shown.
    std::shared_ptr<ClipboardHistoryService> service;
    std::vector<std::string> failures;
    int clears = 0;

    std::shared_ptr<ClipboardHistoryService> clipboardHistoryService() const override { return service; }
    void setClipboardHistoryEnabled(bool on) override { service->setEnabled(on); }
    // Both the list in memory and the store are emptied; clearing just the list would leave the
    // stored entries behind. The counter lets a test see that the button was wired to this call.
    void clearClipboardHistory() override {
        ++clears;
        service->entries = {};
        service->store()->deleteAll();
    }
    // The result decides what the panel does: true closes it, false leaves it open. The message is
    // kept in failures so that a test can compare it.
    bool restoreClipboardHistory(const ClipboardHistoryEntry& entry) override {
        const bool restored = service->restore(entry);
        if (!restored) failures.push_back("Item ini udah nggak ada di Clipboard History.");
        return restored;
    }
};

struct ClipboardHistoryPanelTest : ::testing::Test {
    // Declared before the simulated host, which takes its path, so the folder exists first and is
    // removed after the host is gone.
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<StandInUtilities> utilities = std::make_shared<StandInUtilities>();
    std::unique_ptr<ClipboardHistoryPanelController> controller;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        // This store keeps nothing on disk and needs no keyring, which leaves the keyring's
        // prompts and states to the one test that sets up the encrypted store.
        utilities->service =
            ClipboardHistoryService::make(sim.host(), std::make_shared<VolatileClipboardHistoryStore>());
        // Starts without the regular policy, so that the switch to it when the panel is shown can
        // be observed.
        sim.application->setActivationPolicy(platform::ActivationPolicy::accessory);
        // The panel takes its time from the simulated loop. Ages therefore follow setWallClock()
        // and agree with the clock that the service's host uses.
        controller = std::make_unique<ClipboardHistoryPanelController>(
            utilities, sim.application, [this] { return support::ReferenceDate::from(sim.mainLoop->now()); });
    }

    ClipboardHistoryService& service() { return *utilities->service; }
    // The service is polled by hand right after the copy, so the entry is in the list when this
    // returns and no timer has to elapse.
    void record(std::string text) {
        sim.pasteboard->simulateCopyText(std::move(text));
        service().poll();
    }
    template <class T>
    T* find(const char* name) {
        return controller->panel()->findChild<T*>(QLatin1String(name));
    }
    QString label(const char* name) { return find<QLabel>(name)->text(); }
    QList<QPushButton*> rows() {
        return controller->panel()->findChildren<QPushButton*>(QStringLiteral("clipboardHistoryRow"));
    }
    // The texts in display order, newest entry first. The rows are searched for anew each time,
    // because a change of the history or of the search may replace them.
    QStringList rowValues() {
        QStringList values;
        for (auto* row : rows()) values << row->findChild<QLabel*>(QStringLiteral("clipboardHistoryValue"))->text();
        return values;
    }
};

TEST_F(ClipboardHistoryPanelTest, ShowMakesARegularActiveToolWindowCentredEveryTime) {
    controller->show();
    QWidget* panel = controller->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Clipboard History");
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->size(), QSize(540, 440));
    EXPECT_EQ(panel->minimumSize(), QSize(440, 340));
    EXPECT_EQ(sim.application->activationPolicy(), platform::ActivationPolicy::regular);
    EXPECT_EQ(sim.application->activations(), 1);
    const QPoint centre = panel->screen()->availableGeometry().center();
    // Compares the centres by the sum of the horizontal and vertical distance, with a tolerance
    // because the frame may not be symmetrical.
    EXPECT_LE((panel->frameGeometry().center() - centre).manhattanLength(), 8);  // frame margins of the platform

    panel->move(5, 5);
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    controller->show();
    EXPECT_EQ(controller->panel(), panel);  // kept, not made again
    EXPECT_LE((panel->frameGeometry().center() - centre).manhattanLength(), 8);  // frame margins of the platform

    // Without the view model nothing happens.
    utilities.reset();
    panel->close();
    controller->show();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ClipboardHistoryPanelTest, EmptyStatesAndTheClearButton) {
    controller->show();
    EXPECT_EQ(label("clipboardHistoryEmptyTitle"), "Belum Ada Riwayat");
    EXPECT_EQ(label("clipboardHistoryEmptyDescription"), "Copy teks, link, atau file dulu. Nanti muncul di sini.");
    EXPECT_FALSE(find<QPushButton>("clipboardHistoryClear")->isEnabled());

    service().setEnabled(true);
    // Recorded while the panel is open: the row and the enabled button must appear without showing
    // the panel again.
    record("alpha");
    EXPECT_EQ(rowValues(), QStringList{"alpha"});
    EXPECT_TRUE(find<QPushButton>("clipboardHistoryClear")->isEnabled());

    find<QLineEdit>("clipboardHistorySearch")->setText("zzz");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(label("clipboardHistoryEmptyTitle"), "Tidak Ditemukan");
    EXPECT_EQ(label("clipboardHistoryEmptyDescription"), "Coba cari pake kata lain.");
    // The button follows the whole history, not the filtered rows: "alpha" is still there although
    // the search hides it, so there is something to clear.
    EXPECT_TRUE(find<QPushButton>("clipboardHistoryClear")->isEnabled());

    find<QPushButton>("clipboardHistoryClear")->click();
    EXPECT_EQ(utilities->clears, 1);
    EXPECT_FALSE(find<QPushButton>("clipboardHistoryClear")->isEnabled());
}

TEST_F(ClipboardHistoryPanelTest, CopiedTextsAndFileNamesAreShownAsTheyStand) {
    service().setEnabled(true);
    // A file name holds no "/": its markup has no closing tag.
    const QString fileName = QStringLiteral("<b>Bold &amp; more.txt");
    // The name looks like rich text, with a tag and an entity. A label that guessed its format
    // would render it and show something other than the file's real name.
    sim.pasteboard->simulateCopyFiles({"/home/u/" + fileName.toStdString()});
    service().poll();
    record(testkit::kImageMarkup.toStdString());
    controller->show();
    ASSERT_EQ(rows().size(), 2);
    testkit::expectShownAsPlainText(controller->panel(), testkit::kImageMarkup);
    testkit::expectShownAsPlainText(controller->panel(), fileName);
}

TEST_F(ClipboardHistoryPanelTest, SearchFindsAFolderNameInThePaths) {
    service().setEnabled(true);
    sim.pasteboard->simulateCopyFiles({"/home/u/Rechnungen/2026/a.pdf", "/home/u/Rechnungen/2026/b.pdf"});
    service().poll();
    record("unrelated");
    controller->show();
    // The row shows just the file names, "a.pdf, b.pdf", so the folder can be matched only through
    // the stored paths. The capitals check that case is ignored.
    find<QLineEdit>("clipboardHistorySearch")->setText("RECHNUNGEN");
    EXPECT_EQ(rowValues(), QStringList{"a.pdf, b.pdf"});
    find<QLineEdit>("clipboardHistorySearch")->clear();
    EXPECT_EQ(rowValues(), (QStringList{"unrelated", "a.pdf, b.pdf"}));
}

TEST_F(ClipboardHistoryPanelTest, ARestoredEntryClosesThePanelAFailedOneLeavesItOpen) {
    service().setEnabled(true);
    record("first");
    record("second");
    // The file is never created in the temporary folder, so restoring this entry fails. It is
    // copied last and thus stands in row 0.
    sim.pasteboard->simulateCopyFiles({home / "deleted.txt"});
    service().poll();
    controller->show();
    ASSERT_EQ(rowValues(), (QStringList{"deleted.txt", "second", "first"}));

    rows()[0]->click();  // its file is gone
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(utilities->failures, std::vector<std::string>{"Item ini udah nggak ada di Clipboard History."});

    // Row 2 is "first", the oldest entry. Restoring it puts it on the pasteboard, closes the panel
    // and moves the entry to the top without leaving a duplicate further down.
    rows()[2]->click();
    EXPECT_EQ(sim.pasteboard->string(), "first");
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_EQ(rowValues(), (QStringList{"first", "deleted.txt", "second"}));
}

TEST_F(ClipboardHistoryPanelTest, PauseAndAktifkanSwitchRecordingAndKeepTheList) {
    service().setEnabled(true);
    record("kept");
    controller->show();
    auto* toggle = find<QPushButton>("clipboardHistoryToggle");
    EXPECT_EQ(label("clipboardHistoryStatus"), "Aktif • aman tersimpan di komputer ini");
    EXPECT_EQ(toggle->text(), "Pause");
    // Pausing stops the recording but does not touch the entries, so the list must read the same
    // before and after.
    toggle->click();
    EXPECT_FALSE(service().isEnabled());
    EXPECT_EQ(label("clipboardHistoryStatus"), "Dijeda • clipboard lagi nggak dipantau");
    EXPECT_EQ(toggle->text(), "Aktifkan");
    EXPECT_EQ(rowValues(), QStringList{"kept"});
    toggle->click();
    EXPECT_TRUE(service().isEnabled());
    EXPECT_EQ(toggle->text(), "Pause");

    // A session that does not tell of copies: recording is on, but nothing says "Aktif".
    sim.pasteboard->watchKind = platform::PasteboardWatch::unavailable;
    // Two clicks, off and on again, so that recording is started anew under the changed kind of
    // watch. The button then offers "Pause" because recording is on, while the status tells that
    // copies can't be noticed.
    toggle->click();
    toggle->click();
    EXPECT_EQ(label("clipboardHistoryStatus"), "Clipboard nggak bisa dipantau di sesi ini");
    EXPECT_EQ(toggle->text(), "Pause");
}

// Over the encrypted store on a keyring daemon's first run: the status says when the history waits in
// memory and why, and opening the panel is the act that lets a cancelled prompt come back.
TEST_F(ClipboardHistoryPanelTest, TheStatusSaysWhyTheHistoryIsNotStoredAndOpeningThePanelAsksAgain) {
    sim.keychain->hasKeyring = false;
    // Replaces the service from SetUp with one on the default store, which uses the keyring. It is
    // done before the first show(), so the panel attaches to this one.
    utilities->service = ClipboardHistoryService::make(sim.host());
    // Waits for the state and for the end of any store operation. The state alone could be reached
    // while a write is still under way, and the label would then be read too early.
    const auto settlesAs = [&](ClipboardHistoryStorage storage) {
        return sim.mainLoop->runUntil(
            [&] { return !service().isStoring() && service().storage() == storage; }, 30s);
    };
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::stored));
    service().setEnabled(true);
    record("one");
    // The first recorded entry is what makes a keyring necessary, so the prompt comes now and not
    // when the service is made.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return sim.keychain->isPromptOpen(); }, 30s));
    controller->show();  // while the prompt is open: no second one beside it
    ASSERT_TRUE(sim.mainLoop->runUntil(
        [&] { return label("clipboardHistoryStatus") == "Aktif • belum tersimpan, keyring lagi disiapin"; },
        30s));
    sim.keychain->dismissPrompt();
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::keyringDismissed));
    EXPECT_EQ(label("clipboardHistoryStatus"), "Aktif • belum tersimpan, keyring batal dibikin");
    EXPECT_EQ(sim.keychain->promptCount(), 1);
    // Pausing changes just the first half of the status. The reason why the history isn't stored
    // stays visible, since the entries are still only in memory.
    find<QPushButton>("clipboardHistoryToggle")->click();
    EXPECT_EQ(label("clipboardHistoryStatus"), "Dijeda • belum tersimpan, keyring batal dibikin");

    controller->panel()->close();
    controller->show();
    // A dismissed prompt does not return by itself; the count was still 1 above. Opening the panel
    // again raises it to 2, and answering lets the waiting history be stored.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return sim.keychain->isPromptOpen(); }, 30s));
    EXPECT_EQ(sim.keychain->promptCount(), 2);
    sim.keychain->answerPrompt();
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::stored));
    EXPECT_EQ(label("clipboardHistoryStatus"), "Dijeda • clipboard lagi nggak dipantau");

    // Locked after a successful store, so the next write fails for another reason than before.
    // Recording has to be switched on again first, because it was paused above.
    sim.keychain->locked = true;
    find<QPushButton>("clipboardHistoryToggle")->click();
    record("two");
    ASSERT_TRUE(settlesAs(ClipboardHistoryStorage::keyringLocked));
    EXPECT_EQ(label("clipboardHistoryStatus"), "Aktif • belum tersimpan, keyring masih kekunci");
    // Keyring calls can block for as long as a prompt is open, so none of them may be made on the
    // main thread.
    EXPECT_EQ(sim.keychain->mainThreadCalls(), 0);
}

TEST_F(ClipboardHistoryPanelTest, ExpiredEntriesAreGoneBeforeThePanelShows) {
    service().setEnabled(true);
    record("old");
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 3 * 24h);
    record("recent");
    // Shown once while both entries are valid, so the panel already has a row for "old". The
    // second show() must drop that row rather than present the earlier content.
    controller->show();
    controller->panel()->close();
    // "old" is now seven days and one second old, "recent" four days and one second. Just the
    // first is past the limit, and the extra second puts it clearly beyond seven days.
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 4 * 24h + 1s);
    controller->show();
    EXPECT_EQ(rowValues(), QStringList{"recent"});
}

TEST(ClipboardHistoryRelativeTime, CountsInTheLargestFittingUnitOfTheLocale) {
    // The default locale belongs to the whole process, so it is remembered here and put back at
    // the end; other tests would otherwise get Indonesian texts.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const support::ReferenceDate now{800000000};
    const auto before = [&](double seconds) {
        return relativeTimeText(support::ReferenceDate{now.secondsSinceReferenceDate - seconds}, now);
    };
    EXPECT_EQ(before(5), "5 seconds ago");
    // Parts of a unit are cut off, not rounded: 59.9 seconds stay 59 and do not become a minute,
    // and 125 seconds, two minutes and five seconds, give 2 minutes.
    EXPECT_EQ(before(59.9), "59 seconds ago");
    EXPECT_EQ(before(125), "2 minutes ago");
    EXPECT_EQ(before(3 * 3600 + 10), "3 hours ago");
    EXPECT_EQ(before(6 * 86400), "6 days ago");
    // The same span is asked for again after the switch, so the text must be made for the locale
    // in force at the call and not for one remembered from the first use.
    icu::Locale::setDefault(icu::Locale("id_ID"), status);
    EXPECT_EQ(before(125), "2 menit yang lalu");
    icu::Locale::setDefault(previous, status);
}

}  // namespace
