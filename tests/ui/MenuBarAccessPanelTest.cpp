// The Menu Bar Access panel as widgets on Qt's offscreen platform, over a scripted service, simulated
// screens and the simulated main loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/NotificationCenter.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimMenuExtrasHost.h"
#include "platform/sim/SimScreens.h"
#include "testkit/QtApp.h"
#include "PlainTextLabels.h"
#include "ui/MenuBarAccessPanelController.h"
#include "ui/MenuBarAccessPanelView.h"

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// Stands in for the accessibility service and finishes nothing on its own. Scans and opens only
// store their completion, so a test can check the state in between and then call the completion
// with the result it wants.
class ScriptedService : public MenuBarAccessServicing {
public:
    bool isTrusted() const override { return trusted; }
    void requestPermission() override { ++prompts; }
    // Completions pile up in call order and stay after use, so scans[0] is the first request and
    // scans.back() the latest.
    void scan(ScanCompletion completion) override { scans.push_back(std::move(completion)); }
    // The id and the completion are appended together, so opened[i] and opens[i] belong to the
    // same request.
    void open(const MenuBarAccessItem& item, OpenCompletion completion) override {
        opened.push_back(item.id);
        opens.push_back(std::move(completion));
    }
    bool trusted = true;
    // Counts the permission requests, so a test can tell the one made by showing the panel from
    // the one made by its button.
    int prompts = 0;
    std::vector<ScanCompletion> scans;
    std::vector<std::string> opened;
    std::vector<OpenCompletion> opens;
};

// Builds an item from the three values the tests vary. For example, item("wifi", "Wi-Fi",
// "Network") gets the bundle identifier org.example.Network and "wifi" as its accessibility
// identifier.
MenuBarAccessItem item(std::string id, std::string title, std::string application) {
    MenuBarAccessItem made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.applicationName = std::move(application);
    // Reads the member, because the parameter was moved from on the line before.
    made.bundleIdentifier = "org.example." + made.applicationName;
    made.accessibilityIdentifier = made.id;
    made.processIdentifier = 40;
    return made;
}

// The members initialise in the order they are declared, and later ones take earlier ones:
// notifications needs mainLoop, screens needs notifications, and viewModel needs service and
// mainLoop. Keep that order when adding members.
struct MenuBarAccessPanel : ::testing::Test {
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<platform::NotificationCenter> notifications =
        std::make_shared<platform::NotificationCenter>(mainLoop);
    std::shared_ptr<platform::sim::SimScreens> screens =
        std::make_shared<platform::sim::SimScreens>(notifications);
    std::shared_ptr<platform::sim::SimApplication> application =
        std::make_shared<platform::sim::SimApplication>();
    std::shared_ptr<platform::sim::SimMenuExtrasHost> extrasHost =
        std::make_shared<platform::sim::SimMenuExtrasHost>();
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<MenuBarAccessViewModel> viewModel = MenuBarAccessViewModel::make(service, mainLoop);
    // Stays empty until SetUp, since widgets cannot be created before a QApplication exists.
    std::unique_ptr<MenuBarAccessPanelController> controller;
    // The second item has the same title and application name on purpose: its row is expected to
    // have no separate application label.
    const std::vector<MenuBarAccessItem> listed = {item("wifi", "Wi-Fi", "Network"),
                                                   item("sync", "Sync", "Sync")};

