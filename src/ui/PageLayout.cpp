/*
 * Builds the widget trees that pages are made of. A scroll area holds a padded block, the block a
 * column, and the column a title, the content and a closing stretch; sections stack rows in a
 * painted card. Widgets passed in become children of the piece they are added to, so Qt deletes
 * them with it, while a returned piece has no parent until the caller places it. Object names are
 * part of the working: appendToPage finds the column of an existing page by its name.
 */
#include "ui/PageLayout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/ElidedLabel.h"
#include "ui/UiTheme.h"

namespace velmo {

QScrollArea* PageLayout::page(const QString& title, const std::vector<QWidget*>& content) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("page");
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the block follow the viewport's width. The horizontal bar is off, so a block left at
    // its own size could not be scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* block = new QWidget;
    block->setObjectName("pageBlock");
    auto* blockLayout = new QHBoxLayout(block);
    // The padding sits on the block and not on the column, so the 780 limit counts content alone:
    // the column reaches its full width once the viewport is 780 + 2 * 28 = 836 wide.
    blockLayout->setContentsMargins(pageHorizontalPadding, pageVerticalPadding, pageHorizontalPadding,
                                    pageVerticalPadding);
    blockLayout->setSpacing(0);

    auto* column = new QWidget;
    column->setObjectName("pageColumn");
    column->setMaximumWidth(pageMaximumWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(pageSpacing);
    auto* heading = new QLabel(title);
    heading->setObjectName("pageTitle");
    UiTheme::apply(heading, UiTheme::TextStyle::title2, UiTheme::Weight::semibold);
    columnLayout->addWidget(heading);
    for (QWidget* view : content) columnLayout->addWidget(view);
    // Takes the height that is left over, so a short page stays at the top. It must remain the
    // last item, because appendToPage inserts just before it.
    columnLayout->addStretch(1);

    // The column keeps to the left; a wider page leaves the rest empty on the right.
    blockLayout->addWidget(column, 1);
    // With stretch 0 this gets width only after the column has reached its maximum. In a viewport
    // of 1000 the block has 944 inside its padding: 780 go to the column and 164 stay empty.
    blockLayout->addStretch(0);
    scroll->setWidget(block);
    return scroll;
}

// Works only on a page built by page(), which provides both the name looked up here and the
// vertical layout the cast relies on.
void PageLayout::appendToPage(QScrollArea* page, const std::vector<QWidget*>& content) {
    auto* column = static_cast<QVBoxLayout*>(page->widget()->findChild<QWidget*>("pageColumn")->layout());
    // The last item is the stretch.
    int at = column->count() - 1;
    // Raising the index keeps the views in their given order. With a heading, two views and the
    // stretch the count is 4, so new views go to 3 and 4 and the stretch ends at 5.
    for (QWidget* view : content) column->insertWidget(at++, view);
}

QWidget* PageLayout::section(const QString& title, const std::vector<QWidget*>& rows) {
    auto* section = new QWidget;
    section->setObjectName("section");
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    auto* header = new QLabel(title);
    header->setObjectName("sectionHeader");
    header->setContentsMargins(sectionHeaderIndent, 0, 0, 0);
    UiTheme::apply(header, UiTheme::TextStyle::headline, UiTheme::Weight::semibold);
    layout->addWidget(header);

    auto* card = new SettingsCard;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A divider goes before each row but the first, so three rows get two dividers and no line
        // touches the card's edges. Without rows the card is simply empty.
        if (i > 0) cardLayout->addWidget(rowDivider());
        cardLayout->addWidget(rows[i]);
    }
    layout->addWidget(card);
    return section;
}

QWidget* PageLayout::rowText(const QString& title, const QString& detail) {
    auto* text = new QWidget;
    text->setObjectName("rowText");
    auto* layout = new QVBoxLayout(text);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowTextSpacing);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName("rowTitle");
    titleLabel->setWordWrap(true);
    UiTheme::apply(titleLabel, UiTheme::TextStyle::body, UiTheme::Weight::medium);
    auto* detailLabel = new ElidedLabel(detail, rowDetailLines);
    detailLabel->setObjectName("rowDetail");
    UiTheme::apply(detailLabel, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
    UiTheme::applyForeground(detailLabel, UiTheme::SemanticColor::secondaryLabel);
    layout->addWidget(titleLabel);
    layout->addWidget(detailLabel);
    return text;
}

