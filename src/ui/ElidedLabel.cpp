/*
 * Wraps and draws plain text with one QTextLayout that is shaped once and laid out again for each
 * new width. Size queries and painting both go through visibleLines(), so the height reported for
 * a width matches the lines drawn at it. The const methods fill mutable caches, which
 * forgetLayout() must invalidate whenever the text or the font changes.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

// At least one line is enforced because visibleLines() recognises the last line by count and would
// never meet a limit of 0.
ElidedLabel::ElidedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QWidget(parent), text_(text), maximumLines_(std::max(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    forgetLayout();
    updateGeometry();
    update();
}

// lines_ keeps its old content; a linesWidth_ of -1 is what marks it as stale, as the widths that
// get stored are above 0.
void ElidedLabel::forgetLayout() {
    shaped_.reset();
    naturalWidth_ = -1;
    linesWidth_ = -1;
}

QTextLayout& ElidedLabel::shaped() const {
    if (!shaped_) {
        shaped_ = std::make_unique<QTextLayout>(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        shaped_->setTextOption(option);
    }
    return *shaped_;
}

qreal ElidedLabel::naturalWidth() const {
    if (naturalWidth_ >= 0) return naturalWidth_;
    // One line as wide as the text needs: its advance is the font metrics' advance of the text,
    // from the glyphs already shaped.
    QTextLayout& layout = shaped();
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(std::numeric_limits<int>::max() / 256.0);
    // A second line despite the huge width means the text has a forced break. Its first line would
    // then be too short an answer, so the font metrics measure the whole text.
    const bool oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    naturalWidth_ = oneLine ? line.horizontalAdvance() : QFontMetricsF(font()).horizontalAdvance(text_);
    return naturalWidth_;
}

QStringList ElidedLabel::visibleLines(int width) const {
    if (width == linesWidth_) return lines_;
    QStringList lines;
    if (text_.isEmpty() || width <= 0) return lines;
    QTextLayout& layout = shaped();
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maximumLines_ 2, the first line is stored below and the second enters here, where
        // everything from its start to the end of the text is squeezed into one line.
        if (lines.size() + 1 == maximumLines_) {
            const QString rest = text_.mid(line.textStart()).simplified();
            // A last line that holds the rest needs no ellipsis, and no second shaping to learn so.
            const bool restFits = line.textStart() + line.textLength() >= text_.size() &&
                                  line.naturalTextWidth() <= width;
            lines << (restFits ? rest : QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    linesWidth_ = width;
    lines_ = lines;
    return lines;
}

int ElidedLabel::heightForWidth(int width) const {
    // Empty text has no lines but still takes the height of one.
    const int count = std::max<qsizetype>(1, visibleLines(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
    // The layout measures in fractions: a width rounded down would wrap the last word of a line
    // that fits.
    const int natural = static_cast<int>(std::ceil(naturalWidth())) + 1;
    const int width = std::min(natural, 480);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Short text asks for no more than its own width, longer text for about eight characters.
    return {std::min(qRound(naturalWidth()), metrics.averageCharWidth() * 8), metrics.lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    // drawText() takes the baseline, so the first line starts one ascent down.
    int y = metrics.ascent();
    for (const QString& line : visibleLines(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetLayout();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace velmo
