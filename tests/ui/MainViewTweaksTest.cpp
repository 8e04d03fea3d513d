// The Tweaks page: its sections and rows, what a feature row shows for each state of its model, and
// what the switches do to the models and to the restore flags.
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "MainViewFixture.h"
#include "ui/BusyIndicator.h"
#include "ui/ElidedLabel.h"
#include "ui/ExtensionGate.h"
#include "ui/FeatureToggleRow.h"

using namespace velmo;
using Fixture = testkit::MainViewFixture;
using Kind = FeatureState::Kind;

namespace {

// Shared ground for the page's tests: rows are found by their title, driven through their switches
// or models, and what happened is read back from one log. The derived fixtures below add helpers
// for the pointer and Keep Awake rows and for the file manager rows.
struct TweaksPage : Fixture {
    // State changes and remember callbacks go into this one list, so a test can compare the order
    // between them and not only what occurred. Tests clear it before the step they want to look
    // at.
    std::vector<std::string> log;

    QScrollArea* tweaks() const { return view->page(SidebarDestination::tweaks); }
    // The title must match exactly. A miss records a failure and returns null, and the callers use
    // the pointer without a check, so a title changed on the page has to be changed in the tests
    // too.
    FeatureToggleRow* row(const QString& title) const {
        for (auto* found : tweaks()->findChildren<FeatureToggleRow*>())
            if (found->title() == title) return found;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    // Clicks the row's switch as the user does; the setter returns before any posted task runs.
    void click(const QString& title) { row(title)->toggle()->click(); }
    // Writes every change of the model's state into the log, under the given name.
    void trace(const std::string& name, const std::shared_ptr<PermissionedEventTapViewModel>& vm) {
        // The connection is kept in a member because the trace has to last beyond this call. A
        // test that is done with a model clears the vector.
        connections.push_back(vm->state.changed.connect([this, name](const FeatureState& state) {
            // Indexed by the numeric value of the kind, so the order here must be that of the
            // enum: value 1 is logged as "inactive", value 5 as "active". A kind added or moved
            // there needs the same change here.
            static const char* names[] = {
                "failed",     "inactive", "requestingPermission", "awaitingConfirmation",
                "activating", "active",   "deactivating"};
            log.push_back(name + ":" + names[static_cast<int>(state.kind())]);
        }));
    }
    // Makes a callback for one of the remember actions that only logs its argument, for example
    // "Smooth Scrolling(false)". It holds a pointer to the fixture and must not be called after
    // the test has ended.
    std::function<void(bool)> recordRemember(const std::string& name) {
        return [this, name](bool flag) { log.push_back(name + "(" + (flag ? "true" : "false") + ")"); };
    }
    // Takes the model through its whole enable flow without the switch or the alert. Permissions
    // must have been granted before: without them the request stops at requestingPermission and
    // the final check fails. The ASSERT leaves only this helper, so the calling test goes on after
    // such a failure.
    void activate(const std::shared_ptr<PermissionedEventTapViewModel>& vm) {
        vm->requestEnable();
        vm->confirmActivation();
        sim.mainLoop->runUntilIdle();
        ASSERT_EQ(vm->state.get(), FeatureState::active);
    }

    // Declared after the log, so it is destroyed first: the callbacks held here write into the
    // log.
    std::vector<support::Connection> connections;
};

// What a row shows: its switch, the busy indicator, whether the switch can be used, the second line.
struct Shown {
    bool on;
    bool busy;
    bool enabled;
    std::string line;
    // Lets a test compare the four values in one expectation, so a wrong combination, such as busy
    // while on, fails as a whole.
    bool operator==(const Shown&) const = default;
};
// GoogleTest prints both sides of a failed comparison with this operator; it must stay in the
// namespace of the struct to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{on " << s.on << ", busy " << s.busy << ", enabled " << s.enabled << ", \"" << s.line
               << "\"}";
}
// Uses isHidden and not isVisible for the indicator, since many of these tests never show a window
// and isVisible is false for every widget in a window that is not shown.
Shown shown(const FeatureToggleRow* row) {
    return {row->toggle()->isChecked(), !row->busyIndicator()->isHidden(), row->toggle()->isEnabled(),
            row->secondLine()->text().toStdString()};
}

}  // namespace

