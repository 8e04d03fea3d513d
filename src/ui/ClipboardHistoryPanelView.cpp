/*
 * Builds the panel's widget tree once in the constructor; after that refresh() is the one place
 * that brings texts, buttons and entry rows in line with the service. It runs on each change the
 * service announces and on each edit of the search field, filters the entries into visible_ and
 * replaces the rows. Clicks go the other way: they run a callback from actions_ and alter nothing
 * here, so the panel follows once the service tells of a change. A separate, cheaper path rewrites
 * the relative times through timeLabels_, driven by a timer that runs between showEvent() and
 * hideEvent().
 */
#include "ui/ClipboardHistoryPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>

#include "platform/linux/PlainText.h"
#include "utilities/clipboard_history/ClipboardHistoryFilter.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

namespace velmo {

namespace {

// fromStdString() reads the bytes as UTF-8, so what comes in here has to be UTF-8 already.
QString text(const std::string& s) { return QString::fromStdString(s); }

// A theme icon where the desktop has one, else the style's own.
QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    // The fallback is an ordinary argument, so the style is asked for its icon on each call, even
    // when the theme has the name.
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

// There is no default case, so a compiler can point out a new kind that lacks an icon. A value
// outside the three falls through to a null icon, which leaves the row's icon column blank.
QIcon kindIcon(ClipboardHistoryKind kind, const QWidget* widget) {
    switch (kind) {
        case ClipboardHistoryKind::text: return themeIcon("format-justify-left", QStyle::SP_FileIcon, widget);
        case ClipboardHistoryKind::link: return themeIcon("insert-link", QStyle::SP_DriveNetIcon, widget);
        case ClipboardHistoryKind::files: return themeIcon("edit-copy", QStyle::SP_DirIcon, widget);
    }
    return {};
}

// The scale works on the label's own font size: at 10 points, 0.85 gives 8.5. The dimmer colour is
// the palette's placeholder colour put in the role that a label draws its text with, so it comes
// from the desktop's colours and not from a fixed value.
QLabel* secondaryLabel(const QString& content, QWidget* parent, qreal scale) {
    auto* label = platform::linux_impl::PlainText::label(content, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// Picks the largest unit that the distance fills, up to days; 45 days stay 45 days. With date 1000
// and now 1150, elapsed is 150, amount 2.5 in minutes, and the offset becomes -2, which English
// words as "2 minutes ago". A date later than now gives a positive offset and reads as the future.
std::string relativeTimeText(support::ReferenceDate date, support::ReferenceDate now) {
    const double elapsed = now.secondsSinceReferenceDate - date.secondsSinceReferenceDate;
    const double magnitude = std::fabs(elapsed);
    double amount = magnitude;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (magnitude >= 86400) {
        amount = magnitude / 86400;
        unit = UDAT_REL_UNIT_DAY;
    } else if (magnitude >= 3600) {
        amount = magnitude / 3600;
        unit = UDAT_REL_UNIT_HOUR;
    } else if (magnitude >= 60) {
        amount = magnitude / 60;
        unit = UDAT_REL_UNIT_MINUTE;
    }
    // The magnitude is rounded down before the sign is put back, so 119 seconds count as one
    // minute in either direction. Flooring a signed value would turn -1.98 into -2.
    const double offset = std::floor(amount) * (elapsed >= 0 ? -1 : 1);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), status);
    icu::UnicodeString result;
    formatter.formatNumeric(offset, unit, result, status);
    // ICU calls do nothing once status holds an error, so this one check covers both the
    // constructor and the formatting. The caller then gets an empty string.
    if (U_FAILURE(status)) return {};
    std::string out;
    result.toUTF8String(out);
    return out;
}

// The service must not be null and now must be callable, as both are used without a check, now
// once for each row. The callbacks in actions may be left empty; a click then does nothing. The
// closing refresh() touches nearly every widget member, so it has to stay after all of them are
// made.
ClipboardHistoryPanelView::ClipboardHistoryPanelView(std::shared_ptr<ClipboardHistoryService> service,
                                                     Actions actions, std::function<support::ReferenceDate()> now,
                                                     QWidget* parent)
    : QWidget(parent), service_(std::move(service)), actions_(std::move(actions)), now_(std::move(now)) {
    setMinimumSize(440, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 12);
    header->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(themeIcon("edit-paste", QStyle::SP_FileDialogDetailedView, this).pixmap(28, 28));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Clipboard History"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titles->addWidget(title);
    status_ = secondaryLabel({}, this, 0.85);
    status_->setObjectName(QStringLiteral("clipboardHistoryStatus"));
    titles->addWidget(status_);
    header->addLayout(titles);
    header->addStretch(1);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("clipboardHistoryToggle"));
    connect(toggle_, &QPushButton::clicked, this, [this] {
        // The state is read at the moment of the click, not taken from the button's text. The text
        // changes in refresh(), after the service has announced its new state.
        const auto& action = service_->isEnabled() ? actions_.pause : actions_.enable;
        if (action) action();
    });
    header->addWidget(toggle_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Search.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 0, 18, 12);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("clipboardHistorySearch"));
    search_->setPlaceholderText(QStringLiteral("Cari teks, link, atau file"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    layout->addWidget(divider(this));

    // Entries or an empty state.
    content_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(content_);
    // The list takes the width of the viewport, which makes long values wrap instead of widening
    // the list.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(10, 8, 10, 8);
    rows_->setSpacing(2);
    // This stretch stays the last item for good: it pushes a few rows to the top, and refresh()
    // inserts before it and stops removing when it alone is left.
    rows_->addStretch(1);
    // The scroll area needs the list's layout to be in place before it takes the widget over.
    scroll->setWidget(list);
    content_->addWidget(scroll);

    // Second page of the stack. refresh() picks pages by number, 0 for the scroll area and 1 for
    // this one, so the order of the addWidget() calls matters.
    auto* empty = new QWidget(content_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(empty);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon_);
    emptyTitle_ = new QLabel(empty);
    emptyTitle_->setObjectName(QStringLiteral("clipboardHistoryEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    QFont emptyFont = emptyTitle_->font();
    emptyFont.setBold(true);
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.3);
    emptyTitle_->setFont(emptyFont);
    emptyLayout->addWidget(emptyTitle_);
    emptyDescription_ = secondaryLabel({}, empty, 1.0);
    emptyDescription_->setObjectName(QStringLiteral("clipboardHistoryEmptyDescription"));
    emptyDescription_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setWordWrap(true);
    emptyLayout->addWidget(emptyDescription_);
    emptyLayout->addStretch(1);
    content_->addWidget(empty);
    layout->addWidget(content_, 1);
    layout->addWidget(divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer->addWidget(
        secondaryLabel(QStringLiteral("Klik item buat copy lagi, lalu tinggal Ctrl+V."), this, 0.85));
    footer->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear History"), this);
    clear_->setObjectName(QStringLiteral("clipboardHistoryClear"));
    QPalette destructive = clear_->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xD7, 0x26, 0x1E));
    clear_->setPalette(destructive);
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (actions_.clear) actions_.clear();
    });
    footer->addWidget(clear_);
    layout->addLayout(footer);