QLabel* PageLayout::lockNote() {
    auto* note = new QLabel;
    note->setObjectName("lockNote");
    // Characters such as "<" appear as written instead of being read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    // An explicitly hidden child stays hidden when its parent is shown, so whoever sets the text
    // must also make the note visible.
    note->setHidden(true);
    UiTheme::apply(note, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
    UiTheme::applyForeground(note, UiTheme::SemanticColor::secondaryLabel);
    return note;
}

QWidget* PageLayout::compactRow(QWidget* row) {
    // A widget without a layout gets no padding, only the minimum height. With 9 above and below,
    // a row of 54 has 36 for its content before it grows.
    if (QLayout* layout = row->layout())
        layout->setContentsMargins(rowHorizontalPadding, rowVerticalPadding, rowHorizontalPadding,
                                   rowVerticalPadding);
    row->setMinimumHeight(rowMinimumHeight);
    return row;
}

QWidget* PageLayout::row(const QString& title, const QString& detail, const std::vector<QWidget*>& controls) {
    auto* row = new QWidget;
    row->setObjectName("row");
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(rowSpacing);
    layout->addWidget(rowText(title, detail), 0, Qt::AlignVCenter);
    // Expanding takes the free width and so pushes the controls to the trailing edge. The 18 is a
    // preferred width: the policy lets the spacer shrink in a tight row.
    layout->addSpacerItem(new QSpacerItem(rowSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (QWidget* control : controls) layout->addWidget(control, 0, Qt::AlignVCenter);
    return compactRow(row);
}

QWidget* PageLayout::actionRow(const QString& title, const QString& detail, const QString& button,
                               ButtonRole role, std::function<void()> action) {
    auto* push = smallButton(button);
    if (role == ButtonRole::destructive) {
        push->setProperty("buttonRole", "destructive");
        UiTheme::applyForeground(push, UiTheme::SemanticColor::destructive);
    }
    // The button is also the connection's context, so the action is released along with it. The
    // test is needed because calling an empty std::function throws.
    QObject::connect(push, &QPushButton::clicked, push, [action = std::move(action)] {
        if (action) action();
    });
    return row(title, detail, {push});
}

// In a QDialog a push button is auto-default from the start and would take over Return on getting
// the focus, so both flags are cleared.
void PageLayout::noAutoDefault(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
}

QPushButton* PageLayout::smallButton(const QString& text) {
    auto* push = new QPushButton(text);
    push->setObjectName("rowButton");
    // The small control size: a little under the body text.
    QFont small = UiTheme::font(UiTheme::TextStyle::body);
    // A font sized in pixels reports a point size of -1, which must not be scaled. A body text of
    // 13 points gives 11.
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    push->setFont(small);
    push->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return push;
}

QWidget* PageLayout::rowDivider(int inset) {
    auto* divider = new QWidget;
    divider->setObjectName("rowDivider");
    auto* layout = new QHBoxLayout(divider);
    // Only the leading side is inset. The default of 14 equals the row's horizontal padding, so
    // the line starts level with the text; 0 gives a line of full width.
    layout->setContentsMargins(inset, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain horizontal QFrame line is drawn in the WindowText colour, so that is the role to
    // change.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, UiTheme::color(UiTheme::SemanticColor::separator, palette));
    line->setPalette(palette);
    layout->addWidget(line);
    return divider;
}

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) { setObjectName("settingsCard"); }

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the path, half its width to each side. Moving the path in by 0.25
    // keeps the whole 0.5 line inside the widget; otherwise its outer half would be clipped.
    const double inset = PageLayout::cardBorderWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, PageLayout::cardCornerRadius, PageLayout::cardCornerRadius);
    painter.fillPath(path, UiTheme::color(UiTheme::SemanticColor::controlBackground, palette()));
    QColor border = UiTheme::color(UiTheme::SemanticColor::separator, palette());
    // Scales the separator's own alpha instead of replacing it: an alpha of 0.5 becomes 0.3, a
    // solid colour 0.6.
    border.setAlphaF(border.alphaF() * PageLayout::cardBorderOpacity);
    QPen pen(border, PageLayout::cardBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

}  // namespace velmo