    // A failed assertion here is fatal, so GoogleTest skips the test body and no test reaches
    // view() without a controller.
    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        controller =
            std::make_unique<MenuBarAccessPanelController>(viewModel, application, screens, extrasHost);
    }
    // Drops the controller while the view model, screens and application it was given still exist.
    // Resetting an empty pointer is harmless, which matters when SetUp stopped early.
    void TearDown() override { controller.reset(); }

    MenuBarAccessPanelView* view() const { return controller->view(); }
    // Looks a label up by its object name. A missing label gives "<missing>", so the comparison
    // fails with a readable value instead of dereferencing null.
    QString text(const char* name) const {
        const auto* label = view()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    // Asks for visibility relative to the panel, so the answer does not depend on whether the
    // panel itself is on screen. A name that matches no widget counts as not shown.
    bool shown(const char* name) const {
        const auto* widget = view()->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(controller->panel());
    }
    QToolButton* refreshButton() const { return view()->findChild<QToolButton*>(QStringLiteral("refresh")); }
    QString count() const { return text("count"); }
    // Brings the panel to its filled list: show() requests a scan, and the latest stored
    // completion is answered at once with the two listed items. The assertion keeps back() from
    // being called on an empty vector.
    void showList() {
        viewModel->show();
        ASSERT_FALSE(service->scans.empty());
        service->scans.back()(listed);
    }
};

}  // namespace

TEST_F(MenuBarAccessPanel, WithoutPermissionShowsThePermissionViewWhoseButtonAsksAgain) {
    // Must be set before show(), which is where the missing permission is noticed.
    service->trusted = false;
    viewModel->show();
    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(application->activationPolicy(), platform::ActivationPolicy::regular);
    EXPECT_EQ(controller->panel()->windowTitle(), "Panel Access");
    EXPECT_TRUE(controller->panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(controller->panel()->size(), QSize(480, 520));
    EXPECT_EQ(controller->panel()->minimumSize(), QSize(420, 360));
    EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::permission);
    EXPECT_EQ(text("title"), "Panel Access");
    EXPECT_EQ(text("subtitle"),
              "Buka ikon aplikasi pihak ketiga yang kesembunyi atau kehabisan ruang di panel.");
    EXPECT_EQ(view()->findChild<QLineEdit*>("search")->placeholderText(), "Cari ikon atau aplikasi");
    EXPECT_EQ(refreshButton()->toolTip(), "Refresh ikon panel");
    EXPECT_FALSE(refreshButton()->isEnabled());
    EXPECT_EQ(text("permissionTitle"), "Accessibility Belum Aktif");
    EXPECT_EQ(
        text("permissionDescription"),
        "Izin ini diperlukan agar Velmo bisa membaca dan membuka ikon panel tanpa menggerakkan pointer.");
    EXPECT_EQ(text("footnote"), "Ikon tetap dijalankan oleh aplikasi asalnya.");
    auto* grant = view()->findChild<QPushButton*>("grant");
    ASSERT_NE(grant, nullptr);
    EXPECT_EQ(grant->text(), "Aktifkan Accessibility");
    // Showing the panel without permission has already asked once, so the click below has to bring
    // the count to 2.
    EXPECT_EQ(service->prompts, 1);
    QTest::mouseClick(grant, Qt::LeftButton);
    EXPECT_EQ(service->prompts, 2);
}

TEST_F(MenuBarAccessPanel, SearchingThenListingWithTheFooterCount) {
    viewModel->show();
    // The scan's completion has not been called yet, so the panel stays in its loading state with
    // refresh disabled until the test answers.
    EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::loading);
    EXPECT_EQ(text("loadingText"), "Mencari ikon panel…");
    EXPECT_FALSE(refreshButton()->isEnabled());
    service->scans[0](listed);
    EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::list);
    EXPECT_TRUE(refreshButton()->isEnabled());
    EXPECT_EQ(count(), "2 ikon");
    const auto rows = view()->rows();
    // Fatal, because the lines below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("rowTitle")->text(), "Wi-Fi");
    ASSERT_NE(rows[0]->findChild<QLabel*>("rowApplication"), nullptr);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("rowApplication")->text(), "Network");
    EXPECT_EQ(rows[1]->findChild<QLabel*>("rowApplication"), nullptr);  // the title says it already
    EXPECT_FALSE(shown("message"));

    // A refresh keeps the list; the query filters it as it is typed.
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    // Nothing has answered a scan since the click, so the rows still come from the first result
    // and the loading view must not replace them.
    EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::list);
    auto* search = view()->findChild<QLineEdit*>("search");
    // Typed as key events, so the text has to travel from the field to the view model's query.
    // "wi" matches "Wi-Fi" despite the capital and matches neither "Sync" nor "Network", which
    // leaves one row.
    QTest::keyClicks(search, "wi");
    EXPECT_EQ(viewModel->query.get(), "wi");
    EXPECT_EQ(count(), "1 ikon");
    EXPECT_EQ(view()->rows().size(), 1u);
}

