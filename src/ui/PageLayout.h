#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velmo {

// The layout pieces every page of the main window is built from: a scrolling page with a title,
// sections of a header and a rounded card, rows of one shape, and inset dividers between rows.
// Measurements are logical pixels.
class PageLayout {
public:
    static constexpr int pageMaximumWidth = 780;
    static constexpr int pageHorizontalPadding = 28;
    static constexpr int pageVerticalPadding = 24;
    static constexpr int pageSpacing = 20;
    static constexpr int sectionSpacing = 8;
    static constexpr int sectionHeaderIndent = 12;
    static constexpr int cardCornerRadius = 9;
    static constexpr double cardBorderOpacity = 0.6;
    static constexpr double cardBorderWidth = 0.5;
    static constexpr int rowSpacing = 14;
    static constexpr int rowSpacerMinimum = 18;
    static constexpr int rowTextSpacing = 2;
    static constexpr int rowHorizontalPadding = 14;
    static constexpr int rowVerticalPadding = 9;
    static constexpr int rowMinimumHeight = 54;
    static constexpr int rowDetailLines = 2;
    static constexpr int dividerInset = 14;

    enum class ButtonRole { none, destructive };

    // A vertically scrolling page: the title, then the content, in a column at most 780 wide at the
    // top left. The page leaves the window's title alone.
    static QScrollArea* page(const QString& title, const std::vector<QWidget*>& content);
    // More content at the end of a page's column, above the stretch that keeps it at the top.
    static void appendToPage(QScrollArea* page, const std::vector<QWidget*>& content);
    // The header and, below it, the card holding the rows with one divider between each two.
    static QWidget* section(const QString& title, const std::vector<QWidget*>& rows);
    // The title over a detail of at most two lines.
    static QWidget* rowText(const QString& title, const QString& detail);
    // Pads the widget's layout and gives it the row's minimum height. Returns the widget.
    static QWidget* compactRow(QWidget* row);
    // The standard row: text, a flexible spacer, then the trailing controls, vertically centred.
    static QWidget* row(const QString& title, const QString& detail, const std::vector<QWidget*>& controls);
    // A standard row whose one trailing control is a small push button running the action.
    static QWidget* actionRow(const QString& title, const QString& detail, const QString& button,
                              ButtonRole role, std::function<void()> action);
    static QWidget* rowDivider(int inset = dividerInset);
    // One plain, wrapping caption line saying why something cannot be used; hidden until given a text.
    static QLabel* lockNote();
    // A push button at the small control size.
    static QPushButton* smallButton(const QString& text);
    // A button that Return does not press: the sheet's one default button keeps that.
    static void noAutoDefault(QPushButton* button);
};

// The card behind a section's rows: a rounded rectangle filled with the control background and
// outlined with the separator colour.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velmo