TEST_F(TweaksPage, ThePageHasItsSectionsAndRowsInOrder) {
    // The view must exist before tweaks(), row() or click() is used, as they all go through it.
    makeView();
    EXPECT_EQ(tweaks()->findChild<QLabel*>("pageTitle")->text(), "Tweaks");
    // Each section's rows as "title|detail".
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    // findChildren goes through the object tree depth first, in the order of each parent's
    // children, so the vectors built here carry the order of sections and rows into the comparison
    // below.
    for (auto* section : tweaks()->findChildren<QWidget*>("section")) {
        // Starts the section with an empty list; the loop over its rows then fills it through
        // back().
        sections.push_back({section->findChild<QLabel*>("sectionHeader")->text().toStdString(), {}});
        // Goes by the text block and not by the row class, because the page mixes several kinds of
        // rows: toggle rows, the duration picker and the rows of the file manager actions all have
        // such a block.
        for (auto* text : section->findChildren<QWidget*>("rowText"))
            sections.back().second.push_back(
                text->findChild<QLabel*>("rowTitle")->text().toStdString() + "|" +
                text->findChild<ElidedLabel*>("rowDetail")->text().toStdString());
        // One divider between each two rows.
        EXPECT_EQ(section->findChildren<QWidget*>("rowDivider").size() + 1, sections.back().second.size());
    }
    // Compared as a whole, so a row that moves, a new row or one changed word fails the test. The
    // last three sections hold 5, 3 and 8 rows, which are the 16 action rows counted further down.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"System",
         {"Cleaning Mode|Bersihin komputer dan layar tanpa kepencet apa-apa. Tekan Super 6x buat balik.",
          "Cat Mode|Kunci semua input, layar tetep nyala. Aman dari kucing. Tekan Super 6x buat balik.",
          "Fine Volume & Brightness|Atur volume dan brightness lebih halus, nggak lompat-lompat.",
          "Smooth Scrolling|Bikin gerakan roda mouse lebih halus. Trackpad tetap seperti biasa.",
          "Reverse Scroll|Balik arah roda mouse tanpa mengubah arah trackpad.",
          "Keep Awake|Biar komputer ini nggak tidur pas download, presentasi, atau kerja lama.",
          "Keep Awake duration|Matiin otomatis biar baterai nggak bablas.",
          "Hide Mouse Cursor|Sembunyiin pointer kalau lagi nggak dipake.",
          "Center Mouse Pointer|Taruh pointer di tengah layar tiap komputer ini dibuka."}},
        {"File Manager",
         {"File Manager Cut & Paste|Cut dan pindahin file pake Ctrl+X lalu Ctrl+V, kayak di Windows.",
          "Open Files with Return|Buka file atau folder cukup pake tombol Return.",
          "Delete Key to Trash|Buang file ke Trash cukup pake tombol Backspace."}},
        {"File Manager — Copy",
         {"Copy Path|Salin alamat lengkap file. Tinggal paste di mana aja.",
          "Copy Filename|Salin nama file tanpa ngetik ulang.",
          "Copy File URL|Salin link lokal buat buka file langsung di komputer ini.",
          "Copy File Contents|Salin isi file teks tanpa perlu dibuka.",
          "Copy Folder Tree|Salin susunan folder dan isinya jadi daftar rapi."}},
        {"File Manager — Inspect",
         {"File Checksum|Bikin sidik jari file buat cek isinya masih utuh.",
          "Compare Files|Cek beberapa file beneran sama atau cuma namanya doang.",
          "Duplicate Image without Metadata|Bikin salinan gambar tanpa lokasi dan info kamera. Aslinya "
          "aman."}},
        {"File Manager — Actions",
         {"New Text File|Bikin file teks kosong dari menu klik kanan.",
          "New Markdown File|Bikin file Markdown kosong dari menu klik kanan.",
          "New Word Document|Bikin dokumen Word kosong dari menu klik kanan.",
          "New Excel Spreadsheet|Bikin spreadsheet Excel kosong dari menu klik kanan.",
          "New PowerPoint Presentation|Bikin presentasi PowerPoint kosong dari menu klik kanan.",
          "Open in Terminal|Buka folder pilihanmu langsung di Terminal.",
          "Show / Hide Hidden Files|Tampilin atau sembunyiin file rahasia di file manager.",
          "Lock / Unlock Files|Kunci file biar nggak gampang diubah atau dihapus."}},
    };
    EXPECT_EQ(sections, expected);

    // Every action has one row; only the comparison has no menu switch.
    QStringList actions;
    // Action rows are of different widget kinds and share only this dynamic property. Other
    // widgets answer with an invalid variant and are passed over.
    for (auto* found : tweaks()->findChildren<QWidget*>())
        if (found->property("finderAction").isValid()) actions << found->property("finderAction").toString();
    // 5 copy rows, 3 inspect rows and 8 action rows. The total catches a row whose value is not in
    // the list of actions, the loop after it an action with no row or with two.
    EXPECT_EQ(actions.size(), 16);
    for (const auto action : allFinderActions)
        EXPECT_EQ(actions.count(QString::fromUtf8(rawValue(action).data())), 1) << rawValue(action);
    // This object name is borne only by the row without a menu switch; the other action rows use
    // other names. The lock test further down relies on the same distinction.
    const auto compare = tweaks()->findChildren<QWidget*>("finderRow");
    ASSERT_EQ(compare.size(), 1);
    // The one button is "Choose…"; a menu switch would make it two.
    EXPECT_EQ(compare.front()->findChildren<QAbstractButton*>().size(), 1);

    // The six rows with "Choose…" and a menu switch carry a small switch without a label.
    const auto actionRows = tweaks()->findChildren<QWidget*>("finderMenuActionRow");
    // Of the 16 action rows, 1 has only "Choose…" and 6 have both controls, which leaves 9 with a
    // switch alone.
    EXPECT_EQ(actionRows.size(), 6);
    for (auto* found : actionRows) {
        EXPECT_EQ(found->findChild<QPushButton*>("chooseButton")->text(), "Choose…");
        EXPECT_EQ(found->findChild<SwitchButton*>()->controlSize(), SwitchButton::Size::small);
        EXPECT_TRUE(found->findChild<SwitchButton*>()->accessibleName().isEmpty());
    }
    for (auto* found : tweaks()->findChildren<FeatureToggleRow*>()) {
        // The switch carries the title for assistive technology and shows no text of its own.
        EXPECT_EQ(found->toggle()->accessibleName(), found->title());
        EXPECT_TRUE(found->toggle()->text().isEmpty());
        EXPECT_EQ(found->toggle()->controlSize(), SwitchButton::Size::regular);
        // A lower bound, not an exact height: a row may grow, for instance for more text, but not
        // shrink below it.
        EXPECT_GE(found->minimumHeight(), 54);
    }
}

// The launch shows the page down to its fold at the first frame; the sections below come right after
// it without the user doing anything, in their places. Whoever needs the whole page sooner gets it.
TEST_F(TweaksPage, TheLaunchBuildsTheSectionsBelowTheFoldAfterTheFirstFrame) {
    const QStringList all = {"System", "File Manager", "File Manager — Copy", "File Manager — Inspect",
                             "File Manager — Actions"};
    // Reads the layout and not the object tree, since sections added late are at the end of the
    // tree wherever they are placed. Only the layout tells whether they were inserted above the
    // closing stretch.
    const auto headersInLayout = [](QScrollArea* page) {
        QStringList headers;
        QLayout* column = page->widget()->findChild<QWidget*>("pageColumn")->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* section = column->itemAt(i)->widget(); section && section->objectName() == "section")
                headers << section->findChild<QLabel*>("sectionHeader")->text();
        // The stretch that holds the column at the top stays last.
        EXPECT_EQ(column->itemAt(column->count() - 1)->widget(), nullptr);
        return headers;
    };
    // Both ways to the full page are tried: the first pass waits for the frame, the second asks
    // for the page earlier. The second also shows that the frame does not add the sections again.
    for (const bool askedBeforeTheFrame : {false, true}) {
        SCOPED_TRACE(askedBeforeTheFrame ? "whole page asked first" : "first frame first");
        // Each pass needs an application whose first frame is still to come; the one from the pass
        // before has already drawn it. It is put in place before the view is made.
        sim.application = std::make_shared<platform::sim::SimApplication>();
        sim.application->holdsFirstFrame = true;
        makeView();
        QMainWindow window;
        // setCentralWidget makes the window the owner of the view, which the fixture owns as well.
        // The view therefore has to be taken out again before the window is destroyed, or it would
        // be deleted twice.
        window.setCentralWidget(view.get());
        window.show();
        // detailView gives the page as it stands, while page() completes it first. tweaks() and
        // row() use page(), so they must not be called before the check for the single section.
        QScrollArea* shown = view->detailView();
        EXPECT_EQ(headersInLayout(shown), QStringList{"System"});
        if (askedBeforeTheFrame) {
            // The sections are there as soon as page() returns, with the frame still held back.
            EXPECT_EQ(headersInLayout(view->page(SidebarDestination::tweaks)), all);
        }
        // Neither Qt's events nor the simulated main loop run between this and the checks, so the
        // sections have to be added within the frame callback itself.
        sim.application->drawFirstFrame();
        // The page is completed in place: the same scroll area stays, so a scroll position or a
        // pointer held by the window remains good.
        EXPECT_EQ(view->detailView(), shown);
        EXPECT_EQ(headersInLayout(shown), all);
        // Widgets added to a window already on screen are shown through posted events, so these
        // must be handled before isVisible can be true.
        QApplication::processEvents();
        for (auto* found : shown->findChildren<FeatureToggleRow*>())
            EXPECT_TRUE(found->isVisible()) << found->title().toStdString();
        // The rows below the fold follow their models as the others do.
        grantPermissions();
        // In the second pass this also confirms that the first one left the feature off.
        EXPECT_FALSE(row("File Manager Cut & Paste")->toggle()->isChecked());
        activate(models().finderCutPasteViewModel);
        EXPECT_TRUE(row("File Manager Cut & Paste")->toggle()->isChecked());
        models().finderCutPasteViewModel->deactivate();
        sim.mainLoop->runUntilIdle();
        // Gives the view back to the fixture alone, which then deletes it on the next line while
        // the window still exists.
        window.takeCentralWidget();
        view.reset();
    }
}