    // Only set up here; showEvent() starts it, so a panel that was never shown has no ticking
    // timer.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] { refreshTimes(); });

    // The callback holds a bare this. The connection is declared after service_ and is therefore
    // destroyed before the view lets go of the service.
    serviceChanged_ = service_->objectDidChange.connect([this] { refresh(); });
    refresh();
}

ClipboardHistoryPanelView::~ClipboardHistoryPanelView() = default;

// Also runs while the panel is hidden, whenever the service changes, so the rows are current at
// the next show. The status line puts a storage message first: a paused service with such a
// message shows "Dijeda • " and the message, and the fixed sentences appear when there is none.
void ClipboardHistoryPanelView::refresh() {
    const bool enabled = service_->isEnabled();
    // "Aktif" would promise copies that this session never tells of.
    const QString state = !enabled ? QStringLiteral("Dijeda")
                          : service_->canWatchCopies()
                              ? QStringLiteral("Aktif")
                              : QStringLiteral("Clipboard nggak bisa dipantau di sesi ini");
    // What waits in memory says so, and why; "tersimpan" is said only of what is.
    if (const auto unstored = clipboardHistoryStorageStatus(service_->storage()))
        status_->setText(state + QStringLiteral(" • ") + text(*unstored));
    else if (!enabled)
        status_->setText(QStringLiteral("Dijeda • clipboard lagi nggak dipantau"));
    else
        status_->setText(service_->canWatchCopies() ? QStringLiteral("Aktif • aman tersimpan di komputer ini")
                                                    : state);
    toggle_->setText(enabled ? QStringLiteral("Pause") : QStringLiteral("Aktifkan"));
    // Looks at the whole history, not at the filtered entries: a search without hits leaves the
    // button enabled.
    clear_->setEnabled(!service_->entries().empty());

    const std::string query = search_->text().toStdString();
    visible_ = visibleClipboardHistoryEntries(service_->entries(), query);

    // Rebuild the rows (at most 100).
    timeLabels_.clear();
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        // Later: the row being clicked may be the one whose restore brought this change.
        QWidget* row = item->widget();
        // Hiding and unparenting take the row out of the list at once, while deleteLater() leaves
        // the object alive until control is back in the event loop. The layout item is owned by
        // nobody after takeAt() and is deleted directly.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        const ClipboardHistoryEntry& entry = visible_[i];
        auto* row = new QPushButton(rows_->parentWidget());
        row->setObjectName(QStringLiteral("clipboardHistoryRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(20);
        icon->setPixmap(kindIcon(entry.kind, this).pixmap(16, 16));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        // What was copied: shown as it stands, never read as markup, not even once.
        auto* value = platform::linux_impl::PlainText::label(text(entry.value).left(2000), row);
        value->setObjectName(QStringLiteral("clipboardHistoryValue"));
        value->setWordWrap(true);
        // With a line spacing of 17 pixels this allows 36; further lines are clipped.
        value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2 + 2);  // at most two lines
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(value);
        auto* time = secondaryLabel(text(relativeTimeText(entry.createdAt, now_())), row, 0.85);
        time->setObjectName(QStringLiteral("clipboardHistoryTime"));
        column->addWidget(time);
        rowLayout->addLayout(column, 1);
        // Without this the labels would lie over the button and could take the mouse events; now a
        // click on the text or the icon reaches the row.
        for (QLabel* label : {icon, value, time}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button derives its size from its own text and icon, not from a layout placed in
        // it, so the height is set by hand.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        timeLabels_.emplace_back(time, entry.createdAt);
        // The entry is captured by copy: visible_ is replaced on the next refresh, and a reference
        // into it would dangle.
        connect(row, &QPushButton::clicked, this, [this, entry] {
            if (actions_.restore) actions_.restore(entry);
        });
        // With two rows and the stretch, count is 3 and the new row goes to index 2, just before
        // the stretch, so rows keep the order of visible_.
        rows_->insertWidget(rows_->count() - 1, row);
    }

    if (!visible_.empty()) {
        content_->setCurrentIndex(0);
        return;
    }
    content_->setCurrentIndex(1);
    // An empty page has two meanings: with a query nothing matched, without one there is nothing
    // to show yet.
    const bool searching = !query.empty();
    emptyIcon_->setPixmap((searching ? themeIcon("edit-find", QStyle::SP_FileDialogContentsView, this)
                                     : themeIcon("edit-paste", QStyle::SP_FileDialogDetailedView, this))
                              .pixmap(40, 40));
    emptyTitle_->setText(searching ? QStringLiteral("Tidak Ditemukan") : QStringLiteral("Belum Ada Riwayat"));
    emptyDescription_->setText(searching ? QStringLiteral("Coba cari pake kata lain.")
                                         : QStringLiteral("Copy teks, link, atau file dulu. Nanti muncul di sini."));
}

// Reads the clock once, so every label is measured against the same moment. Rows are not rebuilt.
void ClipboardHistoryPanelView::refreshTimes() {
    const auto now = now_();
    for (const auto& [label, date] : timeLabels_) label->setText(text(relativeTimeText(date, now)));
}

void ClipboardHistoryPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first tick comes a second after start(), and the texts may have aged while the panel was
    // hidden, so they are brought up to date right away.
    refreshTimes();
    clock_->start();
}

void ClipboardHistoryPanelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    clock_->stop();
}

}  // namespace velmo
