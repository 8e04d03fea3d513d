/*
 * Builds the main window's content: a sidebar that picks a page, a stack of pages made on demand,
 * and a modal layer over both. Work the first frame can do without, such as rows below the fold
 * and the icon theme's lookup, is put off until after it. A model's change refreshes the pages
 * first and then the modal layer. Alerts come from an ordered list of bindings, each telling
 * whether it wants to be up, and one alert is up at a time; the sheets are synced after it. The
 * constructor builds sidebar, detail and modal layer in that order, as later steps use the earlier
 * ones.
 */
#include "ui/MainView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <string_view>

#include "app/ApplicationUIController.h"
#include "platform/linux/AlertBox.h"
#include "platform/linux/PlainText.h"
#include "ui/CleanUninstallView.h"
#include "ui/ElidedLabel.h"
#include "ui/OptimizerProgressView.h"
#include "ui/PageLayout.h"
#include "ui/UiTheme.h"
#include "ui/UpdateDialogView.h"
#include "ui/WindowModalSheet.h"

namespace velmo {

using platform::linux_impl::AlertBox;

namespace {

// infoText() falls back to these two when the host gives no app info or the key has no value.
constexpr const char* fallbackVersion = "0.4.67";
constexpr const char* fallbackReleaseDate = "30/10/26";
// Read through value_or, so a failure alert still has a text if failureMessage is empty when the
// alert asks for it.
constexpr const char* fallbackFailureText = "Belum bisa diaktifkan. Coba lagi, ya.";

// The desktop theme's icon for the page; where the theme has none, a small drawn one.
const char* sidebarThemeName(SidebarDestination destination) {
    switch (destination) {
        case SidebarDestination::tweaks:
            return "preferences-desktop";
        case SidebarDestination::shortcuts:
            return "input-keyboard";
        case SidebarDestination::optimizer:
            return "utilities-system-monitor";
        case SidebarDestination::settings:
            return "preferences-system";
        case SidebarDestination::donate:
            return "emblem-favorite";
    }
    return "";
}

// Declared ahead of its definition because DrawnSidebarIcon::drawn() calls it.
QPixmap sidebarPixmap(SidebarDestination destination, const QColor& ink);

// The page's icon: the theme's (once the theme may be asked), else our own drawing in the text
// colour, and in the highlighted text's colour while its row is selected.
// Our drawing of a page's icon, in the text colour and, for its selected row, in the highlighted
// text's: each drawn when first painted, so a launch draws the rows' icons as the list shows them,
// not before the window is up, and never the selected look of the rows that are not selected.
class DrawnSidebarIcon : public QIconEngine {
public:
    // Both inks are taken from the palette here and stay as they are, so a palette change needs a
    // new icon: refreshSidebarLook() makes one for each row.
    DrawnSidebarIcon(SidebarDestination destination, const QPalette& palette)
        : destination_(destination),
          normalInk_(palette.color(QPalette::WindowText)),
          selectedInk_(palette.color(QPalette::HighlightedText)) {}