TEST_F(TweaksPage, ATweakRowFollowsEveryStateOfItsModel) {
    makeView();
    struct Case {
        const char* title;
        std::shared_ptr<PermissionedEventTapViewModel> vm;
        const char* waiting;  // the line while Accessibility is awaited
    };
    const auto& m = models();
    // The waiting line is part of the case because its wording is not the same in all rows: some
    // begin with "Nunggu", others with "Menunggu".
    const std::vector<Case> kinds = {
        {"Cleaning Mode", m.cleaningModeViewModel, "Nunggu izin Accessibility…"},
        {"Delete Key to Trash", m.finderBackspaceViewModel, "Nunggu izin Accessibility…"},
        {"File Manager Cut & Paste", m.finderCutPasteViewModel, "Nunggu izin Accessibility…"},
        {"Open Files with Return", m.finderOpenWithReturnViewModel, "Menunggu izin Accessibility…"},
        {"Fine Volume & Brightness", m.fineMediaControlsViewModel, "Menunggu izin Accessibility…"},
        {"Smooth Scrolling", m.smoothScrollingViewModel, "Menunggu izin Accessibility…"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.title);
        const FeatureToggleRow* r = row(kind.title);
        // Read while the model is still inactive, as it serves below as the expected second line
        // of each state that shows the plain detail. After the request the line would hold the
        // waiting text.
        const std::string detail = r->secondLine()->text().toStdString();
        EXPECT_EQ(shown(r), (Shown{false, false, true, detail}));

        // This test leaves out grantPermissions on purpose, as with the grants the request would
        // go straight on to the confirmation and the waiting line would not appear.
        kind.vm->requestEnable();  // nothing is granted: it asks and waits
        ASSERT_EQ(kind.vm->state.get(), FeatureState::requestingPermission);
        EXPECT_EQ(shown(r), (Shown{false, true, false, kind.waiting}));

        // The three transitional states show the indicator and block the switch; only active turns
        // it on. While a confirmation is open the switch stays off but usable. A failure shows a
        // fixed line and not its own message, so "Tap-nya ditolak." must not appear in the row.
        const std::vector<std::pair<FeatureState, Shown>> table = {
            {FeatureState::awaitingConfirmation, {false, false, true, detail}},
            {FeatureState::activating, {false, true, false, "Lagi dinyalain…"}},
            {FeatureState::active, {true, false, true, detail}},
            {FeatureState::deactivating, {false, true, false, "Lagi dimatiin…"}},
            {FeatureState::failed("Tap-nya ditolak."),
             {false, false, true, "Belum berhasil. Klik switch buat coba lagi."}},
            {FeatureState::inactive, {false, false, true, detail}},
        };
        for (const auto& [state, expected] : table) {
            // Sets the published state directly, past the enable flow, so each state can be tried
            // in turn. No loop runs before the check: the row has to follow within the assignment.
            kind.vm->state = state;
            EXPECT_EQ(shown(r), expected) << static_cast<int>(state.kind());
        }
    }
}

TEST_F(TweaksPage, ARowThisSessionCannotRunIsLockedWithItsReasonAndAClickAsksNothing) {
    using platform::EventTapUse;
    // These six rewrite input events and the two modes block them. The session answers for each
    // use separately, so each list has its own availability and its own reason.
    const std::vector<const char*> tapRows = {"Fine Volume & Brightness", "Smooth Scrolling",
                                              "Reverse Scroll",           "File Manager Cut & Paste",
                                              "Open Files with Return",   "Delete Key to Trash"};
    const std::vector<const char*> modeRows = {"Cleaning Mode", "Cat Mode"};
    const std::string tapReason =
        "Nggak bisa jalan di sesi desktop ini: sistemnya nggak ngizinin aplikasi ngubah input.";
    const std::string modeReason = "Nggak bisa jalan di sesi desktop ini: butuh layar X11, bukan Wayland.";
    struct Case {
        bool rewriting;
        bool blocking;
    };
    // All four combinations, so that a row locked by the wrong one of the two answers is found.
    // With rewriting false and blocking true, for example, the six tap rows are locked and the two
    // modes are not.
    for (const auto& session : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "rewriting " << session.rewriting << ", blocking " << session.blocking);
        sim.eventTaps->setAvailableInSession(EventTapUse::rewriteInput, session.rewriting);
        sim.eventTaps->setAvailableInSession(EventTapUse::blockInput, session.blocking);
        grantPermissions();
        // The runtime is built anew after the session's answers are set, so its services and
        // models start out under them; the view is then made for this runtime.
        runtime = AppRuntime::make(sim.host());
        makeView();
        const auto& m = models();
        // Filled again in each pass, because the models belong to the runtime just made.
        const std::map<std::string, std::shared_ptr<PermissionedEventTapViewModel>> vms = {
            {"Fine Volume & Brightness", m.fineMediaControlsViewModel},
            {"Smooth Scrolling", m.smoothScrollingViewModel},
            {"Reverse Scroll", m.reverseScrollViewModel},
            {"File Manager Cut & Paste", m.finderCutPasteViewModel},
            {"Open Files with Return", m.finderOpenWithReturnViewModel},
            {"Delete Key to Trash", m.finderBackspaceViewModel},
            {"Cleaning Mode", m.cleaningModeViewModel},
            {"Cat Mode", m.catModeViewModel}};
        for (const auto& [rows, available, reason] : {std::tuple{tapRows, session.rewriting, tapReason},
                                                      std::tuple{modeRows, session.blocking, modeReason}}) {
            for (const char* title : rows) {
                SCOPED_TRACE(title);
                FeatureToggleRow* r = row(title);
                const auto& vm = vms.at(title);
                // A row may have no effect at all when it is unlocked, which counts as full
                // opacity. A locked row must have one with the gate's value.
                const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(r->graphicsEffect());
                EXPECT_EQ(effect ? effect->opacity() : 1.0, available ? 1.0 : ExtensionGate::lockedOpacity);
                EXPECT_EQ(r->toggle()->isEnabled(), available);
                EXPECT_EQ(r->lockNote()->isHidden(), available);
                EXPECT_EQ(r->lockNote()->text().toStdString(), available ? "" : reason);
                // The detail stays; the reason is a line of its own.
                EXPECT_FALSE(r->secondLine()->text().isEmpty());

                // Real mouse events and not click(), since click() does nothing on a disabled
                // button. This way anything the locked row might do with a press would show up.
                QTest::mouseClick(r->toggle(), Qt::LeftButton);
                // Both loops have to run: the enable flow is a task on the simulated main loop,
                // and Qt's own events may still be pending. Otherwise the checks that nothing
                // happened would pass merely because it was too early.
                sim.mainLoop->runUntilIdle();
                QApplication::processEvents();
                if (available) {
                    EXPECT_EQ(vm->state.get(), FeatureState::awaitingConfirmation);
                    EXPECT_NE(view->presentedAlert(), nullptr);
                    // Closes the alert and returns the model to rest, so the next row does not
                    // find this one's confirmation still open.
                    vm->cancelConfirmation();
                    sim.mainLoop->runUntilIdle();
                    QApplication::processEvents();
                } else {
                    // The permissions are granted here, so a request that got past the lock would
                    // go to awaitingConfirmation. Staying inactive with no failure message and no
                    // alert means that the click was not taken up at all.
                    EXPECT_EQ(vm->state.get(), FeatureState::inactive);
                    EXPECT_FALSE(vm->failureMessage.get().has_value());
                    EXPECT_EQ(view->presentedAlert(), nullptr);
                    // Nor does a saved flag bring it up at launch.
                    EXPECT_FALSE(vm->restoreAtLaunch());
                    EXPECT_EQ(vm->state.get(), FeatureState::inactive);
                }
            }
        }
        // The view goes before the next pass replaces the runtime it was made for.
        view.reset();
        QApplication::processEvents();
    }
}

