// The main window's frame: the sidebar and its footer, the page shown for each selection, the navigate
// request, becoming active, and the window's size limits.
#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <any>
#include <memory>

#include "MainViewFixture.h"
#include "testkit/ProbeIconTheme.h"
#include "ui/ElidedLabel.h"

using namespace velmo;
using Fixture = testkit::MainViewFixture;

namespace {

struct MainViewFrame : Fixture {
    // The rows the sidebar highlights, by title.
    QStringList highlighted() const {
        QStringList titles;
        for (auto* item : view->sidebarList()->selectedItems()) titles << item->text();
        return titles;
    }
    QString shownPageTitle() const { return view->detailView()->findChild<QLabel*>("pageTitle")->text(); }
};

}  // namespace

TEST_F(MainViewFrame, StartsOnTweaksAndShowsTweaksWhenTheRowIsDeselected) {
    QMainWindow window;
    window.setWindowTitle("Velmo");
    window.setCentralWidget(&makeView());
    window.show();
    QApplication::processEvents();

    auto* list = view->sidebarList();
    QStringList titles;
    for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
    EXPECT_EQ(titles, (QStringList{"Tweaks", "Shortcuts", "Optimizer", "Settings", "Donate"}));
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->icon().isNull());
    EXPECT_EQ(view->selection(), SidebarDestination::tweaks);
    EXPECT_EQ(highlighted(), QStringList{"Tweaks"});
    EXPECT_EQ(shownPageTitle(), "Tweaks");

    // A click selects; a Ctrl-click on the selected row leaves no row selected and the Tweaks page.
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    };
    click(3, Qt::NoModifier);
    EXPECT_EQ(view->selection(), SidebarDestination::settings);
    EXPECT_EQ(shownPageTitle(), "Settings");
    click(3, Qt::ControlModifier);
    EXPECT_EQ(view->selection(), std::nullopt);
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_EQ(shownPageTitle(), "Tweaks");
    // Whatever the page, the window keeps the product's name.
    EXPECT_EQ(window.windowTitle(), "Velmo");
    window.takeCentralWidget();
}

TEST_F(MainViewFrame, TheFileManagerMenuSwitchesAreShownAtTheTopOfTweaks) {
    // Asked while the window is on screen, and asked by a launch before its window is shown.
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "window shown" : "window shown afterwards");
        QMainWindow window;
        window.resize(900, 600);
        window.setCentralWidget(&makeView());
        // The fixture owns the view: handed back before the window goes, also when an assertion ends early.
        const std::unique_ptr<QMainWindow, void (*)(QMainWindow*)> handBack(
            &window, [](QMainWindow* w) { w->takeCentralWidget(); });
        view->setSelection(SidebarDestination::settings);
        if (shownFirst) window.show();
        sim.notifications->post({std::string(kVelmoShowFinderMenuSettingsNotification), {}});
        window.show();
        QApplication::processEvents();

        EXPECT_EQ(view->selection(), SidebarDestination::tweaks);
        QScrollArea* page = view->detailView();
        ASSERT_EQ(page, view->page(SidebarDestination::tweaks));
        QWidget* switches = nullptr;
        for (QWidget* section : page->widget()->findChildren<QWidget*>("section"))
            if (section->property(MainView::finderMenuSettingsProperty).toBool()) switches = section;
        ASSERT_TRUE(switches);
        EXPECT_EQ(switches->findChild<QLabel*>("sectionHeader")->text(), "File Manager — Copy");
        EXPECT_GT(page->verticalScrollBar()->value(), 0);
        EXPECT_EQ(switches->mapTo(page->viewport(), QPoint(0, 0)).y(), 0) << "the section is not at the top";
    }
}

TEST_F(MainViewFrame, ANavigateRequestSwitchesOnlyWithADestination) {
    makeView();
    const auto navigate = [&](std::any object) {
        sim.notifications->post({std::string(kVelmoNavigateNotification), std::move(object)});
    };
    navigate(SidebarDestination::settings);
    EXPECT_EQ(view->selection(), SidebarDestination::settings);
    EXPECT_EQ(highlighted(), QStringList{"Settings"});
    EXPECT_EQ(shownPageTitle(), "Settings");

    struct Case {
        const char* what;
        std::any object;
    };
    for (const auto& [what, object] :
         {Case{"no object", std::any()}, Case{"a text", std::string("Donate")}, Case{"a number", 4}}) {
        navigate(object);
        EXPECT_EQ(view->selection(), SidebarDestination::settings) << what;
        EXPECT_EQ(shownPageTitle(), "Settings") << what;
    }
    navigate(SidebarDestination::optimizer);
    EXPECT_EQ(shownPageTitle(), "Optimizer");
}

TEST_F(MainViewFrame, BecomingActiveRestartsOnlyTheRecheckOfATweakThatWaitsForAPermission) {
    makeView();
    const auto& m = models();
    m.smoothScrollingViewModel->requestEnable();  // Accessibility is not granted: it waits
    ASSERT_TRUE(m.smoothScrollingViewModel->isWaitingForPermission());
    const std::vector<std::shared_ptr<PermissionedEventTapViewModel>> all = {
        m.cleaningModeViewModel,         m.catModeViewModel,
        m.finderBackspaceViewModel,      m.finderCutPasteViewModel,
        m.finderOpenWithReturnViewModel, m.fineMediaControlsViewModel,
        m.smoothScrollingViewModel,      m.reverseScrollViewModel};
    std::vector<FeatureState> before;
    for (const auto& vm : all) before.push_back(vm->state);

    sim.notifications->post({std::string(platform::kApplicationDidBecomeActiveNotification), {}});

    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->state.get(), before[i]) << i;
        EXPECT_EQ(all[i]->hasPermissionRecheckTask(), all[i] == m.smoothScrollingViewModel) << i;
    }
    // The re-check runs on its schedule and finds the grant.
    grantPermissions();
    sim.mainLoop->advance(std::chrono::milliseconds(700));
    EXPECT_EQ(m.smoothScrollingViewModel->state.get(), FeatureState::awaitingConfirmation);
}