TEST_F(MenuBarAccessPanel, OtherProgramsTextsAreShownAsTheyStandNeverAsMarkup) {
    for (const QString& hostile : {testkit::kImageMarkup, testkit::kBoldMarkup}) {
        SCOPED_TRACE(hostile.toStdString());
        const std::string text = hostile.toStdString();
        viewModel->show();
        // The markup goes once into a title and once into an application name, the two texts a row
        // can show. The "title" and "program" prefixes keep the ids distinct.
        service->scans.back()(std::vector<MenuBarAccessItem>{item("title" + text, text, "Program"),
                                                             item("program" + text, "Icon", text)});
        ASSERT_EQ(view()->rows().size(), 2u);
        testkit::expectShownAsPlainText(controller->panel(), hostile);
        const auto rows = view()->rows();
        // Searches all rows, so the check does not rely on the order in which the two items are
        // listed.
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](QWidget* row) {
            return row->findChild<QLabel*>("rowTitle")->text() == hostile;
        }));
    }
}

// The title and the description are chosen separately. The first and third cases share an empty
// scan and so a description, but differ in title because one has a query. The query of two spaces
// still counts as a query for the title.
TEST_F(MenuBarAccessPanel, EmptyViewsSayWhyNothingIsListed) {
    struct Case {
        std::vector<MenuBarAccessItem> items;
        std::string query;
        QString title;
        QString description;
    };
    const std::vector<Case> cases = {
        {{}, "", "Belum Ada Ikon", "Belum ada ikon yang bisa dibuka lewat Accessibility."},
        {listed, "bluetooth", "Tidak Ditemukan", "Coba cari dengan nama aplikasi lain."},
        {{}, "  ", "Tidak Ditemukan", "Belum ada ikon yang bisa dibuka lewat Accessibility."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Set before the scan is answered, so the result is filtered by this case's query. Each
        // pass overwrites the query left by the one before.
        viewModel->query = c.query;
        viewModel->show();
        service->scans.back()(c.items);
        EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::empty);
        EXPECT_EQ(text("emptyTitle"), c.title);
        EXPECT_EQ(text("emptyDescription"), c.description);
        EXPECT_EQ(count(), "0 ikon");
    }
    // Without any message the empty view explains what to do.
    viewModel->query = std::string();
    // Sets the view model's values directly, without a scan, and the view is expected to follow.
    // Clearing the message is what brings up the fallback text.
    viewModel->items = std::vector<MenuBarAccessItem>{};
    viewModel->message = std::nullopt;
    EXPECT_EQ(text("emptyDescription"), "Klik Refresh setelah aplikasi di panel selesai dibuka.");
}

