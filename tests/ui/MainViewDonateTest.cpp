// The Donate page on the simulated host: its sections, what each link hands the browser, and the
// service logos.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "MainViewFixture.h"
#include "ui/ElidedLabel.h"
#include "ui/SocialMediaLogo.h"

using namespace velmo;

namespace {

// Checks the Donate page's texts, clicks its links and samples the pixels of the service logos.
// Links open through the simulated workspace, which records the addresses, so opened() returns
// them in click order. Reading texts needs only makeView(); clicking at positions needs show(),
// which fixes the window's size, selects the page and waits until the window is exposed. The logos
// are drawn straight into images, without the page.
struct DonatePage : testkit::MainViewFixture {
    QScrollArea* page() const { return view->page(SidebarDestination::donate); }
    void show() {
        makeView();
        view->resize(900, 700);
        view->setSelection(SidebarDestination::donate);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QAbstractButton* socialLink(const QString& title) const {
        for (auto* link : page()->findChildren<QAbstractButton*>("socialLink"))
            if (link->accessibleName() == title) return link;
        // Recorded here, so that a missing row is named in the output even though the caller only
        // sees null.
        ADD_FAILURE() << "no link " << title.toStdString();
        return nullptr;
    }
    std::vector<std::string> opened() const { return sim.workspace->openedURLs(); }
};

QImage render(SocialMediaKind kind) {
    SocialMediaLogo logo(kind);
    QImage image(logo.size(), QImage::Format_ARGB32);
    // Pixels that the logo leaves alone keep alpha 0, which the hollow ring check and the ink
    // count depend on.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, which would otherwise fill the
    // image.
    logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST_F(DonatePage, ThreeSectionsAndOnlyTheTwoTextLinksAreButtons) {
    makeView();
    EXPECT_EQ(page()->findChild<QLabel*>("pageTitle")->text(), "Donate");
    QStringList headers;
    for (auto* label : page()->findChildren<QLabel*>("sectionHeader")) headers << label->text();
    EXPECT_EQ(headers, QStringList({"Dukung Velmo", "Berikan komentar, kritik, dan saran:", "Disclaimer"}));
    QStringList buttons;
    for (auto* button : page()->findChildren<QPushButton*>()) buttons << button->text();
    // The social rows are abstract buttons but not push buttons, so they do not appear in this
    // list.
    EXPECT_EQ(buttons, QStringList({"Traktir Kopi", "Baca Selengkapnya"}));
    EXPECT_EQ(page()->findChild<QPushButton*>("donateLink")->property("buttonStyle"), "borderedProminent");
    EXPECT_EQ(page()->findChild<QPushButton*>("agreementLink")->property("buttonStyle"), "bordered");
    // Each service's row: its name, then the maker's account there (with an at sign, but on LinkedIn).
    const DonateLinks& links = DonateLinks::build();
    const struct {
        const char* title;
        std::string account;
        bool atSign;
    } rows[] = {{"Instagram", links.instagramAccount, true},
                {"Threads", links.threadsAccount, true},
                {"LinkedIn", links.linkedinAccount, false}};
    for (const auto& row : rows) {
        QAbstractButton* link = socialLink(row.title);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->findChild<QLabel*>("rowTitle")->text(), row.title);
        const QString shown = link->findChild<ElidedLabel*>("rowDetail")->text();
        EXPECT_EQ(shown.toStdString(), row.account) << row.title;
        EXPECT_EQ(shown.startsWith('@'), row.atSign) << row.title;
        // A lone at sign would satisfy the check above; it has one character and fails here.
        EXPECT_GT(shown.size(), 1) << row.title;
    }
}

TEST_F(DonatePage, EveryLinkHandsItsAddressToTheBrowser) {
    show();
    const DonateLinks& links = DonateLinks::build();
    page()->findChild<QPushButton*>("donateLink")->click();
    page()->findChild<QPushButton*>("agreementLink")->click();
    // The empty middle of each social row: the spacer between the account and the arrow.
    for (const char* title : {"Instagram", "Threads", "LinkedIn"}) {
        QAbstractButton* link = socialLink(title);
        // On a narrow row, the point at three fifths of the width could fall on the account or the
        // arrow and not on the gap between them.
        ASSERT_GT(link->width(), 300);
        const QPoint middle(link->width() * 3 / 5, link->height() / 2);
        // No child lies under the point, so the click reaches the row itself.
        EXPECT_EQ(link->childAt(middle), nullptr) << title;
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, middle);
    }
    // A click on the logo or the title is the row's too.
    QAbstractButton* instagram = socialLink("Instagram");
    QTest::mouseClick(instagram, Qt::LeftButton, Qt::NoModifier, QPoint(5, instagram->height() / 2));
    // Instagram is listed twice: once from the loop and once from the click near its left edge.
    EXPECT_EQ(opened(), (std::vector<std::string>{links.donate, links.agreement, links.instagram,
                                                  links.threads, links.linkedin, links.instagram}));
    // The build's defaults resolve nowhere.
    for (const auto& url : opened()) EXPECT_NE(url.find(".invalid/"), std::string::npos) << url;
}

TEST_F(DonatePage, LogosAreDecorationsInTheirColours) {
    // The page is not built here, but a widget still needs an application object.
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    SocialMediaLogo threads(SocialMediaKind::threads);
    EXPECT_EQ(threads.size(), QSize(24, 24));
    EXPECT_TRUE(threads.accessibleName().isEmpty());
    // Threads has no fixed colour of its own: it takes the palette's text colour and so follows
    // the theme.
    EXPECT_EQ(threads.drawingColor(), threads.palette().color(QPalette::WindowText));

    const QImage instagram = render(SocialMediaKind::instagram);
    // The outline's left edge, half-way down, and the dot 7 up and 7 right of the centre.
    EXPECT_EQ(instagram.pixelColor(1, 12).rgb(), QColor(255, 45, 85).rgb());
    // The centre is (12, 12), so 7 to the right and 7 up gives (19, 5).
    EXPECT_EQ(instagram.pixelColor(19, 5).rgb(), QColor(255, 45, 85).rgb());
    EXPECT_EQ(instagram.pixelColor(12, 12).alpha(), 0);  // the ring is hollow
    const QImage linkedin = render(SocialMediaKind::linkedin);
    // Compared through rgb(), at eight bits a channel: a colour made from fractions keeps finer
    // values than a pixel can hold.
    EXPECT_EQ(linkedin.pixelColor(3, 20).rgb(), QColor::fromRgbF(0.04f, 0.4f, 0.7f).rgb());
    bool white = false;
    // One pure white pixel in the middle 12 by 12 is enough; the shape of the mark is not pinned
    // down.
    for (int x = 6; x < 18; ++x)
        for (int y = 6; y < 18; ++y) white |= linkedin.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
    const QImage at = render(SocialMediaKind::threads);
    // Counts pixels more than half opaque, so faint smoothed edges do not add to it; over 20 of
    // the 576 must be inked.
    int inked = 0;
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 24; ++y) inked += at.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(inked, 20);
}
