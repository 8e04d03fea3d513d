// The wrapped, elided label: its lines at a width follow its text and its font, also when the same
// width is asked again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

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

namespace {

// The lines, laid out from scratch: a fresh layout of the text, the last line elided from the rest.
QStringList freshLines(const QString& text, const QFont& font, int maximumLines, int width) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maximumLines) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

}  // namespace

// The label keeps its text shaped between questions; every answer must still be the one a fresh
// layout gives, after the text or the font changed too, and whichever width was asked before.
TEST(ElidedLabel, AnswersAsAFreshLayoutWouldAfterTheTextOrTheFontChanged) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    const QStringList texts = {
        "Tampilkan ikon di bilah menu, atau sembunyikan.",
        "Kunci layar otomatis setelah 5 menit tanpa aktivitas; tekan Super+L kapan saja, atau biarkan.",
        "  spasi   di depan   dan belakang  ",
        "kataYangPanjangSekaliTanpaSpasiSamaSekaliSampaiHabis",
        "x",
        "",
    };
    ElidedLabel label("awal", 2);
    QFont bold = label.font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    const QFont regular = label.font();
    for (const QString& text : texts) {
        label.setText(text);
        for (const QFont& font : {regular, bold}) {
            label.setFont(font);
            SCOPED_TRACE((text + " / " + font.toString()).toStdString());
            const QFontMetricsF metrics(font);
            const int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 1;
            EXPECT_EQ(label.minimumSizeHint().width(),
                      std::min(QFontMetrics(font).horizontalAdvance(text), QFontMetrics(font).averageCharWidth() * 8));
            EXPECT_EQ(label.sizeHint().width(), std::min(natural, 480));
            for (int width : {1, 20, 60, 120, 200, 300, 2000, 120}) {
                EXPECT_EQ(label.visibleLines(width), freshLines(text, font, 2, width)) << "width " << width;
                EXPECT_EQ(label.heightForWidth(width),
                          std::max<qsizetype>(1, freshLines(text, font, 2, width).size()) * QFontMetrics(font).lineSpacing());
            }
        }
    }
}
