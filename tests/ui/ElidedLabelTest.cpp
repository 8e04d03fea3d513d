// The wrapped, elided label: its lines at a width follow its text and its font, also when the same
// width is asked again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "testkit/QtApp.h"
#include "ui/ElidedLabel.h"

using namespace velmo;

TEST(ElidedLabel, TheLinesAtAWidthFollowTheTextAndTheFont) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    ElidedLabel label("satu dua", 3);
    const int width = label.fontMetrics().horizontalAdvance("satu dua tiga") + 2;
    EXPECT_EQ(label.visibleLines(width), QStringList{"satu dua"});
    label.setText("satu dua tiga empat lima enam tujuh delapan sembilan sepuluh sebelas");
    const QStringList wrapped = label.visibleLines(width);
    ASSERT_EQ(wrapped.size(), 3);
    EXPECT_EQ(wrapped.front(), "satu dua tiga");
    EXPECT_TRUE(wrapped.back().endsWith(QChar(0x2026))) << wrapped.back().toStdString();
    EXPECT_EQ(label.heightForWidth(width), 3 * label.fontMetrics().lineSpacing());

    // Twice the size: fewer words to a line at the same width.
    QFont large = label.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    label.setFont(large);
    const QStringList larger = label.visibleLines(width);
    ASSERT_FALSE(larger.isEmpty());
    EXPECT_NE(larger.front(), "satu dua tiga");
    EXPECT_EQ(label.heightForWidth(width), larger.size() * QFontMetrics(large).lineSpacing());
}