TEST_F(MenuBarAccessPanel, RowsAreDisabledWhileOpeningAndAFailureComesBackOverTheList) {
    showList();
    // Row 0 is the Wi-Fi item, so the service must receive the id "wifi". Its completion stays
    // pending, which holds the panel in the opening state for the checks below.
    QTest::mouseClick(view()->rows()[0], Qt::LeftButton);
    EXPECT_EQ(service->opened, std::vector<std::string>{"wifi"});
    EXPECT_FALSE(controller->panel()->isVisible());  // hidden before the press
    const auto rows = view()->rows();
    // Every row is disabled, not just the clicked one, so a second open cannot be started from the
    // list while the first is pending.
    for (auto* row : rows) EXPECT_FALSE(row->isEnabled());
    // The panel is hidden at this point, so plain isVisible() would be false for everything.
    // Visibility relative to the row still tells the opening mark from the arrow.
    EXPECT_TRUE(rows[0]->findChild<QWidget*>("opening")->isVisibleTo(rows[0]));
    EXPECT_FALSE(rows[1]->findChild<QWidget*>("opening")->isVisibleTo(rows[1]));
    EXPECT_TRUE(rows[1]->findChild<QWidget*>("arrow")->isVisibleTo(rows[1]));

    // Answering with an error brings the panel back within the call, with its rows enabled and the
    // reason above the list.
    service->opens[0](MenuBarAccessError::itemUnavailable);
    EXPECT_TRUE(controller->panel()->isVisible());
    for (auto* row : view()->rows()) EXPECT_TRUE(row->isEnabled());
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(text("message"),
              "Ikon ini sudah berubah atau aplikasinya sudah ditutup. Refresh lalu coba lagi.");
    // Simulated time, so nothing really waits. After 350 ms the message is gone and the list
    // remains.
    mainLoop->advance(350ms);
    EXPECT_FALSE(shown("message"));
    EXPECT_EQ(view()->content(), MenuBarAccessPanelView::Content::list);
}

TEST_F(MenuBarAccessPanel, OpensInTheTopRightCornerOfTheScreenUnderThePointerAndClosingDismisses) {
    // Two screens side by side; the desktop's menu bar takes 25 points at the top of each.
    screens->setScreens({platform::Screen{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 60},
                         platform::Screen{2, {1440, 0, 1920, 900}, {1440, 0, 1920, 875}, 60}});
    // x = 2000 lies in the second screen, which spans 1440 to 3359.
    screens->setPointerLocation({2000, 400});
    showList();
    QRect frame = controller->panel()->frameGeometry();
    // The right edge sits 18 points inside the screen: 1440 + 1920 - 18 = 3342. Comparing x plus
    // width keeps the check independent of the panel's width.
    EXPECT_EQ(frame.x() + frame.width(), 1440 + 1920 - 18);
    // The simulated screens measure y upwards from the bottom, while Qt measures it downwards from
    // the top. The menu bar takes 900 - 875 = 25 points, and a gap of 10 puts the panel at 35.
    EXPECT_EQ(frame.y(), 25 + 10);

    // Closing the window itself, not going through the view model, must still make the feature
    // inactive.
    controller->panel()->close();
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_EQ(viewModel->items.get(), listed);  // kept for the status-bar menu

    // The position is worked out again on each show: with the pointer on the first screen the
    // right edge moves to 1440 - 18 = 1422.
    screens->setPointerLocation({100, 100});
    viewModel->show();
    frame = controller->panel()->frameGeometry();
    EXPECT_EQ(frame.x() + frame.width(), 1440 - 18);
    EXPECT_EQ(frame.y(), 35);
}

// Runs without the fixture, so it has to make sure of the QApplication itself before any pixmap is
// created.
TEST(MenuBarAccessPanelIcons, TheItemsOwnPictureElseTheGenericProgramIcon) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    // One opaque red pixel, alpha first in network order.
    const platform::MenuExtraIcon red{std::nullopt, 1, 1, {0xff, 0xff, 0x00, 0x00}};
    const QImage image = MenuBarAccessPanelView::iconFor(red).pixmap(1, 1).toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    // A 2 by 2 picture at four bytes a pixel needs 16 bytes, and only 4 are given.
    const platform::MenuExtraIcon truncated{std::nullopt, 2, 2, {0xff, 0xff, 0x00, 0x00}};
    // Too few pixels for its size: the same as no picture at all.
    EXPECT_EQ(MenuBarAccessPanelView::iconFor(truncated).pixmap(16, 16).toImage(),
              MenuBarAccessPanelView::iconFor(std::nullopt).pixmap(16, 16).toImage());
}