TEST_F(MainViewFrame, TheFooterShowsTheBuildsVersionAndDateOrTheFallbacks) {
    struct Case {
        std::optional<std::string> version, date;
        const char* versionText;
        const char* dateText;
    };
    for (const auto& c : {Case{"1.2.3", "05/01/27", "v1.2.3", "on 05/01/27"},
                          Case{std::nullopt, std::nullopt, "v0.4.67", "on 30/10/26"}}) {
        sim.appInfo->setInfo(std::string(platform::kShortVersionKey), c.version);
        sim.appInfo->setInfo(std::string(platform::kReleaseDateKey), c.date);
        makeView();
        EXPECT_EQ(view->findChild<QLabel*>("releaseVersion")->text(), c.versionText);
        EXPECT_EQ(view->findChild<QLabel*>("releaseDate")->text(), c.dateText);
    }
}

TEST_F(MainViewFrame, TheWindowStopsAt820By560AndTheSidebarStaysWithin160And220) {
    QMainWindow window;
    window.setCentralWidget(&makeView());
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(view->sidebar()->width(), MainView::sidebarIdealWidth);

    window.resize(300, 200);
    QApplication::processEvents();
    EXPECT_GE(window.width(), 820);
    EXPECT_GE(window.height(), 560);
    EXPECT_EQ(view->size(), QSize(820, 560));

    struct Drag {
        int to, width;
    };
    // What a drag of the divider asks for, and what the sidebar takes.
    for (const auto& [to, width] : {Drag{40, 160}, Drag{400, 220}, Drag{200, 200}}) {
        view->splitter()->setSizes({to, view->width() - to});
        QApplication::processEvents();
        EXPECT_EQ(view->sidebar()->width(), width) << "dragged to " << to;
    }
    window.takeCentralWidget();
}

// A desktop without a tray has no status menu: the sidebar's foot holds the window's own About and
// quit, the quit with its key shown, both whole at the sidebar's usual width and clicked as the user
// clicks them.
TEST_F(MainViewFrame, TheSidebarsFootOpensAboutAndQuitsWithItsKeyShown) {
    sim.appInfo->setInfo(std::string(platform::kShortVersionKey), std::string("2.1.0"));
    runtime->start();
    QMainWindow window;
    window.setCentralWidget(&makeView());
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    auto* about = view->sidebar()->findChild<QAbstractButton*>("aboutButton");
    auto* quit = view->sidebar()->findChild<QAbstractButton*>("quitButton");
    ASSERT_NE(about, nullptr);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->accessibleName(), "Keluar dari Velmo (Ctrl+Q)");
    EXPECT_EQ(quit->findChild<QLabel*>("footKeys")->text(), "Ctrl+Q");
    for (auto* door : {about, quit}) {
        SCOPED_TRACE(door->text().toStdString());
        auto* title = door->findChild<ElidedLabel*>("footTitle");
        EXPECT_EQ(title->visibleLines(title->width()), QStringList{door->text()}) << "cut short";
        EXPECT_TRUE(door->isVisible());
        // Below the page list, above the release lines.
        EXPECT_GT(door->mapTo(view.get(), QPoint()).y(),
                  view->sidebarList()->mapTo(view.get(), QPoint(0, view->sidebarList()->height())).y() - 1);
        EXPECT_LT(door->mapTo(view.get(), QPoint()).y(),
                  view->findChild<QLabel*>("releaseVersion")->mapTo(view.get(), QPoint()).y());
    }

    QTest::mouseClick(about, Qt::LeftButton);
    EXPECT_EQ(sim.application->aboutPanels(), std::vector<std::string>{"Velmo 2.1.0"});
    EXPECT_FALSE(sim.application->isTerminated());
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_TRUE(sim.application->isTerminated());
    window.takeCentralWidget();
}

// The icon theme is first asked after the window's first frame: until then the sidebar and its doors
// show the drawn icons, then the theme's where it has them.
TEST_F(MainViewFrame, TheSidebarTakesTheThemesIconsAfterTheFirstFrame) {
    const testkit::ProbeIconTheme theme(home.path() / "icons", {"preferences-desktop", "help-about"});
    ASSERT_TRUE(theme.ok());
    sim.application->holdsFirstFrame = true;
    makeView();
    const auto aboutIsThemed = [&] {
        const auto* icon = view->findChild<QWidget*>("aboutButton")->findChild<QLabel*>("footIcon");
        return testkit::ProbeIconTheme::drawsIn(icon->pixmap());
    };
    EXPECT_TRUE(view->sidebarList()->item(0)->icon().name().isEmpty());
    EXPECT_FALSE(aboutIsThemed());
    sim.application->drawFirstFrame();
    EXPECT_EQ(view->sidebarList()->item(0)->icon().name(), "preferences-desktop");
    EXPECT_TRUE(aboutIsThemed());
    // A row the theme has no icon for keeps the drawing.
    EXPECT_TRUE(view->sidebarList()->item(1)->icon().name().isEmpty());
    EXPECT_FALSE(view->sidebarList()->item(1)->icon().isNull());
}
