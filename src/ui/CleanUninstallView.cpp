/*
 * Shows a view model's application list, asks before a removal, and reports its progress and
 * outcome. The widgets are built once; after that a change of the model runs one pass that sets
 * visibility, rows, progress and buttons from the model's fields, then opens or takes down the
 * message boxes. User actions go the other way: a handler writes a field or calls the model, and
 * the screen follows from the change the model reports. A removal therefore takes two steps, a
 * pending confirmation first and then the answer given in its box.
 */
#include "ui/CleanUninstallView.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/linux/AlertBox.h"
#include "platform/linux/PlainText.h"
#include "support/DesktopEntry.h"
#include "ui/ElidedLabel.h"
#include "ui/UiTheme.h"

namespace velmo {

namespace {

constexpr int kIconSide = 32;
// Progress is a fraction from 0 to 1 while QProgressBar counts in whole numbers, so 1000 steps let
// it move by a tenth of a percent.
constexpr int kProgressSteps = 1000;
constexpr const char* kWarning =
    "Aplikasi dan semua sisa filenya bakal dihapus permanen. Simpan kerjaanmu dan tutup aplikasinya dulu. "
    "File pribadi di Desktop, Documents, Downloads, cloud storage, dan drive lain nggak bakal disentuh.";

QLabel* label(const QString& text, UiTheme::TextStyle style, UiTheme::Weight weight, bool secondary) {
    auto* made = platform::linux_impl::PlainText::label(text);  // names and paths come from outside
    UiTheme::apply(made, style, weight);
    if (secondary) UiTheme::applyForeground(made, UiTheme::SemanticColor::secondaryLabel);
    return made;
}

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// build() comes before the connection because sync() sets the widgets that build() creates. The
// closing sync() draws the state the model already holds, which no later change would announce.
CleanUninstallView::CleanUninstallView(std::shared_ptr<optimizer::CleanUninstallViewModel> viewModel,
                                       std::shared_ptr<const platform::ByteCountFormatter> formatter,
                                       optimizer::CleanUninstallPlaces places, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      formatter_(std::move(formatter)),
      places_(std::move(places)) {
    setObjectName("cleanUninstallView");
    build();
    changes_ = viewModel_->objectDidChange.connect([this] { sync(); });
    sync();
}

CleanUninstallView::~CleanUninstallView() {
    // The connection goes first, so that no model change can start a sync() on a view that is
    // being destroyed. The boxes are then disconnected for the same reason: their finished
    // handlers use this view and its model.
    changes_.reset();
    for (QMessageBox* box : {confirmation_.data(), success_.data(), failure_.data()})
        if (box) {
            box->disconnect(this);
            box->deleteLater();
        }
}

// A path under home is shortened only at a whole component. With home /home/u, the path
// /home/u/.config/x is shown as ~/.config/x, home itself as ~, and /home/user2/x stays as it is
// because the character after the prefix is not a slash. An empty home or "/" shortens nothing.
QString CleanUninstallView::confirmationMessage(const std::vector<std::filesystem::path>& paths,
                                                const std::filesystem::path& home) {
    QString message = kWarning;
    // This break and the one in front of each path leave one blank line between the warning and
    // the first path. With no paths the message is the warning alone.
    if (!paths.empty()) message += "\n";
    const std::string homeText = home.lexically_normal().string();
    for (const auto& path : paths) {
        std::string shown = path.string();
        if (!homeText.empty() && homeText != "/" && shown.starts_with(homeText) &&
            (shown.size() == homeText.size() || shown[homeText.size()] == '/'))
            shown = "~" + shown.substr(homeText.size());
        message += "\n" + text(shown);
    }
    return message;
}

void CleanUninstallView::build() {
    setFixedSize(kWidth, kHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignLeft);

    stack->addWidget(label("Clean Uninstall", UiTheme::TextStyle::title2, UiTheme::Weight::semibold, false));
    auto* intro = label("Pilih aplikasi yang pengen kamu hapus sampe bersih. File pribadimu tetep aman.",
                        UiTheme::TextStyle::callout, UiTheme::Weight::regular, true);
    intro->setWordWrap(true);
    stack->addWidget(intro);

    loading_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(loading_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch();
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);  // indeterminate
        bar->setTextVisible(false);
        layout->addWidget(bar);
        auto* note = label("Lagi muat daftar aplikasi…", UiTheme::TextStyle::body, UiTheme::Weight::regular, true);
        note->setAlignment(Qt::AlignHCenter);
        layout->addWidget(note);
        layout->addStretch();
    }
    // The loading block, the empty panel and the list are stacked in one layout with the same
    // stretch. sync() shows exactly one of them at a time, and that one takes the spare height.
    stack->addWidget(loading_, 1);

    empty_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(empty_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addStretch();
        auto* symbol = new QLabel;
        const QIcon icon = QIcon::fromTheme("application-x-executable", style()->standardIcon(QStyle::SP_DesktopIcon));
        symbol->setPixmap(icon.pixmap(40, 40));
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = label("Nggak Ada Aplikasi", UiTheme::TextStyle::title3, UiTheme::Weight::semibold, false);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* description = label("Belum ada aplikasi pihak ketiga yang bisa dihapus.", UiTheme::TextStyle::body,
                                  UiTheme::Weight::regular, true);
        layout->addWidget(description, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    stack->addWidget(empty_, 1);

    list_ = new QListWidget;
    list_->setObjectName("cleanUninstallList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSpacing(0);
    // Carries the user's choice into the model as the ID stored in the row, or as no value when
    // nothing is selected. syncList() blocks this signal while it changes the list itself, so only
    // selections made outside it arrive here.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto items = list_->selectedItems();
        if (items.isEmpty())
            viewModel_->selectedApplicationID = std::nullopt;
        else
            viewModel_->selectedApplicationID = items.front()->data(Qt::UserRole).toString().toStdString();
    });
    stack->addWidget(list_, 1);

    busy_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(busy_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        progressBar_ = new QProgressBar;
        progressBar_->setRange(0, kProgressSteps);
        progressBar_->setTextVisible(false);
        layout->addWidget(progressBar_);
        status_ = label("", UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
        layout->addWidget(status_);
    }
    stack->addWidget(busy_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    closeButton_ = new QPushButton("Close");
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, [this] { viewModel_->close(); });
    buttons->addWidget(closeButton_);
    uninstallButton_ = new QPushButton("Uninstall");
    uninstallButton_->setDefault(true);
    connect(uninstallButton_, &QPushButton::clicked, this, [this] {
        // The button's own state can lag a change that has not been drawn yet: ask the model again.
        if (viewModel_->isUninstalling) return;
        // This removes nothing yet. Setting the pending application makes syncAlerts() open the
        // confirmation, and the removal starts from that box's answer.
        if (auto selected = viewModel_->selectedApplication()) viewModel_->pendingConfirmation = std::move(selected);
    });
    buttons->addWidget(uninstallButton_);
    stack->addLayout(buttons);
}

// Builds one row without a parent; the list takes ownership when syncList() sets it as an item
// widget. The icon is searched in three stages, each used only when the one before gave nothing:
// the desktop entry, the file system's icon, the style's generic file icon.
QWidget* CleanUninstallView::row(const optimizer::InstalledApplication& application) const {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(10);
    auto* icon = new QLabel;
    QIcon found;
    // The entry's own icon, by theme name or absolute path; else what the file system shows.
    const auto entryFile = [&]() -> std::optional<std::string> {
        // The entry is looked up by identifier: org.example.App leads to org.example.App.desktop
        // in the desktop entries folder. A file that can't be opened, is too long or doesn't parse
        // yields no name, and the row falls back to the next icon source.
        QFile file(text((places_.desktopEntries() / (application.bundleIdentifier + ".desktop")).string()));
        constexpr qint64 kLongestEntry = 256 * 1024;
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLongestEntry) return std::nullopt;
        // The read has its own limit of 262144 bytes, so a file that grows after the size check
        // still can't bring in more than that.
        const QByteArray bytes = file.read(kLongestEntry);
        const auto entry = support::DesktopEntry::parse(std::string_view(bytes.constData(), bytes.size()));
        if (!entry) return std::nullopt;
        return entry->value("Icon");
    }();
    if (entryFile && !entryFile->empty()) {
        const QString name = text(*entryFile);
        // A name that starts with a slash must be an existing file; otherwise the icon stays null,
        // so that the fallback below applies. Other names are looked up in the icon theme.
        found = name.startsWith('/') ? (QFileInfo(name).isFile() ? QIcon(name) : QIcon()) : QIcon::fromTheme(name);
    }
    if (found.isNull()) found = QFileIconProvider().icon(QFileInfo(text(application.url.string())));
    QPixmap pixmap = found.pixmap(kIconSide, kIconSide);
    // Without an icon theme the provider has nothing to draw: the style's own file icon stands in.
    if (pixmap.isNull()) pixmap = style()->standardIcon(QStyle::SP_FileIcon).pixmap(kIconSide, kIconSide);
    icon->setPixmap(pixmap);
    icon->setFixedSize(kIconSide, kIconSide);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(text(application.name), UiTheme::TextStyle::body, UiTheme::Weight::regular, false));
    auto* path = new ElidedLabel(text(application.url.string()), 1);
    UiTheme::apply(path, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
    UiTheme::applyForeground(path, UiTheme::SemanticColor::secondaryLabel);
    texts->addWidget(path);
    layout->addLayout(texts, 1);
    return widget;
}

// Rows are rebuilt only when the applications differ from those last shown. During a removal the
// model changes often through progress and status, and rebuilding each time would reload the icons
// and lose the scroll position.
void CleanUninstallView::syncList() {
    const auto& applications = viewModel_->applications.get();
    // Without the blocker, clear() could report an empty selection, and the handler would wipe the
    // model's selected ID before it is read below.
    const QSignalBlocker blocker(list_);
    if (applications != shown_) {
        list_->clear();
        for (const auto& application : applications) {
            // Passing the list to the constructor already appends the item, so there is no
            // separate add call.
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, text(application.id()));
            auto* widget = row(application);
            // The list sizes a row by its item, not by the widget placed on it, so the widget's
            // height has to be handed over.
            item->setSizeHint(widget->sizeHint());
            list_->setItemWidget(item, widget);
        }
        shown_ = applications;
    }
    const auto& selected = viewModel_->selectedApplicationID.get();
    QListWidgetItem* current = nullptr;
    // With no selected ID the loop ends at once. An ID that matches no row leaves current null
    // too, and both cases clear the selection.
    for (int i = 0; selected && i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString() == text(*selected)) current = list_->item(i);
    if (current) {
        if (!current->isSelected()) list_->setCurrentItem(current);
    } else {
        list_->clearSelection();
    }
}

// Redraws everything from the model. The flag turns away a nested call that arrives while the
// widgets are being set.
void CleanUninstallView::sync() {
    if (syncing_) return;
    syncing_ = true;
    const auto& vm = *viewModel_;
    const bool loading = vm.isLoading;
    loading_->setVisible(loading);
    empty_->setVisible(!loading && vm.applications.get().empty());
    list_->setVisible(!loading && !vm.applications.get().empty());
    syncList();
    busy_->setVisible(vm.isUninstalling);
    // Values outside 0 to 1 are clamped before scaling: 0.4567 becomes 457 and 1.2 becomes 1000.
    progressBar_->setValue(static_cast<int>(std::lround(std::clamp(vm.progress.get(), 0.0, 1.0) * kProgressSteps)));
    status_->setText(text(vm.status.get()));
    closeButton_->setEnabled(!vm.isUninstalling);
    uninstallButton_->setEnabled(!vm.isUninstalling && vm.selectedApplication().has_value());
    // The flag is released before the alerts, because closing a box can run its finished handler,
    // which writes to the model; the change that follows must be able to redraw.
    syncing_ = false;
    syncAlerts();
}

// Only makes the box. The caller adds the buttons, connects finished and then calls open(), which
// returns at once, so the model can go on changing while the box is up.
QMessageBox* CleanUninstallView::openBox(const QString& title, const QString& message, QMessageBox::Icon icon) {
    return platform::linux_impl::AlertBox::make(title, message, this, icon);
}

void CleanUninstallView::syncAlerts() {
    auto& vm = *viewModel_;
    // A field that went absent takes its alert down; the alert's own end then finds nothing to clear.
    const auto takeDown = [](QPointer<QMessageBox>& box) {
        if (!box) return;
        QMessageBox* gone = box;
        // The pointer is cleared before close(), because closing can run the finished handler
        // straight away. The handler then sees that the box is no longer the current one and
        // neither confirms nor deletes it a second time.
        box = nullptr;
        gone->close();
        gone->deleteLater();
    };
    if (!vm.pendingConfirmation.get()) takeDown(confirmation_);
    if (!vm.result.get()) takeDown(success_);
    if (!vm.errorMessage.get()) takeDown(failure_);

    if (const auto& pending = vm.pendingConfirmation.get()) {
        const QString name = pending->name.empty() ? QString("aplikasi") : text(pending->name);
        const auto& targets = vm.pendingTargets.get();
        // Until the targets are known the message holds the warning alone. When they arrive, the
        // next pass replaces the text of the box that is already open.
        const QString message = confirmationMessage(targets ? *targets : std::vector<std::filesystem::path>{}, places_.home);
        if (!confirmation_) {
            confirmation_ = openBox("Uninstall " + name + "?", message, QMessageBox::Warning);
            confirmation_->setObjectName("cleanUninstallConfirmation");
            auto* cancel = confirmation_->addButton("Cancel", QMessageBox::RejectRole);
            confirmButton_ = confirmation_->addButton("Uninstall", QMessageBox::DestructiveRole);
            // Both Enter and Escape lead to Cancel, so a removal needs a deliberate choice of the
            // other button.
            confirmation_->setDefaultButton(cancel);
            confirmation_->setEscapeButton(cancel);
            QMessageBox* box = confirmation_;
            // The box ends itself before a button's own clicked signal reaches us: act on its end,
            // the destructive answer first, then clear whatever is left pending.
            connect(box, &QMessageBox::finished, this, [this, box] {
                // The separate null check on confirmButton_ matters: if the box ended with no
                // clicked button and the confirm button were gone, two null pointers would compare
                // equal and count as approval.
                if (confirmation_ == box && box->clickedButton() == confirmButton_.data() && confirmButton_ &&
                    confirmButton_->isEnabled())
                    viewModel_->confirmUninstall();
                // Tested again because confirmUninstall() may change the model, and the redraw
                // that follows may already have taken this box down.
                if (confirmation_ == box) {
                    confirmation_ = nullptr;
                    box->deleteLater();
                }
                if (viewModel_->pendingConfirmation.get()) viewModel_->pendingConfirmation = std::nullopt;
            });
            confirmation_->open();
        } else {
            platform::linux_impl::AlertBox::setMessage(confirmation_, message);
        }
        // Nothing can be approved before the paths to approve are on screen.
        if (confirmButton_) confirmButton_->setEnabled(targets.has_value());
    }
    // The box is opened once for a result; while it is up, later passes leave it alone.
    if (const auto& result = vm.result.get(); result && !success_) {
        const QString name = result->applicationName.empty() ? QString("App") : text(result->applicationName);
        success_ = openBox("Uninstalled " + name + "!", text(formatter_->string(result->cleanedBytes)) + " udah dibersihin",
                           QMessageBox::Information);
        success_->setObjectName("cleanUninstallSuccess");
        success_->addButton("OK", QMessageBox::AcceptRole);
        QMessageBox* box = success_;
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (success_ == box) {
                // The pointer is cleared before the result below, so the pass that this change
                // starts finds no box to close. If the result stayed set, the next pass would open
                // the same message again.
                success_ = nullptr;
                box->deleteLater();
            }
            if (viewModel_->result.get()) viewModel_->result = std::nullopt;
        });
        success_->open();
    }
    if (const auto& error = vm.errorMessage.get(); error && !failure_) {
        // An error that is present but empty still counts as a failure and gets a general
        // sentence.
        failure_ = openBox("Uninstall gagal", error->empty() ? QString("Aplikasinya belum bisa dihapus.") : text(*error),
                           QMessageBox::Warning);
        failure_->setObjectName("cleanUninstallFailure");
        failure_->addButton("OK", QMessageBox::AcceptRole);
        QMessageBox* box = failure_;
        // Same order as for the success box: let go of the box, then clear the field that would
        // reopen it.
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (failure_ == box) {
                failure_ = nullptr;
                box->deleteLater();
            }
            if (viewModel_->errorMessage.get()) viewModel_->errorMessage = std::nullopt;
        });
        failure_->open();
    }
}

}  // namespace velmo