TEST_F(TweaksPage, TheModesExcludeEachOtherThroughTheirSwitches) {
    grantPermissions();
    makeView();
    const auto& m = models();
    // Both models write into the same log under different names, so the sequence across the two
    // can be checked.
    trace("cleaning", m.cleaningModeViewModel);
    trace("cat", m.catModeViewModel);

    // With both off, Cleaning Mode's switch starts only its own flow, after the setter returned.
    click("Cleaning Mode");
    EXPECT_TRUE(log.empty());
    // The switch shows the model and not the click: it goes back to off at once and turns on only
    // when the feature is active, after the confirmation.
    EXPECT_FALSE(row("Cleaning Mode")->toggle()->isChecked());
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"cleaning:awaitingConfirmation"}));
    m.cleaningModeViewModel->confirmActivation();
    sim.mainLoop->runUntilIdle();
    ASSERT_EQ(m.cleaningModeViewModel->state.get(), FeatureState::active);
    EXPECT_TRUE(row("Cleaning Mode")->toggle()->isChecked());

    // Cat Mode on ends Cleaning Mode inside the setter; Cat Mode's own flow starts afterwards.
    log.clear();
    click("Cat Mode");
    // Read before the loop runs, so the other mode has ended by the time the click returns. If
    // both changes were posted, Cat Mode's flow could begin while Cleaning Mode still held the
    // input.
    EXPECT_EQ(log, (std::vector<std::string>{"cleaning:deactivating", "cleaning:inactive"}));
    EXPECT_FALSE(row("Cleaning Mode")->toggle()->isChecked());
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"cleaning:deactivating", "cleaning:inactive",
                                             "cat:awaitingConfirmation"}));
    m.catModeViewModel->confirmActivation();
    sim.mainLoop->runUntilIdle();
    ASSERT_EQ(m.catModeViewModel->state.get(), FeatureState::active);

    // Off touches only its own mode, even while the other one runs as well.
    activate(m.cleaningModeViewModel);
    // Cleaning Mode was started through its model, past the switch that would have ended Cat Mode,
    // and so both are running now. The entries of that start are dropped.
    log.clear();
    click("Cat Mode");
    sim.mainLoop->runUntilIdle();
    // No "cleaning" entry may appear here: the exclusion belongs to switching on.
    EXPECT_EQ(log, (std::vector<std::string>{"cat:deactivating", "cat:inactive"}));
    EXPECT_EQ(m.cleaningModeViewModel->state.get(), FeatureState::active);
    EXPECT_TRUE(row("Cleaning Mode")->toggle()->isChecked());
    EXPECT_FALSE(row("Cat Mode")->toggle()->isChecked());
}

TEST_F(TweaksPage, ATweakSwitchedOffIsStoppedThenForgottenAndSwitchedOnStoresNothing) {
    // The model comes from a function and not as a pointer, because the table is needed before the
    // view is made, to install the callbacks. The last member points at the field of the actions
    // that belongs to the row.
    struct Case {
        const char* title;
        std::function<std::shared_ptr<PermissionedEventTapViewModel>(const MainViewModels&)> vm;
        std::function<void(bool)> MainViewActions::*remember;
    };
    const std::vector<Case> cases = {
        {"Fine Volume & Brightness", [](auto& m) { return m.fineMediaControlsViewModel; },
         &MainViewActions::rememberFineMediaControls},
        {"Smooth Scrolling", [](auto& m) { return m.smoothScrollingViewModel; },
         &MainViewActions::rememberSmoothScrolling},
        {"Reverse Scroll", [](auto& m) { return m.reverseScrollViewModel; },
         &MainViewActions::rememberReverseScroll},
        {"File Manager Cut & Paste", [](auto& m) { return m.finderCutPasteViewModel; },
         &MainViewActions::rememberFinderCutPaste},
        {"Open Files with Return", [](auto& m) { return m.finderOpenWithReturnViewModel; },
         &MainViewActions::rememberFinderOpenWithReturn},
        {"Delete Key to Trash", [](auto& m) { return m.finderBackspaceViewModel; },
         &MainViewActions::rememberFinderBackspace},
    };
    grantPermissions();
    // Installed before the view is made, so that it is built with these callbacks. The expression
    // reads as actions.*(c.remember), since the dot binds more tightly than the pointer-to-member
    // operator.
    for (const auto& c : cases) actions.*c.remember = recordRemember(c.title);
    makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto vm = c.vm(models());
        // Brought up before the trace is connected, so the log covers only what the switch does.
        activate(vm);
        trace("state", vm);
        log.clear();
        click(c.title);
        // Complete when the click returns, without a run of the loop. The flag is cleared last,
        // when the feature has stopped.
        EXPECT_EQ(log, (std::vector<std::string>{"state:deactivating", "state:inactive",
                                                 std::string(c.title) + "(false)"}));
        EXPECT_FALSE(row(c.title)->toggle()->isChecked());

        log.clear();
        click(c.title);
        EXPECT_TRUE(log.empty());  // the enable flow runs as a task of its own
        sim.mainLoop->runUntilIdle();
        // No entry with "(true)" may follow: the click only opens the confirmation, and nothing is
        // remembered for a feature that has not been confirmed.
        EXPECT_EQ(log, (std::vector<std::string>{"state:awaitingConfirmation"}));
        vm->cancelConfirmation();
        // Ends the trace of this model before the next case, which logs under the same name
        // "state".
        connections.clear();
    }
}