    QIconEngine* clone() const override { return new DrawnSidebarIcon(*this); }
    QString key() const override { return QStringLiteral("velmo-drawn-sidebar"); }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return drawn(mode).actualSize(size, drawnMode(mode), state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The ratio 1.0 keeps the result within the size asked for, with no further scaling for
        // the screen.
        return drawn(mode).pixmap(size, 1.0, drawnMode(mode), state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        drawn(mode).paint(painter, rect, Qt::AlignCenter, drawnMode(mode), state);
    }

private:
    // Each look is an icon of one drawing: the selected one's is its normal look, in its own ink.
    static QIcon::Mode drawnMode(QIcon::Mode mode) { return mode == QIcon::Selected ? QIcon::Normal : mode; }
    // Draws a look at its first use and keeps it for the next. Any mode but Selected, Disabled for
    // one, goes to normal_, and QIcon derives that mode's look from the plain drawing.
    QIcon& drawn(QIcon::Mode mode) {
        const bool selected = mode == QIcon::Selected;
        QIcon& icon = selected ? selected_ : normal_;
        if (icon.isNull()) icon.addPixmap(sidebarPixmap(destination_, selected ? selectedInk_ : normalInk_));
        return icon;
    }

    SidebarDestination destination_;
    QColor normalInk_;
    QColor selectedInk_;
    QIcon normal_;
    QIcon selected_;
};

QIcon sidebarIcon(SidebarDestination destination, const QPalette& palette, bool themed) {
    // themed is tested before hasThemeIcon(), so a call with false never makes Qt read the icon
    // theme.
    if (const char* name = sidebarThemeName(destination); themed && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    // QIcon takes ownership of the engine, so the bare new needs no delete.
    return QIcon(new DrawnSidebarIcon(destination, palette));
}

// One of the window's own doors at the sidebar's foot, drawn as the sidebar's rows are: an icon, the
// title (elided only when the column is narrower than usual) and, when it has one, under it the key
// that does the same.
class SidebarFootButton : public QAbstractButton {
public:
    SidebarFootButton(const QString& name, const char* iconName, const QString& title, const QString& keys)
        : iconName_(iconName) {
        setObjectName(name);
        setText(title);
        // Title and key are separate labels, so a screen reader gets them joined here, as in
        // "Keluar dari Velmo (Ctrl+Q)".
        setAccessibleName(keys.isEmpty() ? title : title + " (" + keys + ")");
        // Tab reaches the button but a click leaves the focus where it was, so the focus shade of
        // paintEvent() does not stay behind after a click.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(8);
        icon_ = new QLabel;
        icon_->setObjectName("footIcon");
        icon_->setFixedSize(18, 18);
        // The drawn icon goes first, so that building the button asks the icon theme nothing;
        // MainView::useThemeIcons() calls this again with true.
        showIcon(false);
        row->addWidget(icon_);
        // The key goes under the title: beside it, the narrow column would cut the title short.
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* label = new ElidedLabel(title, 1);
        label->setObjectName("footTitle");
        text->addWidget(label);
        if (!keys.isEmpty()) {
            auto* shortcut = platform::linux_impl::PlainText::label(keys);
            shortcut->setObjectName("footKeys");
            UiTheme::apply(shortcut, UiTheme::TextStyle::caption2, UiTheme::Weight::regular);
            UiTheme::applyForeground(shortcut, UiTheme::SemanticColor::tertiaryLabel);
            text->addWidget(shortcut);
        }
        row->addLayout(text, 1);
        // The icon and labels let the mouse through, which makes the whole row one target for
        // hover and click. This has to come last: the title and key become children of the button
        // when addLayout() attaches their layout, and findChildren() would miss them before that.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The theme's icon where it has one and may be asked, else our drawing.
    void showIcon(bool themed) {
        const QIcon icon = themed ? QIcon::fromTheme(QString::fromLatin1(iconName_)) : QIcon();
        // fromTheme() gives a null icon for a name the theme lacks, so this one test covers that
        // case and themed being false.
        icon_->setPixmap(icon.isNull() ? drawnIcon(iconName_) : icon.pixmap(18, 18));
    }

protected:
    // Where the theme has no such icon: the information sign or the power sign, in the text colour.
    QPixmap drawnIcon(const char* iconName) const {
        // The pixmap is made in device pixels but drawn in logical ones: at a scale of 2 it holds
        // 36 by 36 pixels, while the coordinates below still run from 0 to 18.
        const qreal scale = devicePixelRatioF();
        QPixmap pixmap(QSize(18, 18) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The string_view compares the characters; == on two const char pointers would compare
        // addresses. Any other name takes the second drawing.
        if (std::string_view(iconName) == "help-about") {
            p.drawEllipse(QPointF(9, 9), 7, 7);
            p.drawLine(QPointF(9, 8), QPointF(9, 13));
            p.setBrush(ink);
            p.drawEllipse(QPointF(9, 5.2), 0.8, 0.8);
        } else {
            p.drawArc(QRectF(2.5, 3.5, 13, 13), 120 * 16, -240 * 16);
            p.drawLine(QPointF(9, 1.5), QPointF(9, 9));
        }
        return pixmap;
    }
    void paintEvent(QPaintEvent*) override {
        // At rest nothing is painted here, since the icon and the texts are child labels that draw
        // themselves. Hover, press or keyboard focus puts a rounded shade behind them, twice as
        // strong while pressed.
        if (!underMouse() && !isDown() && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor shade = palette().color(QPalette::Highlight);
        shade.setAlphaF(isDown() ? 0.3 : 0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    // paintEvent() reads underMouse(), so entering and leaving must each ask for a repaint, or the
    // shade would lag behind the mouse.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    // A pointer, not a copy: the text must outlive the button, as the string literals passed by
    // buildSidebar() do. showIcon() reads it again long after construction.
    const char* iconName_;
    QLabel* icon_ = nullptr;
};

// Draws on a 64 by 64 canvas which the icon scales down. In the list's 18 pixel icons the pen of 4
// comes out at 4 * 18 / 64, a little over one pixel, so thinner strokes would fade.
QPixmap sidebarPixmap(SidebarDestination destination, const QColor& ink) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (destination) {
        case SidebarDestination::tweaks:  // two switches
            p.drawRoundedRect(QRectF(8, 10, 48, 18), 9, 9);
            p.drawRoundedRect(QRectF(8, 36, 48, 18), 9, 9);
            p.setBrush(ink);
            p.drawEllipse(QPointF(47, 19), 5, 5);
            p.drawEllipse(QPointF(17, 45), 5, 5);
            break;
        case SidebarDestination::shortcuts:  // a keyboard
            p.drawRoundedRect(QRectF(4, 14, 56, 36), 6, 6);
            // Two rows of five keys, each a dot made by the round pen: x runs 13, 22.5, 32, 41.5,
            // 51 and y is 24, then 33.
            for (int row = 0; row < 2; ++row)
                for (int key = 0; key < 5; ++key) p.drawPoint(QPointF(13 + key * 9.5, 24 + row * 9));
            p.drawLine(QPointF(20, 42), QPointF(44, 42));
            break;
        case SidebarDestination::optimizer: {  // a gauge with its needle low
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half of a
            // circle whose centre, (32, 36), is also the needle's pivot.
            p.drawArc(QRectF(6, 10, 52, 52), 0, 180 * 16);
            // A reading of 0 would point left (pi) and 1 right (0). For 0.33 the angle is 0.67 pi,
            // about 121 degrees, which puts the needle's tip near (22.8, 20.5). The sine is
            // subtracted because y grows downwards.
            const double angle = (1.0 - 0.33) * M_PI;
            p.drawLine(QPointF(32, 36), QPointF(32 + 18 * std::cos(angle), 36 - 18 * std::sin(angle)));
            p.setBrush(ink);
            p.drawEllipse(QPointF(32, 36), 4, 4);
            break;
        }
        case SidebarDestination::settings:  // a gear
            // Eight teeth, 45 degrees apart, each reaching from 18 to 26 units off the centre,
            // just outside the ring of radius 17. save() and restore() undo the move and the turn
            // each time; otherwise they would add up from tooth to tooth.
            for (int tooth = 0; tooth < 8; ++tooth) {
                p.save();
                p.translate(32, 32);
                p.rotate(tooth * 45.0);
                p.drawLine(QPointF(0, -18), QPointF(0, -26));
                p.restore();
            }
            p.drawEllipse(QPointF(32, 32), 17, 17);
            p.drawEllipse(QPointF(32, 32), 6, 6);
            break;
        case SidebarDestination::donate: {  // a heart
            QPainterPath heart;
            // The outline starts and ends at the lower tip (32, 56). Its two halves mirror each
            // other about x = 32, so matching x values add up to 64, such as 4 and 60 or 22 and
            // 42: change them in pairs.
            heart.moveTo(32, 56);
            heart.cubicTo(4, 36, 6, 10, 22, 10);
            heart.cubicTo(28, 10, 32, 16, 32, 20);
            heart.cubicTo(32, 16, 36, 10, 42, 10);
            heart.cubicTo(58, 10, 60, 36, 32, 56);
            p.drawPath(heart);
            break;
        }
    }
    return pixmap;
}

}  // namespace

MainView::MainView(MainViewModels models, MainViewActions actions, const platform::Host& host,
                   QWidget* parent)
    : QWidget(parent),
      models_(std::move(models)),
      actions_(std::move(actions)),
      mainLoop_(host.mainLoop),
      notifications_(host.notifications),
      appInfo_(host.appInfo),
      finderExtension_(host.finderExtension),
      byteCountFormatter_(host.byteCountFormatter),
      workspace_(host.workspace),
      desktopNotifications_(host.desktopNotifications),
      locations_(host.locations) {
    setObjectName("mainView");
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);
    buildSidebar();
    buildDetail();
    // Index 0 is the sidebar and 1 the detail, by the order in which the two builders add
    // themselves to the splitter. Extra width goes to the detail.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, minimumWidth - sidebarIdealWidth});
    // Asks for the first page to be split at its fold. shownPage() takes the flag when it builds a
    // page, and it is cleared again below, so pages built later come whole.
    foldNextPage_ = true;
    setSelection(selection_);
    foldNextPage_ = false;
    // Rows below the fold cost the first frame their widgets, layouts and text shaping: they come a
    // frame later, with no action of the user.
    if (belowFold_) {
        // The callback may run when the view is already gone, and the QPointer is null by then. A
        // host without an application offers no such moment, so the rest is built at once.
        if (host.application)
            host.application->afterFirstFrame([view = QPointer<MainView>(this)] {
                if (view) view->buildBelowFold();
            });
        else
            buildBelowFold();
    }

    // The bindings must be in place before the models are followed, since a change leads to
    // syncModalLayer(), which walks them. The last call shows what was already due before the view
    // existed, for which no change would arrive.
    buildModalLayer();
    observeModels();
    syncModalLayer();
    // The icon theme's index is read at its first question, some ten milliseconds: after the first
    // frame, so the window comes up with the drawn icons and takes the theme's a moment later.
    if (host.application)
        host.application->afterFirstFrame([view = QPointer<MainView>(this)] {
            if (view) view->useThemeIcons();
        });
}

// The flag is set before the refresh because refreshSidebarLook() reads it, and it stays set, so a
// later palette or font change keeps the theme's icons. The foot buttons are not list rows and are
// told one by one.
void MainView::useThemeIcons() {
    themeIcons_ = true;
    refreshSidebarLook();
    for (auto* button : sidebar_->findChildren<SidebarFootButton*>()) button->showIcon(true);
}

MainView::~MainView() {
    // These connections and observers call into this object, so they are dropped first, before
    // hiding the alert can set off a change that reaches a half-destroyed view.
    lineConnection_.reset();
    modelConnections_.clear();
    if (notifications_)
        for (const auto token : observers_) notifications_->removeObserver(token);
    // Hidden right away because detachAlert() merely schedules the deletion, and a result line's
    // box may have another window as its parent.
    if (QMessageBox* box = detachAlert()) box->hide();
}

// Sidebar and detail

void MainView::buildSidebar() {
    sidebar_ = new QWidget;
    sidebar_->setObjectName("sidebar");
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    sidebarList_ = new QListWidget;
    sidebarList_->setObjectName("sidebarList");
    sidebarList_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebarList_->setFrameShape(QFrame::NoFrame);
    sidebarList_->setIconSize(QSize(18, 18));
    sidebarList_->setSpacing(2);
    // Rows must follow the enum's values, counted from 0: setSelection() finds a row by the value
    // and pages_ is indexed by it, so the destination with value 2 has to be row 2.
    for (const auto destination : allSidebarDestinations) {
        const QString title = QString::fromUtf8(rawValue(destination).data(), rawValue(destination).size());
        auto* item = new QListWidgetItem(title, sidebarList_);
        // The destination travels with the row; selectionChangedInList() and refreshSidebarLook()
        // cast it back.
        item->setData(Qt::UserRole, static_cast<int>(destination));
    }
    refreshSidebarLook();
    // The slot shows a page in detail_, which buildDetail() has yet to make, so no row may be
    // selected with signals on before that.
    connect(sidebarList_, &QListWidget::itemSelectionChanged, this, &MainView::selectionChangedInList);
    column->addWidget(sidebarList_, 1);

    // The window's own About and quit: a desktop without a tray has no status menu to reach them by.
    auto* doors = new QWidget;
    doors->setObjectName("sidebarDoors");
    auto* doorsLayout = new QVBoxLayout(doors);
    doorsLayout->setContentsMargins(6, 0, 6, 0);
    doorsLayout->setSpacing(0);
    // Each door names its action by a pointer to a member of MainViewActions. It is looked up in
    // actions_ at the click, and an empty one does nothing.
    const auto door = [this, doorsLayout](const char* name, const char* icon, const QString& title,
                                          const QString& keys,
                                          std::function<void()> MainViewActions::*action) {
        auto* button = new SidebarFootButton(name, icon, title, keys);
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (const auto& run = actions_.*action) run();
        });
        doorsLayout->addWidget(button);
    };
    door("aboutButton", "help-about", "About Velmo", QString(), &MainViewActions::showAbout);
    door("quitButton", "application-exit", "Keluar dari Velmo", "Ctrl+Q", &MainViewActions::quitApplication);
    column->addWidget(doors);

    auto* footer = new QWidget;
    footer->setObjectName("sidebarFooter");
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 8, 16, 12);
    footerLayout->setSpacing(2);
    for (const QString& text : {releaseVersionText(), releaseDateText()}) {
        auto* label = platform::linux_impl::PlainText::label(text);
        // The layout is still empty on the first pass, which is how the version's label and then
        // the date's get their names.
        label->setObjectName(footerLayout->count() == 0 ? "releaseVersion" : "releaseDate");
        UiTheme::apply(label, UiTheme::TextStyle::caption2, UiTheme::Weight::regular);
        UiTheme::applyForeground(label, UiTheme::SemanticColor::tertiaryLabel);
        footerLayout->addWidget(label, 0, Qt::AlignLeft);
    }
    column->addWidget(footer);
    splitter_->addWidget(sidebar_);
}

void MainView::refreshSidebarLook() {
    // One colour for the whole column, list and footer alike, whatever the scheme.
    QPalette listPalette = QApplication::palette();
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    sidebarList_->setPalette(listPalette);
    // Rows as tall as their text needs, never below the compact height.
    const int height = std::max(sidebarRowMinimumHeight, sidebarList_->fontMetrics().height() + 10);
    for (int row = 0; row < sidebarList_->count(); ++row) {
        QListWidgetItem* item = sidebarList_->item(row);
        item->setIcon(sidebarIcon(static_cast<SidebarDestination>(item->data(Qt::UserRole).toInt()),
                                  listPalette, themeIcons_));
        item->setSizeHint(QSize(0, height));
    }
}

void MainView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const auto type = event->type();
    // The pointer test covers a change that arrives before the sidebar is built. The refresh sets
    // the palette of the list, a child, and not of this widget, so it does not come back here as
    // another PaletteChange.
    if (sidebarList_ && (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange ||
                         type == QEvent::ApplicationFontChange || type == QEvent::FontChange))
        refreshSidebarLook();
}

// A null entry in pages_ means "not built yet", which is what shownPage() goes by. The vector has
// one entry for each destination and keeps that size afterwards.
void MainView::buildDetail() {
    detail_ = new QStackedWidget;
    detail_->setObjectName("detail");
    // A page is built the first time it is shown or asked for: the window comes up with the one page
    // it shows, and the others cost their few milliseconds at the first click on them.
    pages_.assign(std::size(allSidebarDestinations), nullptr);
    splitter_->addWidget(detail_);
}

// Makes the page's rows, wraps them with their title and adds the page to the stack without
// selecting it. Called through shownPage(), which keeps the result; a direct call would put a
// second copy of the page into the stack.
QScrollArea* MainView::buildPage(SidebarDestination destination, bool toFold) {
    const QString title = QString::fromUtf8(rawValue(destination).data(), rawValue(destination).size());
    std::vector<QWidget*> content;
    switch (destination) {
        case SidebarDestination::tweaks:
            // The rows above the fold are made now; the function left in belowFold_ makes the
            // others when buildBelowFold() runs. No other page has a fold, so toFold changes
            // nothing for them.
            if (toFold) {
                content = tweaksViewAboveFold();
                belowFold_ = [this] { return tweaksViewBelowFold(); };
            } else {
                content = tweaksView();
            }
            break;
        case SidebarDestination::shortcuts:
            content = shortcutsView();
            break;
        case SidebarDestination::optimizer:
            content = optimizerView();
            break;
        case SidebarDestination::settings:
            content = settingsView();
            break;
        case SidebarDestination::donate:
            content = donateView();
            break;
    }
    auto* page = PageLayout::page(title, content);
    if (belowFold_) belowFoldPage_ = page;
    detail_->addWidget(page);
    return page;
}

void MainView::buildBelowFold() {
    // The function is taken out of belowFold_ before it runs. Both the callback after the first
    // frame and page() may call this, and the later one finds nothing left to build, so rows are
    // never added twice.
    const auto build = std::exchange(belowFold_, nullptr);
    if (!build) return;
    PageLayout::appendToPage(belowFoldPage_, build());
    belowFoldPage_ = nullptr;
}

QScrollArea* MainView::shownPage(SidebarDestination destination) {
    // A reference into pages_, so the assignment below is what remembers the page. at() throws for
    // a value outside the vector. The fold flag is consumed when a page is built, not when an
    // existing one is returned.
    QScrollArea*& slot = pages_.at(static_cast<std::size_t>(destination));
    if (!slot) slot = buildPage(destination, std::exchange(foldNextPage_, false));
    return slot;
}

QScrollArea* MainView::page(SidebarDestination destination) const {
    // Built on demand; the view is never const itself, only the callers' reference to it.
    auto* self = const_cast<MainView*>(this);
    QScrollArea* built = self->shownPage(destination);
    // A caller of page() gets the rows below the fold too, without waiting for the first frame,
    // when this is the page noted as lacking them.
    if (built == belowFoldPage_) self->buildBelowFold();
    return built;
}

QScrollArea* MainView::detailView() const { return qobject_cast<QScrollArea*>(detail_->currentWidget()); }

// Gives the host's value for the key, or the fallback both when there is no app info at all and
// when the key has none.
QString MainView::infoText(std::string_view key, const char* fallback) const {
    if (appInfo_)
        if (const auto value = appInfo_->infoString(key)) return QString::fromStdString(*value);
    return fallback;
}

QString MainView::releaseVersionText() const {
    // With the fallback this reads "v0.4.67".
    return "v" + infoText(platform::kShortVersionKey, fallbackVersion);
}

QString MainView::releaseDateText() const {
    return "on " + infoText(platform::kReleaseDateKey, fallbackReleaseDate);
}

// Selects from code: marks the row and shows its page. No destination clears the list's selection,
// and showSelectedPage() then falls back to the tweaks page.
void MainView::setSelection(std::optional<SidebarDestination> destination) {
    selection_ = destination;
    {
        // Without the blocker clearSelection() would run selectionChangedInList() halfway, with
        // nothing selected, and so overwrite selection_ and show the tweaks page in between. As
        // the slot is silent, the page is shown by hand below.
        const QSignalBlocker blocker(sidebarList_);
        sidebarList_->clearSelection();
        if (destination) {
            QListWidgetItem* item = sidebarList_->item(static_cast<int>(*destination));
            sidebarList_->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    showSelectedPage();
}

// The page is asked for through page() at once, which completes its lower rows, and the scrolling
// is queued. The queued part holds a QPointer, as the page may be gone when its turn comes.
void MainView::showFinderMenuSettings() {
    setSelection(SidebarDestination::tweaks);
    // After the window brought forward with it has its size: the section's place depends on it.
    QMetaObject::invokeMethod(
        this,
        [page = QPointer<QScrollArea>(page(SidebarDestination::tweaks))] {
            if (!page) return;
            // Delivers the layout requests still waiting in the queue, so that the positions read
            // below are those of the finished layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QWidget* section : page->widget()->findChildren<QWidget*>("section")) {
                // Several widgets may be named "section"; the property tells the wanted one. Where
                // it was never set, property() gives an invalid value, which counts as false.
                if (!section->property(finderMenuSettingsProperty).toBool()) continue;
                // The place is measured within the page's content, not on screen, so it does not
                // depend on how far the page is scrolled. The scroll bar itself limits the value
                // to its range.
                page->verticalScrollBar()->setValue(section->mapTo(page->widget(), QPoint(0, 0)).y());
                return;
            }
        },
        Qt::QueuedConnection);
}

void MainView::selectionChangedInList() {
    const auto selected = sidebarList_->selectedItems();
    selection_ =
        selected.isEmpty()
            ? std::nullopt
            : std::optional(static_cast<SidebarDestination>(selected.front()->data(Qt::UserRole).toInt()));
    showSelectedPage();
}

// Goes through shownPage() and not page(), so that showing the first page at launch does not build
// the rows below its fold.
void MainView::showSelectedPage() {
    detail_->setCurrentWidget(shownPage(selection_.value_or(SidebarDestination::tweaks)));
}

// Window-wide reactions

void MainView::observeModels() {
    const auto follow = [this](support::ObservableObject* model) {
        // A missing model is skipped. The connection is kept in modelConnections_, which the
        // destructor clears.
        if (model)
            modelConnections_.push_back(model->objectDidChange.connect([this] {
                syncPages();
                syncModalLayer();
            }));
    };
    follow(models_.cleaningModeViewModel.get());
    follow(models_.catModeViewModel.get());
    follow(models_.finderBackspaceViewModel.get());
    follow(models_.finderCutPasteViewModel.get());
    follow(models_.finderOpenWithReturnViewModel.get());
    follow(models_.fineMediaControlsViewModel.get());
    follow(models_.smoothScrollingViewModel.get());
    follow(models_.reverseScrollViewModel.get());
    follow(models_.utilityViewModel.get());
    follow(models_.optimizerViewModel.get());
    follow(models_.cleanUninstallViewModel.get());
    follow(models_.updatePresentation.get());
    follow(models_.appSettings.get());

    // Without a notification centre the model connections above still work. Each token is kept in
    // observers_, since the callbacks capture this and the destructor must remove them.
    if (!notifications_) return;
    observers_.push_back(
        notifications_->addObserver(std::string(platform::kApplicationDidBecomeActiveNotification),
                                    [this](const platform::Notification&) { applicationDidBecomeActive(); }));
    observers_.push_back(notifications_->addObserver(
        std::string(kVelmoNavigateNotification), [this](const platform::Notification& notification) {
            // The pointer form of any_cast gives null for an object of another type, so such a
            // notification is ignored where the reference form would throw.
            if (const auto* destination = std::any_cast<SidebarDestination>(&notification.object))
                setSelection(*destination);
        }));
    observers_.push_back(
        notifications_->addObserver(std::string(kVelmoShowFinderMenuSettingsNotification),
                                    [this](const platform::Notification&) { showFinderMenuSettings(); }));
    // The Settings page says whether this session's panel shows the icon.
    observers_.push_back(notifications_->addObserver(std::string(kVelmoStatusItemPresenceNotification),
                                                     [this](const platform::Notification&) { syncPages(); }));
}

void MainView::applicationDidBecomeActive() {
    // Each view model decides for itself: only one waiting for a permission checks again.
    models_.cleaningModeViewModel->applicationDidBecomeActive();
    models_.catModeViewModel->applicationDidBecomeActive();
    models_.finderBackspaceViewModel->applicationDidBecomeActive();
    models_.finderCutPasteViewModel->applicationDidBecomeActive();
    models_.finderOpenWithReturnViewModel->applicationDidBecomeActive();
    models_.fineMediaControlsViewModel->applicationDidBecomeActive();
    models_.smoothScrollingViewModel->applicationDidBecomeActive();
    models_.reverseScrollViewModel->applicationDidBecomeActive();
    models_.utilityViewModel->refreshExternalState();
}

// The flag is the window's own and no model announces its change, so the modal layer is synced by
// hand.
void MainView::setShowResetConfirmation(bool show) {
    showResetConfirmation_ = show;
    syncModalLayer();
}

// The modal layer

void MainView::buildModalLayer() {
    using Role = QMessageBox::ButtonRole;
    const auto isAwaiting = [](const std::shared_ptr<PermissionedEventTapViewModel>& vm) {
        return vm->state.get().kind() == FeatureState::Kind::awaitingConfirmation;
    };
    // A confirmation: "Batal" cancels, "Iya" confirms on a main-thread task and then, for a tweak
    // that comes back at launch, stores its restore flag once it is active.
    const auto confirmation = [&](std::string name, QString title, std::function<QString()> message,
                                  std::shared_ptr<PermissionedEventTapViewModel> vm,
                                  std::function<void(bool)> remember) {
        ModalBinding binding;
        binding.name = std::move(name);
        // The closures share ownership of the view model, so a binding never outlives the model it
        // asks.
        binding.isPresented = [vm, isAwaiting] { return isAwaiting(vm); };
        // For the same reason a close by the window system is refused: eventFilter() calls this,
        // finds isPresented() still true and ignores the event.
        binding.setPresented = [](bool) {};  // stays until a button or the model ends it
        binding.title = [title] { return title; };
        binding.message = std::move(message);
        binding.buttons = {{"Batal", Role::RejectRole, false, [vm] { vm->cancelConfirmation(); }},
                           {"Iya", Role::AcceptRole, true, [vm, remember] {
                                // Queued on qApp with copies of the model and the function, so the
                                // activation runs after the click has been handled, and does so
                                // even if the view is gone by then.
                                QMetaObject::invokeMethod(
                                    qApp,
                                    [vm, remember] {
                                        vm->confirmActivation();
                                        // An activation that ends in any other state stores
                                        // nothing. The two modes pass nullptr for remember and
                                        // have nothing to store.
                                        if (remember && vm->state.get().kind() == FeatureState::Kind::active)
                                            remember(true);
                                    },
                                    Qt::QueuedConnection);
                            }}};
        bindings_.push_back(std::move(binding));
    };
    const auto failure = [&](std::string name, QString title,
                             std::shared_ptr<PermissionedEventTapViewModel> vm) {
        ModalBinding binding;
        binding.name = std::move(name);
        binding.isPresented = [vm] { return vm->failureMessage.get().has_value(); };
        binding.setPresented = [vm](bool presented) {
            if (!presented) vm->dismissFailure();
        };
        binding.title = [title] { return title; };
        binding.message = [vm] {
            return QString::fromStdString(vm->failureMessage.get().value_or(fallbackFailureText));
        };
        // OK reaches dismissFailure() twice, by this action and then by setPresented(false) in
        // alertButtonClicked(), so the second call has to be harmless.
        binding.buttons = {{"OK", Role::AcceptRole, true, [vm] { vm->dismissFailure(); }}};
        bindings_.push_back(std::move(binding));
    };
    const auto fixed = [](const char* text) { return [text = QString(text)] { return text; }; };

    // The order of these calls is the order of precedence: syncModalLayerOnce() presents the first
    // binding that wants to be up. A failure added above thus comes before the result line and the
    // reset question, and the optimizer's confirmation, added at the end, comes last.
    const auto& m = models_;
    confirmation("modeConfirmationBinding(cleaningModeViewModel)", "Aktifkan Cleaning Mode?",
                 fixed("Layar bakal gelap. Tekan Super 6 kali buat keluar."), m.cleaningModeViewModel,
                 nullptr);
    failure("failureBinding(cleaningModeViewModel)", "Cleaning Mode gagal", m.cleaningModeViewModel);
    confirmation("modeConfirmationBinding(catModeViewModel)", "Aktifkan Cat Mode?",
                 fixed("Keyboard, mouse, dan trackpad bakal dikunci. Tekan Super 6 kali buat keluar."),
                 m.catModeViewModel, nullptr);
    failure("failureBinding(catModeViewModel)", "Cat Mode gagal", m.catModeViewModel);
    confirmation("finderBackspaceConfirmationBinding", "Aktifkan Delete Key to Trash?",
                 fixed("Di file manager, tombol Backspace bakal mindahin file pilihanmu ke Trash."),
                 m.finderBackspaceViewModel, actions_.rememberFinderBackspace);
    failure("finderBackspaceFailureBinding", "Delete Key to Trash gagal", m.finderBackspaceViewModel);
    confirmation("finderCutPasteConfirmationBinding", "Aktifkan File Manager Cut & Paste?",
                 fixed("Ctrl+X buat cut, Ctrl+V buat pindahin ke folder tujuan. Mirip Windows."),
                 m.finderCutPasteViewModel, actions_.rememberFinderCutPaste);
    failure("finderCutPasteFailureBinding", "File Manager Cut & Paste gagal", m.finderCutPasteViewModel);
    confirmation("finderOpenWithReturnConfirmationBinding", "Aktifkan Open Files with Return?",
                 fixed("Di file manager, tekan Return buat buka file atau folder pilihanmu."),
                 m.finderOpenWithReturnViewModel, actions_.rememberFinderOpenWithReturn);
    failure("finderOpenWithReturnFailureBinding", "Open Files with Return gagal",
            m.finderOpenWithReturnViewModel);
    confirmation(
        "fineMediaControlsConfirmationBinding", "Aktifkan Fine Volume & Brightness?",
        [vm = m.fineMediaControlsViewModel] {
            const auto external = vm->environment.get().hasExternalDisplay;
            // Three answers, three texts: no value, an external display, none. The function is
            // asked again at each refreshAlert(), so the text follows the environment while the
            // alert is up.
            if (!external)
                return QString(
                    "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau memakai monitor "
                    "eksternal, hasilnya mungkin mengikuti aplikasi pengontrol monitor.");
            if (*external)
                return QString(
                    "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau monitor "
                    "eksternal diatur aplikasi lain, hasilnya mengikuti aplikasi itu.");
            return QString("Volume dan brightness bakal naik-turun lebih halus.");
        },
        m.fineMediaControlsViewModel, actions_.rememberFineMediaControls);
    failure("fineMediaControlsFailureBinding", "Fine Volume & Brightness gagal",
            m.fineMediaControlsViewModel);
    confirmation(
        "smoothScrollingConfirmationBinding", "Aktifkan Smooth Scrolling?",
        fixed("Gerakan roda mouse bakal dibuat lebih halus. Trackpad dan mouse sentuh tetap mengikuti "
              "scrolling bawaan desktop."),
        m.smoothScrollingViewModel, actions_.rememberSmoothScrolling);
    failure("smoothScrollingFailureBinding", "Smooth Scrolling gagal", m.smoothScrollingViewModel);
    confirmation("reverseScrollConfirmationBinding", "Aktifkan Reverse Scroll?",
                 fixed("Arah roda mouse bakal dibalik tanpa mengubah arah trackpad atau mouse sentuh."),
                 m.reverseScrollViewModel, actions_.rememberReverseScroll);
    failure("reverseScrollFailureBinding", "Reverse Scroll gagal", m.reverseScrollViewModel);

    // The result line of the last user action.
    {
        const auto settings = m.appSettings;
        const auto clear = [settings] {
            // Emptying the line also calls resultLineChanged() with no value, which resets
            // lineAway_.
            settings->operationMessage.set({});
            settings->operationFailed = false;
        };
        ModalBinding binding;
        binding.name = "operationMessageBinding";
        // A line that arrived while the user was elsewhere waits for the main window.
        binding.isPresented = [this, settings] {
            // While lineAway_ is set, the line is held back until the user's window is this one.
            // It then comes up at the next sync, and presentAlert() clears lineAway_.
            return settings->operationMessage.get().has_value() && (!lineAway_ || resultLineWindow() == this);
        };
        binding.setPresented = [clear](bool presented) {
            if (!presented) clear();
        };
        binding.title = [settings] {
            return QString(settings->operationFailed.get() ? "Tindakan Gagal" : "Velmo");
        };
        binding.message = [settings] {
            return QString::fromStdString(settings->operationMessage.get().value_or(std::string()));
        };
        binding.buttons = {{"OK", Role::AcceptRole, true, clear}};
        bindings_.push_back(std::move(binding));
        // Kept besides the general objectDidChange connection because resultLineChanged() needs
        // the line itself: it numbers each new one and notes where the user is at that moment.
        lineConnection_ = settings->operationMessage.changed.connect(
            [this](const std::optional<std::string>& line) { resultLineChanged(line); });
    }

    // The success of the update that relaunched the program.
    if (const auto update = m.updatePresentation) {
        const auto clear = [update] { update->successfulVersion.set(std::nullopt); };
        ModalBinding binding;
        binding.name = "updateSuccessBinding";
        binding.isPresented = [update] { return update->successfulVersion.get().has_value(); };
        binding.setPresented = [clear](bool presented) {
            if (!presented) clear();
        };
        binding.title = [update] {
            return QString::fromStdString(
                "Update v" + update->successfulVersion.get().value_or(std::string()) + " berhasil, enjoy!");
        };
        binding.message = [] { return QString(); };
        binding.buttons = {{"OK", Role::AcceptRole, true, clear}};
        bindings_.push_back(std::move(binding));
    }

    // The reset confirmation, whose state is the window's own.
    {
        ModalBinding binding;
        binding.name = "showResetConfirmation";
        binding.isPresented = [this] { return showResetConfirmation_; };
        binding.setPresented = [this](bool presented) { showResetConfirmation_ = presented; };
        binding.title = [] { return QString("Reset seluruh pengaturan?"); };
        binding.message = [] {
            return QString("Semua tweak bakal dimatiin dan pengaturan balik seperti awal.");
        };
        // Here "Batal" is the default button, unlike in the tweak confirmations, so a stray Enter
        // resets nothing. It needs no action of its own: alertButtonClicked() clears the flag
        // through setPresented(false).
        binding.buttons = {{"Batal", Role::RejectRole, true, nullptr},
                           {"Reset", Role::DestructiveRole, false, [this] {
                                if (actions_.resetSettings) actions_.resetSettings();
                            }}};
        bindings_.push_back(std::move(binding));
    }

    buildOptimizerModals();
    buildCleanUninstallSheet();
    buildUpdateSheet();
}

void MainView::buildCleanUninstallSheet() {
    const auto cleanUninstall = models_.cleanUninstallViewModel;
    // The sheet needs the locations for its places. Without them or the model the pointer stays
    // null, and syncModalLayer() tests for that.
    if (!cleanUninstall || !locations_) return;
    // A dismissal asks the view model to close, which it refuses while a removal runs.
    cleanUninstallSheet_ = new WindowModalSheet(
        this,
        FlagBinding{[cleanUninstall] { return cleanUninstall->isPresented.get(); },
                    [cleanUninstall](bool presented) {
                        if (!presented) cleanUninstall->close();
                    }},
        [cleanUninstall, formatter = byteCountFormatter_,
         places = optimizer::CleanUninstallPlaces::from(*locations_)](SheetDialog* dialog) {
            dialog->setContent("Velmo", new CleanUninstallView(cleanUninstall, formatter, places));
        },
        this);
}

void MainView::buildUpdateSheet() {
    const auto update = models_.updatePresentation;
    if (!update) return;
    // A dismissal is the dialog's cancel, which the model refuses while it checks or downloads.
    updateSheet_ = new WindowModalSheet(
        this,
        FlagBinding{[update] { return update->isPresented.get(); },
                    [this](bool presented) {
                        if (!presented && actions_.cancelUpdateDialog) actions_.cancelUpdateDialog();
                    }},
        [this, update](SheetDialog* dialog) {
            dialog->setContent("Update Velmo", new UpdateDialogView(update, actions_.installAvailableUpdate,
                                                                    actions_.cancelUpdateDialog, mainLoop_));
        },
        this);
}

void MainView::buildOptimizerModals() {
    const auto optimizer = models_.optimizerViewModel;
    if (!optimizer) return;
    // Before Optimize System: "Continue" acts while the request still stands; both end it.
    ModalBinding confirmation;
    confirmation.name = "optimizeConfirmationBinding";
    confirmation.isPresented = [optimizer] { return optimizer->shouldShowOptimizeConfirmation.get(); };
    confirmation.setPresented = [optimizer](bool presented) {
        if (!presented) optimizer->shouldShowOptimizeConfirmation = false;
    };
    confirmation.title = [] { return QString("Sebelum Optimize System"); };
    confirmation.message = [optimizer] {
        return QString::fromStdString(optimizer->optimizeConfirmationMessage.get());
    };
    confirmation.buttons = {
        {"Cancel", QMessageBox::RejectRole, false,
         [optimizer] { optimizer->shouldShowOptimizeConfirmation = false; }},
        {"Continue", QMessageBox::AcceptRole, true, [optimizer] { optimizer->confirmOptimizeSystem(); }}};
    bindings_.push_back(std::move(confirmation));

    // The progress window: a dismissal asks the optimizer to close, which it refuses while busy.
    optimizerSheet_ = new WindowModalSheet(
        this,
        FlagBinding{[optimizer] { return optimizer->isPresented.get(); },
                    [optimizer](bool presented) {
                        if (!presented) optimizer->close();
                    }},
        [optimizer, formatter = byteCountFormatter_](SheetDialog* dialog) {
            dialog->setContent("Velmo", new OptimizerProgressView(optimizer, formatter));
        },
        this);
}

// Three outcomes: with no userWindow_ function it is this view; otherwise whatever the function
// gives, which may be another window, or null when the user is in none of them.
QWidget* MainView::resultLineWindow() const {
    return userWindow_ ? userWindow_() : const_cast<MainView*>(this);
}

// Runs at each change of the result line, and decides whether it may come up as an alert or has to
// be announced on the desktop. An emptied line ends the waiting.
void MainView::resultLineChanged(const std::optional<std::string>& line) {
    if (!line) {
        lineAway_ = false;
        return;
    }
    const std::uint64_t count = ++lineCount_;
    QWidget* window = resultLineWindow();
    // The line before, still up, gives way: the new one comes up where the user is now.
    if (alert_ && bindings_[alertIndex_].name == "operationMessageBinding" &&
        alert_->parentWidget() != window)
        if (QMessageBox* box = detachAlert()) box->hide();
    lineAway_ = window == nullptr;
    // The failure flag is written right after the line: the notice is made once both are in.
    if (lineAway_ && desktopNotifications_)
        QMetaObject::invokeMethod(
            this, [this, count] { notifyAwayLine(count); }, Qt::QueuedConnection);
}

void MainView::notifyAwayLine(std::uint64_t line) {
    const auto settings = models_.appSettings;
    const auto& text = settings->operationMessage.get();
    // By now a newer line may have come, the line may have been shown in a window (presentAlert()
    // clears lineAway_), or it may have been emptied. In each case there is nothing left to
    // announce.
    if (line != lineCount_ || !lineAway_ || !text) return;
    const bool failed = settings->operationFailed.get();
    desktopNotifications_->notify({failed ? "Tindakan Gagal" : "Velmo", *text, failed},
                                  [view = QPointer<MainView>(this), settings, line](bool shown) {
                                      // Not shown: the line waits for the main window.
                                      if (!shown || !view || view->lineCount_ != line || !view->lineAway_)
                                          return;
                                      // The user has seen the line on the desktop, so it is
                                      // cleared and does not come up again in the main window. The
                                      // tests above come first because a newer line must not be
                                      // wiped by the answer to an older one.
                                      settings->operationMessage.set({});
                                      settings->operationFailed = false;
                                  });
}

std::optional<std::string> MainView::presentedBindingName() const {
    if (!alert_) return std::nullopt;
    return bindings_[alertIndex_].name;
}

// Hiding or presenting a box, or a setter it calls, can change a model, which leads back here. The
// nested call merely sets syncAgain_, and the outer loop makes another pass with the new state, so
// the calls do not pile up. The loop ends after a pass in which no nested call came.
void MainView::syncModalLayer() {
    if (syncing_) {
        syncAgain_ = true;
        return;
    }
    syncing_ = true;
    do {
        syncAgain_ = false;
        syncModalLayerOnce();
        if (optimizerSheet_) optimizerSheet_->sync();
        if (cleanUninstallSheet_) cleanUninstallSheet_->sync();
        if (updateSheet_) updateSheet_->sync();
    } while (syncAgain_);
    syncing_ = false;
}

void MainView::syncModalLayerOnce() {
    if (alert_) {
        // An alert that is up stays while its own binding wants it, even if an earlier binding has
        // come to want one too; its texts are brought up to date.
        if (bindings_[alertIndex_].isPresented()) {
            refreshAlert();
            return;
        }
        // The model ended it, whoever changed the model.
        if (QMessageBox* box = detachAlert()) box->hide();
    }
    // A hold keeps a new alert from coming up but does not touch one already shown, which was
    // dealt with above. When a hold ends, another sync is needed for the waiting alert to appear.
    for (const auto& held : alertHolds_)
        if (held()) return;
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        if (bindings_[i].isPresented()) {
            presentAlert(i);
            return;
        }
    }
}

void MainView::presentAlert(std::size_t index) {
    const ModalBinding& binding = bindings_[index];
    // A result line comes up over the window the user is in: a panel of the program has it over itself.
    QWidget* parent = this;
    if (binding.name == "operationMessageBinding") {
        // With no window to go by, the box falls back to this view as its parent.
        if (QWidget* window = resultLineWindow()) parent = window;
        lineAway_ = false;
    }
    auto* box = AlertBox::make(binding.title(), binding.message ? binding.message() : QString(), parent);
    for (const AlertButton& described : binding.buttons) {
        QPushButton* button = box->addButton(described.text, described.role);
        if (described.isDefault) box->setDefaultButton(button);
        // The rejecting button also answers Escape. A box with a single button needs no such call,
        // as QMessageBox then takes that one.
        if (described.role == QMessageBox::RejectRole) box->setEscapeButton(button);
        alertButtons_.emplace_back(button, described);
    }
    connect(box, &QMessageBox::buttonClicked, this, &MainView::alertButtonClicked);
    box->installEventFilter(this);
    // Set before open(), since showing the box can send events and model changes that look at both
    // members. open() returns at once; the answer comes later through alertButtonClicked() or
    // eventFilter().
    alert_ = box;
    alertIndex_ = index;
    box->open();
}

// Updates the title and message alone. The buttons stay as presentAlert() made them, so a binding
// must not count on changing them while its alert is up.
void MainView::refreshAlert() {
    const ModalBinding& binding = bindings_[alertIndex_];
    AlertBox::setTitle(alert_, binding.title());
    AlertBox::setMessage(alert_, binding.message ? binding.message() : QString());
}

// Lets go of the box without hiding it and returns it for the caller to hide. The filter and
// connections go first, so that hiding it is not taken for a dismissal by the user. deleteLater()
// keeps it valid until control is back in the event loop, even when called from the box's own
// signal.
QMessageBox* MainView::detachAlert() {
    QMessageBox* box = alert_;
    alert_ = nullptr;
    alertButtons_.clear();
    if (box) {
        box->removeEventFilter(this);
        disconnect(box, nullptr, this, nullptr);
        box->deleteLater();
    }
    return box;
}

void MainView::alertButtonClicked(QAbstractButton* button) {
    // A click from a box that has already been let go is ignored.
    if (!alert_ || sender() != alert_) return;
    // Action and index are copied out because detachAlert() empties alertButtons_, and a sync set
    // off by the action may present another alert and change alertIndex_.
    std::function<void()> action;
    for (const auto& [made, described] : alertButtons_)
        if (made == button) action = described.action;
    const std::size_t index = alertIndex_;
    // Let go before the action runs: the action can change a model and so start a sync, which
    // would otherwise take this closing box for the alert still up.
    detachAlert();
    // The button's action first: it may still need what the binding's setter clears.
    if (action) action();
    bindings_[index].setPresented(false);
    syncModalLayer();
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: a box being destroyed still sends events, and is no QMessageBox by then.
    if (event->type() == QEvent::Close && alert_ && watched == alert_.data()) {
        // Closed by the window system: a dismissal, which the binding's setter may refuse.
        const std::size_t index = alertIndex_;
        // The setter can set off a sync that takes this box down or presents another, so the next
        // test checks that the same alert is still up and still wanted. A tweak confirmation is,
        // as its setter does nothing, and the close is refused; the result line's setter empties
        // the line, and its box may close.
        bindings_[index].setPresented(false);
        if (alert_ && alertIndex_ == index && bindings_[index].isPresented()) {
            event->ignore();
            return true;
        }
        // The box being closed goes by itself. If the setter's sync has already put up another
        // one, that one is hidden here, and syncModalLayer() then decides afresh what to show.
        if (QMessageBox* box = detachAlert(); box && box != watched) box->hide();
        syncModalLayer();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo
