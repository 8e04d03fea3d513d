/*
 * Draws a panel listing other applications' status icons from a shared view model. One redraw
 * pass, refresh(), reads the trust, query, items, message and loading state, updates the rows and
 * picks one of four stacked pages. Input goes the other way: typing and clicks go to the view
 * model, whose change signal leads back to refresh(). Rows are remade only when the list of ids
 * differs, while the mark of the item being opened is set on each pass. The constructor must make
 * the widgets before it connects and first draws, since refresh() uses them without null checks.
 */
#include "ui/MenuBarAccessPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/linux/PlainText.h"

namespace velmo {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* caption(const QString& text, QWidget* parent, const char* name) {
    // Names of other programs among them: never read as markup.
    auto* label = platform::linux_impl::PlainText::label(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QFont font = label->font();
    // Scaled from the label's own font, so it follows the user's font size: 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role instead of a fixed colour, so the dimmed text follows the palette in use.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

QIcon MenuBarAccessPanelView::iconFor(const std::optional<platform::MenuExtraIcon>& icon) {
    // A name counts only if the current theme has it. An icon with an unknown name and usable
    // pixels therefore still gets its own picture.
    if (icon && icon->themeName && QIcon::hasThemeIcon(qt(*icon->themeName)))
        return QIcon::fromTheme(qt(*icon->themeName));
    // The buffer must hold four bytes per pixel, or the loop would read past its end: 22 by 22
    // needs 1936 bytes. Extra bytes are ignored. The casts come before the multiplication, so
    // large sizes don't overflow int.
    if (icon && icon->width > 0 && icon->height > 0 &&
        icon->argb32.size() >= std::size_t(icon->width) * std::size_t(icon->height) * 4) {
        QImage image(icon->width, icon->height, QImage::Format_ARGB32);
        // Each pixel lies in memory as alpha, red, green, blue, hence the index order 1, 2, 3, 0
        // for qRgba. Building the value from single bytes keeps it right on any byte order: 80 FF
        // 00 00 gives 0x80FF0000, a half-transparent red.
        const auto* bytes = icon->argb32.data();
        for (int y = 0; y < icon->height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < icon->width; ++x, bytes += 4)
                line[x] = qRgba(bytes[1], bytes[2], bytes[3], bytes[0]);
        }
        return QIcon(QPixmap::fromImage(image));
    }
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

// The view model must not be null, as it is used before the constructor ends. The icon source may
// be empty; rows then get the generic icon.
MenuBarAccessPanelView::MenuBarAccessPanelView(std::shared_ptr<MenuBarAccessViewModel> viewModel,
                                               IconSource icons, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), icons_(std::move(icons)) {
    setMinimumSize(420, 360);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 12);
    header->setSpacing(11);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("view-list-details")).pixmap(28, 28));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Panel Access"), this);
    title->setObjectName(QStringLiteral("title"));
    // This bold copy of the title's font is used again for the headings of the permission and
    // empty pages.
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titles->addWidget(title);
    titles->addWidget(caption(
        QStringLiteral("Buka ikon aplikasi pihak ketiga yang kesembunyi atau kehabisan ruang di panel."),
        this, "subtitle"));
    header->addLayout(titles, 1);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    refresh_->setToolTip(QStringLiteral("Refresh ikon panel"));
    // Calls the view model's refresh(), not the view's own method of the same name.
    connect(refresh_, &QToolButton::clicked, this, [this] { viewModel_->refresh(); });
    header->addWidget(refresh_);
    root->addLayout(header);

    // Search.
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Cari ikon atau aplikasi"));
    // textEdited fires for the user's typing but not for setText(), so when refresh() writes the
    // query into the field it isn't sent back to the view model.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { viewModel_->query = text.toStdString(); });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 0, 18, 12);
    searchRow->addWidget(search_);
    root->addLayout(searchRow);
    root->addWidget(divider(this));

    // Content.
    pages_ = new QStackedWidget(this);
    permissionPage_ = new QWidget(pages_);
    {
        auto* layout = new QVBoxLayout(permissionPage_);
        layout->addStretch();
        auto* label = new QLabel(QStringLiteral("Accessibility Belum Aktif"), permissionPage_);
        label->setObjectName(QStringLiteral("permissionTitle"));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(headline);
        layout->addWidget(label);
        auto* description = caption(
            QStringLiteral(
                "Izin ini diperlukan agar Velmo bisa membaca dan membuka ikon panel tanpa menggerakkan "
                "pointer."),
            permissionPage_, "permissionDescription");
        description->setAlignment(Qt::AlignCenter);
        layout->addWidget(description);
        auto* button = new QPushButton(QStringLiteral("Aktifkan Accessibility"), permissionPage_);
        button->setObjectName(QStringLiteral("grant"));
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this] { viewModel_->requestPermission(); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    loadingPage_ = new QWidget(pages_);
    {
        auto* layout = new QVBoxLayout(loadingPage_);
        layout->setSpacing(12);
        layout->addStretch();
        auto* progress = new QProgressBar(loadingPage_);
        // Minimum and maximum both zero turn the bar into a busy indicator, as no share of the
        // work is known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        auto* label = caption(QStringLiteral("Mencari ikon panel…"), loadingPage_, "loadingText");
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        layout->addStretch();
    }
    listPage_ = new QWidget(pages_);
    {
        auto* layout = new QVBoxLayout(listPage_);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(listPage_);
        // Lets the container take the viewport's width and grow with its rows; otherwise it would
        // keep its own size.
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        auto* container = new QWidget(scroll_);
        rowsLayout_ = new QVBoxLayout(container);
        rowsLayout_->setContentsMargins(10, 6, 10, 6);
        rowsLayout_->setSpacing(2);
        // This stretch must stay the last item: it keeps a short list at the top, and
        // rebuildRows() inserts each row just before it.
        rowsLayout_->addStretch();
        scroll_->setWidget(container);
        layout->addWidget(scroll_, 1);
        // Over the bottom of the list: the note or failure text.
        message_ = caption(QString(), listPage_, "message");
        message_->setContentsMargins(12, 7, 12, 7);
        message_->setAutoFillBackground(true);
        auto* messageRow = new QHBoxLayout;
        messageRow->setContentsMargins(10, 0, 10, 10);
        messageRow->addWidget(message_);
        layout->addLayout(messageRow);
    }
    emptyPage_ = new QWidget(pages_);
    {
        auto* layout = new QVBoxLayout(emptyPage_);
        layout->addStretch();
        // Made without text; refresh() fills in the title and description whenever it picks this
        // page.
        emptyTitle_ = new QLabel(emptyPage_);
        emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
        emptyTitle_->setAlignment(Qt::AlignCenter);
        emptyTitle_->setFont(headline);
        layout->addWidget(emptyTitle_);
        emptyDescription_ = caption(QString(), emptyPage_, "emptyDescription");
        emptyDescription_->setAlignment(Qt::AlignCenter);
        layout->addWidget(emptyDescription_);
        layout->addStretch();
    }
    // The order has no effect on what is shown, since refresh() picks pages by pointer and not by
    // index.
    for (auto* page : {permissionPage_, loadingPage_, listPage_, emptyPage_}) pages_->addWidget(page);
    root->addWidget(pages_, 1);
    root->addWidget(divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer->addWidget(
        caption(QStringLiteral("Ikon tetap dijalankan oleh aplikasi asalnya."), this, "footnote"));
    footer->addStretch();
    count_ = caption(QString(), this, "count");
    // caption() turns wrapping on; the count is to stay on one line beside the footnote.
    count_->setWordWrap(false);
    footer->addWidget(count_);
    root->addLayout(footer);

    // Connected only now that the widgets exist. The direct call after it draws the state the view
    // model already has, without waiting for a change.
    changed_ = viewModel_->objectDidChange.connect([this] { refresh(); });
    refresh();
}

MenuBarAccessPanelView::~MenuBarAccessPanelView() = default;

void MenuBarAccessPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Trust is asked for, not delivered with a signal here, so drawing again on show picks up a
    // permission that changed while the view was hidden.
    refresh();
}

std::vector<QWidget*> MenuBarAccessPanelView::rows() const {
    std::vector<QWidget*> result;
    // The layout also holds the trailing stretch, whose widget() is null and which is skipped.
    // Rows waiting for deletion have left the layout and don't appear either.
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* widget = rowsLayout_->itemAt(i)->widget()) result.push_back(widget);
    return result;
}

// Works in two steps: remake the buttons if the ids changed, then set the opening state on
// whatever rows there are. The second step can't be tied to the first, because an item starts
// opening without the list changing.
void MenuBarAccessPanelView::rebuildRows(const std::vector<MenuBarAccessItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // Ids are compared in order, so going from a, b to b, a also remakes the rows. Keeping the
    // buttons otherwise preserves their focus and the scroll position across redraws.
    if (ids != rowIds_) {
        // Replaced later, not now: a row's own click may be what changed the list.
        for (auto* row : rows()) {
            // Taken out of the layout at once, so rows() below returns just the new buttons.
            // Hiding is needed too, as the old ones remain children of the container until the
            // event loop deletes them.
            rowsLayout_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        for (const auto& item : items) {
            auto* row = new QPushButton(rowsLayout_->parentWidget());
            row->setObjectName(QStringLiteral("row"));
            row->setFlat(true);
            // The link from button to item: the loop at the end compares it with the id being
            // opened.
            row->setProperty("itemId", qt(item.id));
            row->setMinimumHeight(44);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(8, 6, 8, 6);
            layout->setSpacing(12);
            auto* icon = new QLabel(row);
            icon->setObjectName(QStringLiteral("icon"));
            icon->setPixmap(iconFor(icons_ ? icons_(item) : std::nullopt).pixmap(28, 28));
            // Pixmaps smaller than 28 by 28 aren't enlarged; the fixed size keeps the titles
            // aligned in one column all the same.
            icon->setFixedSize(28, 28);
            layout->addWidget(icon);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            // Another program's title: shown as it stands, never read as markup.
            auto* title = platform::linux_impl::PlainText::label(qt(item.title), row);
            title->setObjectName(QStringLiteral("rowTitle"));
            texts->addWidget(title);
            // The second line is left out when it would just repeat the title.
            if (item.applicationName != item.title)
                texts->addWidget(caption(qt(item.applicationName), row, "rowApplication"));
            layout->addLayout(texts, 1);
            auto* opening = new QProgressBar(row);
            opening->setObjectName(QStringLiteral("opening"));
            opening->setRange(0, 0);
            opening->setTextVisible(false);
            opening->setFixedWidth(28);
            layout->addWidget(opening);
            auto* arrow = new QLabel(row);
            arrow->setObjectName(QStringLiteral("arrow"));
            arrow->setPixmap(QIcon::fromTheme(QStringLiteral("go-next")).pixmap(16, 16));
            layout->addWidget(arrow);
            // Captures a copy of the item, because the list passed in is a local of refresh() and
            // is gone by the time of a click.
            connect(row, &QPushButton::clicked, this, [this, item] { viewModel_->open(item); });
            // Inserts before the stretch: with the stretch alone the count is 1 and the first row
            // goes to index 0, the next to index 1, so the order of the items is kept.
            rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        }
        rowIds_ = std::move(ids);
    }
    const auto& opening = viewModel_->openingItemID.get();
    for (auto* row : rows()) {
        // While one item is being opened, every row is disabled, so no second one can be started
        // from here.
        row->setEnabled(!opening);
        const bool isOpening = opening && row->property("itemId").toString() == qt(*opening);
        // The result isn't checked for null, so each row must keep children with the names
        // "opening" and "arrow". Exactly one of the two is shown.
        row->findChild<QWidget*>(QStringLiteral("opening"))->setVisible(isOpening);
        row->findChild<QWidget*>(QStringLiteral("arrow"))->setVisible(!isOpening);
    }
}

void MenuBarAccessPanelView::refresh() {
    const bool trusted = viewModel_->isTrusted();
    const auto filtered = viewModel_->filteredItems();
    const auto& query = viewModel_->query.get();
    const auto& message = viewModel_->message.get();

    refresh_->setEnabled(!viewModel_->isLoading.get() && trusted);
    // Written only when different: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the text.
    if (search_->text() != qt(query)) search_->setText(qt(query));
    // Counts the items that match the query, not the whole list.
    count_->setText(QString::number(filtered.size()) + QStringLiteral(" ikon"));
    rebuildRows(filtered);

    // The order of the cases is their priority. Missing trust hides even a filled list. The
    // loading page needs an empty item list, so reloading with items present keeps them on screen
    // instead of flashing the progress bar.
    if (!trusted) {
        content_ = Content::permission;
        pages_->setCurrentWidget(permissionPage_);
    } else if (viewModel_->isLoading.get() && viewModel_->items.get().empty()) {
        content_ = Content::loading;
        pages_->setCurrentWidget(loadingPage_);
    } else if (!filtered.empty()) {
        content_ = Content::list;
        pages_->setCurrentWidget(listPage_);
        message_->setVisible(message && !message->empty());
        message_->setText(message ? qt(*message) : QString());
    } else {
        content_ = Content::empty;
        pages_->setCurrentWidget(emptyPage_);
        // An empty query means there is nothing to list; otherwise there was just no match. A
        // message from the view model takes the place of either hint below.
        emptyTitle_->setText(query.empty() ? QStringLiteral("Belum Ada Ikon")
                                           : QStringLiteral("Tidak Ditemukan"));
        emptyDescription_->setText(
            message         ? qt(*message)
            : query.empty() ? QStringLiteral("Klik Refresh setelah aplikasi di panel selesai dibuka.")
                            : QStringLiteral("Coba cari dengan nama aplikasi lain."));
    }
}

}  // namespace velmo