TEST_F(TweaksPage, FineVolumeReadsTheDisplaysBeforeItsConfirmationShows) {
    struct Case {
        const char* what;
        std::function<void()> displays;
        // Three answers: true for an external display, false for none, and no value when the list
        // could not be read. Each leads to its own message.
        std::optional<bool> expected;
        const char* message;
    };
    // The second value of a display says whether it is built in: {1, true} alone gives false, and
    // {2, false} beside it makes the answer true.
    const std::vector<Case> cases = {
        {"a monitor",
         [&] {
             sim.displays->setDisplays({{1, true}, {2, false}});
         },
         true,
         "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau monitor eksternal diatur "
         "aplikasi lain, hasilnya mengikuti aplikasi itu."},
        {"built in only",
         [&] {
             sim.displays->setDisplays({{1, true}});
         },
         false, "Volume dan brightness bakal naik-turun lebih halus."},
        {"unreadable", [&] { sim.displays->failList(); }, std::nullopt,
         "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau memakai monitor eksternal, "
         "hasilnya mungkin mengikuti aplikasi pengontrol monitor."},
    };
    grantPermissions();
    makeView();
    const auto vm = models().fineMediaControlsViewModel;
    // Filled at the very moment the state becomes awaitingConfirmation. Reading the model after
    // the loop has run would also accept an answer that arrived once the alert was already up.
    std::optional<FineMediaControlEnvironment> whenConfirming;
    connections.push_back(vm->state.changed.connect([&](const FeatureState& state) {
        if (state == FeatureState::awaitingConfirmation) whenConfirming = vm->environment.get();
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value set after this always differs from the expected one: no value where true or
        // false is expected, true where no value is. A switch that skipped the reading would thus
        // fail in each case.
        c.displays();
        // A stale answer that only the switch's fresh reading can replace.
        vm->environment =
            FineMediaControlEnvironment{c.expected.has_value() ? std::nullopt : std::optional(true)};
        // Cleared so that the reading of the case before cannot stand in for this one.
        whenConfirming.reset();
        click("Fine Volume & Brightness");
        sim.mainLoop->runUntilIdle();
        // There are two optionals: the outer one says whether the confirmation was reached, the
        // inner one is the answer itself and may rightly be empty. The outer must be checked
        // before it is dereferenced.
        ASSERT_TRUE(whenConfirming.has_value());
        EXPECT_EQ(whenConfirming->hasExternalDisplay, c.expected);
        EXPECT_EQ(view->presentedBindingName(), "fineMediaControlsConfirmationBinding");
        EXPECT_EQ(view->presentedAlert()->informativeText().toStdString(), c.message);
        // Back to inactive, so that the click of the next case starts a new flow.
        vm->cancelConfirmation();
    }
}

TEST_F(TweaksPage, WithTheExtensionOffTheMenuRowsAreLockedAndFadedAndCompareFilesIsNot) {
    makeView();
    std::size_t switches = 0, chooseButtons = 0;
    for (auto* found : tweaks()->findChildren<QWidget*>()) {
        if (!found->property("finderAction").isValid()) continue;
        // Only the comparison row is free of the gate. In the gated rows "Choose…" is locked along
        // with the switch.
        const bool gated = found->objectName() != "finderRow";
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(found->graphicsEffect());
        EXPECT_EQ(effect ? effect->opacity() : 1.0, gated ? ExtensionGate::lockedOpacity : 1.0)
            << found->property("finderAction").toString().toStdString();
        for (auto* button : found->findChildren<QAbstractButton*>()) {
            EXPECT_EQ(button->isEnabled(), !gated) << button->objectName().toStdString();
            if (qobject_cast<SwitchButton*>(button))
                ++switches;
            else
                ++chooseButtons;
        }
    }
    // 16 action rows less the comparison.
    EXPECT_EQ(switches, 15u);
    // The 6 rows with both controls and the comparison. The counts also guard the loop, which
    // would pass without checking anything if no row were found.
    EXPECT_EQ(chooseButtons, 7u);
}

TEST_F(TweaksPage, ADetailThatFitsItsRowStaysOnOneLine) {
    QMainWindow window;
    window.setCentralWidget(&makeView());
    // The width decides how the text breaks, so the result holds for a window of this size.
    window.resize(1000, 700);
    window.show();
    // The layouts must have run, otherwise width() below would not be the width the label really
    // gets.
    QApplication::processEvents();
    for (auto* detail : tweaks()->findChildren<ElidedLabel*>("rowDetail"))
        EXPECT_EQ(detail->visibleLines(detail->width()).size(), 1) << detail->text().toStdString();
    window.takeCentralWidget();
}

TEST_F(TweaksPage, ALockedMenuSwitchStillShowsWhetherTheActionIsInTheMenu) {
    makeView();
    // A restore of the settings, say, turns two switches on while the extension is off.
    models().utilityViewModel->finderMenuSettings()->setEnabled(true, FinderAction::copyPath);
    // Written to the settings directly, since the row's own binding refuses changes while the
    // extension is off.
    models().utilityViewModel->finderMenuSettings()->setEnabled(true, FinderAction::openInTerminal);
    // The last action was not switched on and serves as the counter-check: its switch must be off,
    // so a lock that showed every switch as on would fail.
    for (const auto action : {FinderAction::copyPath, FinderAction::openInTerminal, FinderAction::checksum}) {
        for (auto* found : tweaks()->findChildren<QWidget*>()) {
            if (found->property("finderAction").toString() != QString::fromUtf8(rawValue(action).data()))
                continue;
            auto* toggle = found->findChild<SwitchButton*>();
            EXPECT_EQ(toggle->isChecked(), action != FinderAction::checksum) << rawValue(action);
            EXPECT_FALSE(toggle->isEnabled());
        }
    }
}

namespace {

// Adds what the Keep Awake and pointer rows need: the duration picker and the model behind these
// rows.
struct UtilityRows : TweaksPage {
    QComboBox* picker() const { return tweaks()->findChild<QComboBox*>("keepAwakeDuration"); }
    // Picks a choice as the user does: the pop-up reports the activated entry.
    void choose(const QString& text) {
        const int index = picker()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        // Setting the index in code does not make Qt emit activated, which is kept for the user's
        // own choice. It is therefore emitted by hand after the index has been set, as with a real
        // selection.
        picker()->setCurrentIndex(index);
        Q_EMIT picker()->activated(index);
    }
    std::shared_ptr<UtilityViewModel> utility() const { return models().utilityViewModel; }
};

}  // namespace

TEST_F(UtilityRows, AtLaunchEverythingIsOffAndTheDurationIsOneHour) {
    makeView();
    // The second line is compared with itself here, so only the three flags are tested; the
    // wording of one of them follows separately.
    for (const char* title : {"Keep Awake", "Hide Mouse Cursor", "Center Mouse Pointer"}) {
        EXPECT_EQ(shown(row(title)),
                  (Shown{false, false, true, row(title)->secondLine()->text().toStdString()}))
            << title;
    }
    EXPECT_EQ(row("Keep Awake")->secondLine()->text(),
              "Biar komputer ini nggak tidur pas download, presentasi, atau kerja lama.");
    QStringList choices;
    for (int i = 0; i < picker()->count(); ++i) choices << picker()->itemText(i);
    EXPECT_EQ(choices, (QStringList{"15 menit", "30 menit", "1 jam", "2 jam", "Sampai dimatikan"}));
    EXPECT_EQ(picker()->currentText(), "1 jam");
    EXPECT_EQ(picker()->width(), 150);
    EXPECT_EQ(picker()->accessibleName(), "Duration");
    // Building the page must not hold the system awake by itself.
    EXPECT_TRUE(sim.powerAssertions->held().empty());
}

// A Wayland session gives no program the pointer: both switches are locked with the reason, and a
// click switches nothing on.
TEST_F(UtilityRows, WithoutPointerControlThePointerRowsAreLockedWithTheReason) {
    // Set before the runtime is made again, so the pointer service is created in a session without
    // pointer control.
    sim.pointerControl->setAvailableInSession(false);
    runtime = AppRuntime::make(sim.host());
    makeView();
    for (const char* title : {"Hide Mouse Cursor", "Center Mouse Pointer"}) {
        SCOPED_TRACE(title);
        FeatureToggleRow* r = row(title);
        EXPECT_FALSE(r->toggle()->isEnabled());
        EXPECT_FALSE(r->lockNote()->isHidden());
        EXPECT_EQ(r->lockNote()->text().toStdString(), PointerService::kSessionUnavailableText);
        QTest::mouseClick(r->toggle(), Qt::LeftButton);
        EXPECT_FALSE(r->toggle()->isChecked());
    }
    // Nor does the service switch itself on when asked directly.
    utility()->pointerService()->setHideWhenIdle(true);
    // Goes past the locked switches, so it is the service that has to refuse. The monitor count of
    // zero afterwards shows that it did not start watching the pointer either.
    utility()->pointerService()->setCenterAfterWake(true);
    EXPECT_FALSE(utility()->pointerService()->hidesWhenIdle());
    EXPECT_FALSE(utility()->pointerService()->centersAfterWake());
    EXPECT_EQ(sim.pointerControl->monitorCount(), 0u);
    // Keep Awake does not depend on the pointer.
    EXPECT_TRUE(row("Keep Awake")->toggle()->isEnabled());
}

TEST_F(UtilityRows, ThePickerRestartsOrCancelsTheAutomaticOffOnlyWhileKeepAwakeIsOn) {
    using std::chrono::minutes;
    makeView();
    // Off: a duration is only stored.
    choose("2 jam");
    // The choice is stored in minutes: "2 jam" is 120.
    EXPECT_EQ(utility()->keepAwakeMinutes.get(), 120);
    EXPECT_FALSE(utility()->keepAwake.get());
    EXPECT_TRUE(sim.powerAssertions->held().empty());

    // Back to 60 minutes before switching on, so the automatic off is first due at minute 60.
    choose("1 jam");
    click("Keep Awake");
    EXPECT_TRUE(row("Keep Awake")->toggle()->isChecked());
    EXPECT_EQ(sim.powerAssertions->held().size(), 1u);

    // "15 menit" counts from the moment it is chosen.
    sim.mainLoop->advance(minutes(50));
    // Chosen at minute 50, so the new end is minute 65. The next 14 minutes lead to minute 64,
    // past the old end at 60: still being on there proves that the earlier task was dropped. One
    // minute more reaches 65 and switches it off.
    choose("15 menit");
    sim.mainLoop->advance(minutes(14));
    EXPECT_TRUE(utility()->keepAwake.get());
    sim.mainLoop->advance(minutes(1));
    EXPECT_FALSE(utility()->keepAwake.get());
    EXPECT_FALSE(row("Keep Awake")->toggle()->isChecked());
    EXPECT_EQ(runtime->settings()->operationMessage.get(), "Keep Awake udah dimatiin otomatis.");
    EXPECT_EQ(view->presentedBindingName(), "operationMessageBinding");
    // Clears the message so that the alert of the automatic off does not stay up during the next
    // steps.
    runtime->settings()->operationMessage = std::nullopt;

    // "Sampai dimatikan" drops a pending automatic off.
    click("Keep Awake");
    // The duration is still 15 minutes, so switching on has scheduled a new automatic off that the
    // next choice can cancel.
    ASSERT_TRUE(utility()->hasKeepAwakeExitTask());
    choose("Sampai dimatikan");
    EXPECT_FALSE(utility()->hasKeepAwakeExitTask());
    // Far longer than any duration on offer, so a leftover task would have run by now.
    sim.mainLoop->advance(minutes(600));
    EXPECT_TRUE(utility()->keepAwake.get());
    EXPECT_EQ(picker()->currentText(), "Sampai dimatikan");

    // A value the picker does not offer is ignored.
    view->keepAwakeDurationBinding().set(45);
    // Zero is the stored value of "Sampai dimatikan". The 45 set just before has no entry in the
    // picker, so neither the model nor the picker may move.
    EXPECT_EQ(utility()->keepAwakeMinutes.get(), 0);
    EXPECT_EQ(picker()->currentText(), "Sampai dimatikan");
}

TEST_F(UtilityRows, KeepAwakeRefusedBySystemSpringsBack) {
    // The refusal comes only when the assertion is requested, so unlike a locked row the switch
    // can be clicked and then has to return to off.
    sim.powerAssertions->setRefusing(true);
    makeView();
    click("Keep Awake");
    EXPECT_FALSE(row("Keep Awake")->toggle()->isChecked());
    EXPECT_EQ(runtime->settings()->operationMessage.get(), "Desktop belum bisa mulaiin Keep Awake.");
    // The message alone does not tell an error from a notice; this flag does.
    EXPECT_TRUE(runtime->settings()->operationFailed.get());
}

TEST_F(UtilityRows, ThePointerSwitchesSetTheServiceAndFollowItsFlag) {
    struct Case {
        const char* title;
        // Points at the model's published flag, so the same steps can compare the service, the
        // model and the switch for either row.
        support::Published<bool> UtilityViewModel::*flag;
        std::function<bool(const PointerService&)> service;
    };
    makeView();
    for (const auto& c : {Case{"Hide Mouse Cursor", &UtilityViewModel::hideMouseCursor,
                               [](const PointerService& p) { return p.hidesWhenIdle(); }},
                          Case{"Center Mouse Pointer", &UtilityViewModel::centerMousePointer,
                               [](const PointerService& p) { return p.centersAfterWake(); }}}) {
        SCOPED_TRACE(c.title);
        // The switch starts off, so the first click of each case turns it on and the second turns
        // it off, which leaves the service at rest for the next case.
        for (const bool on : {true, false}) {
            click(c.title);
            EXPECT_EQ(c.service(*utility()->pointerService()), on);
            EXPECT_EQ(((*utility()).*c.flag).get(), on);
            EXPECT_EQ(row(c.title)->toggle()->isChecked(), on);
        }
    }
    // Nothing of either is stored.
    EXPECT_FALSE(runtime->settings()->operationMessage.get().has_value());
}

TEST_F(UtilityRows, HideMouseCursorOffShowsAHiddenPointerAgain) {
    makeView();
    click("Hide Mouse Cursor");
    // Exactly the idle interval: the pointer is hidden when it is reached, not only after it has
    // passed.
    sim.mainLoop->advance(PointerService::kIdleInterval);
    ASSERT_TRUE(sim.pointerControl->isHidden());
    click("Hide Mouse Cursor");
    // Checked without running the loop: the switch itself has to show the pointer, as the user
    // would otherwise be left without one until something else brought it back.
    EXPECT_FALSE(sim.pointerControl->isHidden());
}

namespace {

// Finds rows by their action and reads the effects of their switches where they leave the program:
// the calls to the extension, the stored settings and the posted notices.
struct FinderRows : TweaksPage {
    // The row of the action, whatever its kind.
    QWidget* actionRow(FinderAction action) const {
        // A widget without the property yields an empty string, which matches no action, so no
        // separate check for the property is needed.
        for (auto* found : tweaks()->findChildren<QWidget*>())
            if (found->property("finderAction").toString() == QString::fromUtf8(rawValue(action).data()))
                return found;
        ADD_FAILURE() << "no row for " << rawValue(action);
        return nullptr;
    }
    SwitchButton* menuSwitch(FinderAction action) const {
        return actionRow(action)->findChild<SwitchButton*>();
    }
    // A running total since the test began, so tests compare it with the count they expect by then
    // or with one taken earlier.
    std::size_t managementCalls() const {
        return std::count(sim.finderExtension->calls().begin(), sim.finderExtension->calls().end(),
                          "showExtensionManagementInterface");
    }
    // Reads the stored value itself and not the model. No value means that the key was never
    // written, which is different from a stored false.
    std::optional<bool> storedMenuSwitch(FinderAction action) const {
        return sim.defaults->suite(platform::kAppGroupSuiteName)->boolean(FinderMenuSettings::key(action));
    }
    // Stands for the user's return to the application, on which the view looks again at whether
    // the extension is enabled.
    void becomeActive() {
        sim.notifications->post({std::string(platform::kApplicationDidBecomeActiveNotification), {}});
    }
    std::size_t changeNotices() const {
        // Kept in a local so that begin and end surely belong to the same container.
        const auto posted = sim.distributedNotifications->posted();
        return std::count(posted.begin(), posted.end(), "com.quintel.Velmo.finderMenuSettingsChanged");
    }
};

}  // namespace

TEST_F(FinderRows, WithTheExtensionOffAClickOnALockedRowOpensTheExtensionSettingsAndChangesNothing) {
    QMainWindow window;
    window.setCentralWidget(&makeView());
    // These clicks land at positions, so the widgets need real sizes; an unshown view would not
    // have been laid out.
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    // Taken before the clicks, so the later check holds whether the key is unset or already has a
    // value.
    const auto storedBefore = storedMenuSwitch(FinderAction::copyPath);
    QWidget* copyPath = actionRow(FinderAction::copyPath);
    tweaks()->ensureWidgetVisible(copyPath);
    QApplication::processEvents();

    // A label does not accept mouse presses, so Qt passes this one on to the row, where the click
    // is handled. The three clicks try the text, the padding and the locked switch in turn, each
    // adding one call.
    QTest::mouseClick(copyPath->findChild<QLabel*>("rowTitle"), Qt::LeftButton);
    EXPECT_EQ(managementCalls(), 1u);
    QTest::mouseClick(copyPath, Qt::LeftButton, {}, QPoint(4, 4));  // the padding
    EXPECT_EQ(managementCalls(), 2u);
    QTest::mouseClick(menuSwitch(FinderAction::copyPath), Qt::LeftButton);  // the locked switch
    EXPECT_EQ(managementCalls(), 3u);
    EXPECT_FALSE(menuSwitch(FinderAction::copyPath)->isChecked());
    EXPECT_EQ(storedMenuSwitch(FinderAction::copyPath), storedBefore);
    EXPECT_FALSE(
        runtime->utilities()->finderMenuSettings()->enabledActions.get().contains(FinderAction::copyPath));
    EXPECT_EQ(changeNotices(), 0u);

    // The binding itself refuses too and keeps the value.
    view->finderMenuBinding(FinderAction::toggleLock).set(true);
    // The fourth call comes from setting the binding in code, so the refusal does not depend on
    // the switch being disabled.
    EXPECT_EQ(managementCalls(), 4u);
    EXPECT_FALSE(
        runtime->utilities()->finderMenuSettings()->enabledActions.get().contains(FinderAction::toggleLock));

    // "Compare Files" does not depend on the extension: its "Choose…" runs the comparison.
    const auto folder = home.path() / "compare";
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before they are compared. Equal contents under different names lead to the
    // message that all files are the same.
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder / name) << "same bytes";
    // The answer is queued before the click, because the panel is asked for it while the click is
    // being handled.
    sim.filePanels->chooseNext({folder / "a.txt", folder / "b.txt"});
    QWidget* compare = actionRow(FinderAction::compareFiles);
    QTest::mouseClick(compare->findChild<QPushButton*>("chooseButton"), Qt::LeftButton);
    // Still four: this button did not take the way of the locked rows.
    EXPECT_EQ(managementCalls(), 4u);
    ASSERT_EQ(sim.filePanels->runs().size(), 1u);
    EXPECT_EQ(sim.filePanels->runs().front().title, "Pilih minimal dua file");
    EXPECT_EQ(runtime->settings()->operationMessage.get(), "Semua file sama persis (byte-per-byte).");
    EXPECT_EQ(view->presentedAlert()->text(), "Velmo");
    window.takeCentralWidget();
}

TEST_F(FinderRows, TheRowsFollowAnAnnouncedSwitchWithoutLeavingTheApplication) {
    makeView();
    // One row with a switch alone and one that also has "Choose…", so both kinds have to follow.
    const auto unlocked = [&] {
        return menuSwitch(FinderAction::copyPath)->isEnabled() && menuSwitch(FinderAction::openInTerminal)->isEnabled();
    };
    EXPECT_FALSE(unlocked());
    // This setter also announces the change, so the rows follow with no activation in between. The
    // next test sets the plain field instead, which announces nothing, and must then make the
    // application active.
    sim.finderExtension->setExtensionEnabled(true);
    EXPECT_TRUE(unlocked());
    sim.finderExtension->setExtensionEnabled(false);
    EXPECT_FALSE(unlocked());
}

TEST_F(FinderRows, WithTheExtensionOnTheMenuSwitchesWriteTheSuiteAndTellTheExtension) {
    makeView();
    // The user enables the extension in the system's settings and comes back.
    sim.finderExtension->enabled = true;
    // Needed because the field was changed silently; until this notification the rows would stay
    // locked.
    becomeActive();
    for (auto* found : tweaks()->findChildren<QWidget*>()) {
        if (!found->property("finderAction").isValid()) continue;
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(found->graphicsEffect());
        EXPECT_EQ(effect ? effect->opacity() : 1.0, 1.0);
        for (auto* button : found->findChildren<QAbstractButton*>()) EXPECT_TRUE(button->isEnabled());
    }

    // Whatever the count is by now, none of the steps up to the comparison below may add to it,
    // since unlocked rows no longer lead to the settings.
    const std::size_t before = managementCalls();
    menuSwitch(FinderAction::copyPath)->click();
    EXPECT_TRUE(menuSwitch(FinderAction::copyPath)->isChecked());
    EXPECT_EQ(storedMenuSwitch(FinderAction::copyPath), true);
    // One notice for each change. The extension learns of a new value this way, so a write without
    // one would leave its menu as it was.
    EXPECT_EQ(changeNotices(), 1u);
    menuSwitch(FinderAction::copyPath)->click();
    EXPECT_EQ(storedMenuSwitch(FinderAction::copyPath), false);
    EXPECT_EQ(changeNotices(), 2u);
    // An assistive technology's Toggle, which turns the switch without a click, works the same.
    testkit::accessibleToggle(menuSwitch(FinderAction::copyPath));
    EXPECT_EQ(storedMenuSwitch(FinderAction::copyPath), true);
    testkit::accessibleToggle(menuSwitch(FinderAction::copyPath));
    EXPECT_EQ(storedMenuSwitch(FinderAction::copyPath), false);
    EXPECT_FALSE(menuSwitch(FinderAction::copyPath)->isChecked());
    // A switch of a row with "Choose…" works the same way; a click beside the controls does nothing.
    menuSwitch(FinderAction::openInTerminal)->click();
    EXPECT_EQ(storedMenuSwitch(FinderAction::openInTerminal), true);
    QTest::mouseClick(actionRow(FinderAction::copyPath)->findChild<QLabel*>("rowTitle"), Qt::LeftButton);
    EXPECT_EQ(managementCalls(), before);

    // "Choose…" on a new-file row asks for a folder; a cancelled panel reports nothing.
    sim.filePanels->cancelNext();
    // The same queueing as before, here with a cancelled panel. The run is still recorded, so its
    // title can be checked although nothing was chosen.
    actionRow(FinderAction::newTextFile)->findChild<QPushButton*>("chooseButton")->click();
    ASSERT_EQ(sim.filePanels->runs().size(), 1u);
    EXPECT_EQ(sim.filePanels->runs().front().title, "Pilih folder tujuan");
    EXPECT_EQ(runtime->settings()->operationMessage.get(), std::nullopt);
}

TEST_F(TweaksPage, WhenAModeEndsTheKeyboardFocusIsBackOnItsSwitch) {
    grantPermissions();
    QMainWindow window;
    window.setCentralWidget(&makeView());
    window.show();
    // Qt reports a focus widget only for the active window, so the window has to be active before
    // focus can be tested.
    window.activateWindow();
    QApplication::processEvents();
    for (const auto& [title, vm] : {std::pair{"Cleaning Mode", models().cleaningModeViewModel},
                                    std::pair{"Cat Mode", models().catModeViewModel}}) {
        SCOPED_TRACE(title);
        activate(vm);
        // The cover takes the keyboard while the mode runs.
        QWidget elsewhere;
        elsewhere.setFocusPolicy(Qt::StrongFocus);
        elsewhere.show();
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QApplication::processEvents();
        // Makes sure that the focus really has left the switch. If it had stayed there, the check
        // at the end would pass without the mode doing anything.
        ASSERT_NE(QApplication::focusWidget(), row(title)->toggle());
        vm->deactivate();
        // The end of the mode and the return of the focus may each be posted, the one to the
        // simulated main loop and the other to Qt, so both are run. The other window is still open
        // at this point.
        sim.mainLoop->runUntilIdle();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), row(title)->toggle());
    }
    window.takeCentralWidget();
}

