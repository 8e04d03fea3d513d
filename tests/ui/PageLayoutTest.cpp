// The layout kit of the main window's pages: the page column, sections and their cards, row shape,
// the two-line detail and the dividers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>
#include <memory>

#include "testkit/QtApp.h"
#include "ui/ElidedLabel.h"
#include "ui/PageLayout.h"

using namespace velmo;

namespace {

const QString longDetail =
    "Detail yang panjang sekali, jauh lebih panjang dari dua baris pada lebar yang sempit ini, jadi harus "
    "dipotong dengan elipsis di akhir baris kedua tanpa menambah baris ketiga, keempat, atau kelima lagi.";

struct Layout : ::testing::Test {
    void SetUp() override { ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr); }

    // A page of one section with the given rows, laid out at the given size.
    std::unique_ptr<QScrollArea> pageWith(std::vector<QWidget*> rows, QSize size) {
        std::unique_ptr<QScrollArea> page(PageLayout::page("Tweaks", {PageLayout::section("System", rows)}));
        page->resize(size);
        page->show();
        QApplication::processEvents();
        return page;
    }
};

}  // namespace

TEST_F(Layout, TheColumnIs780WideAtTheLeftOfAWidePageAndNeverScrollsSideways) {
    auto page = pageWith({PageLayout::row("Row", "Detail", {})}, {1400, 600});
    auto* column = page->findChild<QWidget*>("pageColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), PageLayout::pageMaximumWidth);
    EXPECT_EQ(column->mapTo(page->widget(), QPoint(0, 0)), QPoint(28, 24));
    EXPECT_EQ(page->findChild<QLabel*>("pageTitle")->text(), "Tweaks");

    // A narrow page takes the column down to its width and still offers no sideways scrolling.
    page->resize(420, 300);
    QApplication::processEvents();
    EXPECT_EQ(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(page->widget()->width(), page->viewport()->width());
    EXPECT_EQ(column->width(), page->viewport()->width() - 2 * PageLayout::pageHorizontalPadding);
}

TEST_F(Layout, APageTallerThanTheWindowScrollsVertically) {
    std::vector<QWidget*> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(PageLayout::row(QString("Row %1").arg(i), "Detail", {}));
    auto page = pageWith(rows, {900, 400});
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Layout, ARowIsAtLeast54HighWithItsTextPaddedAndCentred) {
    auto* row = PageLayout::row("Short", "", {});
    auto page = pageWith({row}, {900, 400});
    EXPECT_EQ(row->height(), PageLayout::rowMinimumHeight);
    auto* text = row->findChild<QWidget*>("rowText");
    EXPECT_EQ(text->x(), PageLayout::rowHorizontalPadding);
    // Centred: as much room above the text as below it.
    const int above = text->y();
    const int below = row->height() - text->geometry().bottom() - 1;
    EXPECT_LE(std::abs(above - below), 1);
}

TEST_F(Layout, ALongDetailIsCutAfterItsSecondLineAndTheRowGrowsToFitTwoLines) {
    auto* row = PageLayout::row("Title", longDetail, {});
    auto page = pageWith({row}, {460, 400});
    auto* detail = row->findChild<ElidedLabel*>("rowDetail");
    ASSERT_NE(detail, nullptr);
    const QStringList lines = detail->visibleLines(detail->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    EXPECT_EQ(detail->height(), 2 * QFontMetrics(detail->font()).lineSpacing());
    EXPECT_GE(row->height(), detail->height() + 2 * PageLayout::rowVerticalPadding);

    // A short detail keeps to one line, uncut.
    EXPECT_EQ(detail->visibleLines(4000), QStringList{longDetail});
}

TEST_F(Layout, DividersStandOnlyBetweenRowsInsetFromTheLeft) {
    auto one = pageWith({PageLayout::row("Only", "Detail", {})}, {900, 400});
    EXPECT_TRUE(one->findChildren<QWidget*>("rowDivider").isEmpty());

    auto three =
        pageWith({PageLayout::row("A", "", {}), PageLayout::row("B", "", {}), PageLayout::row("C", "", {})},
                 {900, 400});
    const auto dividers = three->findChildren<QWidget*>("rowDivider");
    ASSERT_EQ(dividers.size(), 2);
    auto* card = three->findChild<QWidget*>("settingsCard");
    const auto rows = card->findChildren<QWidget*>("row");
    ASSERT_EQ(rows.size(), 3);
    // Between rows, in order, and the line starts 14 in from the card's edge and runs to its right.
    EXPECT_GT(dividers[0]->y(), rows[0]->y());
    EXPECT_LT(dividers[0]->y(), rows[1]->y());
    auto* line = dividers[0]->findChild<QFrame*>();
    EXPECT_EQ(line->mapTo(card, QPoint(0, 0)).x(), PageLayout::dividerInset);
    EXPECT_EQ(line->mapTo(card, QPoint(line->width(), 0)).x(), card->width());
}

TEST_F(Layout, AnActionRowRunsItsActionAndShowsADestructiveRoleInRed) {
    int runs = 0;
    auto* plain =
        PageLayout::actionRow("Export", "Detail", "Export…", PageLayout::ButtonRole::none, [&] { ++runs; });
    auto* removing =
        PageLayout::actionRow("Remove", "Detail", "Remove", PageLayout::ButtonRole::destructive, [] {});
    auto page = pageWith({plain, removing}, {900, 400});
    auto* button = plain->findChild<QPushButton*>("rowButton");
    button->click();
    EXPECT_EQ(runs, 1);
    // The button is the row's trailing control, at its right.
    EXPECT_EQ(button->geometry().right() + 1, plain->width() - PageLayout::rowHorizontalPadding);
    auto* red = removing->findChild<QPushButton*>("rowButton");
    EXPECT_GT(red->palette().color(QPalette::ButtonText).red(), 150);
    EXPECT_NE(button->palette().color(QPalette::ButtonText), red->palette().color(QPalette::ButtonText));
}