TEST_F(FinderRows, EachSectionOfExtensionRowsSaysOnceWhyTheyAreDimWhileTheExtensionIsOff) {
    makeView();
    const auto notes = [&] {
        std::map<std::string, bool> shown;  // section header → note shown
        for (auto* section : tweaks()->findChildren<QWidget*>("section")) {
            // Only the labels placed directly in the section count; a search through all levels
            // would also take in notes inside its rows.
            const auto found = section->findChildren<QLabel*>("lockNote", Qt::FindDirectChildrenOnly);
            // Sections without such a note are left out of the map, so the comparison also proves
            // that "System" and "File Manager" have none.
            if (found.isEmpty()) continue;
            EXPECT_EQ(found.size(), 1);
            EXPECT_EQ(
                found.front()->text().toStdString(),
                "Baris yang redup butuh ekstensi Velmo di file manager. Klik salah satunya buat nyalain.");
            // The window is never shown in this test, so the label's own hidden flag is read;
            // isVisible would be false throughout.
            shown[section->findChild<QLabel*>("sectionHeader")->text().toStdString()] =
                !found.front()->isHidden();
        }
        return shown;
    };
    using Shown = std::map<std::string, bool>;
    // Shown is here the local alias for the map and hides the struct of the same name. All three
    // notes must be up, as each of these sections has rows that depend on the extension.
    EXPECT_EQ(notes(), (Shown{{"File Manager — Copy", true},
                              {"File Manager — Inspect", true},
                              {"File Manager — Actions", true}}));
    sim.finderExtension->enabled = true;
    // The notes go by the same signal as the rows: they stay in their sections and are only
    // hidden.
    becomeActive();
    EXPECT_EQ(notes(), (Shown{{"File Manager — Copy", false},
                              {"File Manager — Inspect", false},
                              {"File Manager — Actions", false}}));
}
