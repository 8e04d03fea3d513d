/*
 * Builds the setup sheet as one column of header, restore row, setup rows and footer, then keeps
 * it current through a single redraw method, sync(). The builder methods create the widgets once
 * and store those that change; setupRow() also records a row's widgets with the callbacks that
 * tell its state. Clicks go to the model or to the restore callback. Changes come back through the
 * signals of the model and the settings, which call sync(), and sync() reads the whole state
 * afresh instead of tracking what changed. The builders must therefore run before the first
 * sync(), which uses their stored pointers unchecked.
 */
#include "ui/SetupAssistantView.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Application.h"
#include "ui/PageLayout.h"
#include "ui/UiTheme.h"

namespace velmo {

namespace {

// The symbol column has the same width in each setup row, so the text starts at the same x: 24
// plus the layout spacing of 14 puts it 38 pixels in.
constexpr int symbolWidth = 24;

QWidget* divider(int indent = 0) { return PageLayout::rowDivider(indent); }

// The row's status: a filled green circle with a check when ready, else a dashed circle.
QPixmap statusSymbol(bool ready, const QPalette& palette, qreal scale) {
    // The size is in logical pixels. At a scale of 2 the pixmap holds 36 by 36 device pixels,
    // while the drawing below still uses coordinates from 0 to 18.
    const int size = 18;
    QPixmap pixmap(QSize(size, size) * scale);
    // The ratio must be set before the painter opens on the pixmap, otherwise the drawing would
    // fill only part of a scaled pixmap.
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline: the circle runs from 1.5 to 16.5, and a pen 1.5 wide
    // adds 0.75 on each side, giving 0.75 to 17.25 inside the 18 pixel square.
    const QRectF circle(1.5, 1.5, size - 3, size - 3);
    if (ready) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(UiTheme::color(UiTheme::SemanticColor::success, palette));
        painter.drawEllipse(circle);
        QPen check(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(check);
        painter.drawPolyline(QPolygonF({{5.0, 9.5}, {8.0, 12.5}, {13.0, 6.5}}));
    } else {
        QPen dashed(UiTheme::color(UiTheme::SemanticColor::secondaryLabel, palette), 1.5);
        // Dash lengths count in pen widths, so with a pen of 1.5 this means 3 pixels on and 3 off,
        // before the pen's caps lengthen the dashes.
        dashed.setDashPattern({2.0, 2.0});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    return pixmap;
}

}  // namespace

// The model must not be null, because it is used unchecked here and in sync(). The settings, the
// restore callback and the notification center may each be empty; the feature that depends on them
// then does nothing.
SetupAssistantView::SetupAssistantView(std::shared_ptr<SetupAssistantModel> model,
                                       std::shared_ptr<AppSettings> settings,
                                       std::function<void()> restoreSettings,
                                       std::shared_ptr<platform::NotificationCenter> notifications,
                                       QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      settings_(std::move(settings)),
      restoreSettings_(std::move(restoreSettings)),
      notifications_(std::move(notifications)) {
    setObjectName("setupAssistantView");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(divider());

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(24, 8, 24, 8);
    rowsLayout->setSpacing(0);
    rowsLayout->addWidget(restoreRow());
    rowsLayout->addWidget(divider());
    // The callbacks below hold the model weakly, so neither a button nor the notification center
    // keeps it alive. Each one locks it first and does nothing, or reports not ready, once it is
    // gone.
    const std::weak_ptr<SetupAssistantModel> weak = model_;
    // Turns a model method into the plain callback setupRow() expects; the method is looked up on
    // the model only at the click.
    const auto call = [weak](void (SetupAssistantModel::*operation)()) {
        return [weak, operation] {
            if (const auto model = weak.lock()) ((*model).*operation)();
        };
    };
    // Makes a callback that asks the model at each redraw why a permission cannot be had. An empty
    // result means the row is not locked, which is also the answer when the model is gone.
    const auto lockReason = [weak](platform::Permission permission) {
        return [weak, permission]() -> std::optional<QString> {
            const auto model = weak.lock();
            const auto reason = model ? model->unavailableText(permission) : std::nullopt;
            if (!reason) return std::nullopt;
            return QString::fromStdString(*reason);
        };
    };
    rowsLayout->addWidget(setupRow(
        "Accessibility", "Diperlukan untuk menjalankan tweak keyboard dan kontrol file manager.",
        [weak] {
            const auto m = weak.lock();
            return m && m->accessibilityGranted();
        },
        "Aktifkan", call(&SetupAssistantModel::requestAccessibility),
        lockReason(platform::Permission::accessibility)));
    rowsLayout->addWidget(divider(48));
    rowsLayout->addWidget(setupRow(
        "Input Monitoring", "Diperlukan agar Velmo dapat mengenali tombol khusus dengan aman.",
        [weak] {
            const auto m = weak.lock();
            return m && m->inputMonitoringGranted();
        },
        "Aktifkan", call(&SetupAssistantModel::requestInputMonitoring),
        lockReason(platform::Permission::inputMonitoring)));
    rowsLayout->addWidget(divider(48));
    // This row passes no lock callback, so sync() can show it only as ready or not yet active.
    rowsLayout->addWidget(setupRow(
        "File Manager Extension", "Menampilkan tindakan Velmo saat kamu klik kanan file di file manager.",
        [weak] {
            const auto m = weak.lock();
            return m && m->finderExtensionEnabled();
        },
        "Buka Settings", call(&SetupAssistantModel::openFinderExtension)));
    column->addWidget(rows);
    column->addWidget(divider());
    column->addWidget(footer());

    // Connected only after all widgets exist, since a change signal runs sync() straight on them.
    connections_.push_back(model_->objectDidChange.connect([this] { sync(); }));
    if (settings_) connections_.push_back(settings_->objectDidChange.connect([this] { sync(); }));
    // The observer only tells the model to look again and does not touch the view. What the model
    // finds reaches the rows through its change signal.
    if (notifications_)
        activation_ =
            notifications_->addObserver(std::string(platform::kApplicationDidBecomeActiveNotification),
                                        [weak](const platform::Notification&) {
                                            if (const auto model = weak.lock())
                                                model->refreshAfterSystemSettings();
                                        });
    // The state labels, the hint and the done button were created without text; this first pass
    // fills them and hides the empty restore result.
    sync();
}

// The connected callbacks capture this view, so they are dropped before its members go. The
// notification center is shared and may outlive the view, so the observer is removed by its token,
// which exists only if a center was given.
SetupAssistantView::~SetupAssistantView() {
    connections_.clear();
    if (notifications_ && activation_) notifications_->removeObserver(*activation_);
}

QWidget* SetupAssistantView::header() {
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(36, 28, 36, 22);
    layout->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName("applicationIcon");
    QIcon appIcon = QApplication::windowIcon();
    // Without an application icon the style's computer icon stands in, so the header does not show
    // an empty square.
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(appIcon.pixmap(QSize(72, 72)));
    icon->setFixedSize(72, 72);
    // An icon may return a pixmap smaller than the one asked for; scaling stretches it to the
    // fixed 72 by 72 label.
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title =
        UiTheme::label("Velmo sudah terpasang", UiTheme::TextStyle::title2, UiTheme::Weight::semibold);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* subtitle = UiTheme::label(
        "Siapkan izin desktop sekali saja. Kamu tetap bisa melewati langkah yang belum dibutuhkan.",
        UiTheme::TextStyle::body, UiTheme::Weight::regular, UiTheme::SemanticColor::secondaryLabel);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    return header;
}

QWidget* SetupAssistantView::restoreRow() {
    auto* row = new QWidget;
    row->setObjectName("restoreRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(14);
    auto* text = new QWidget;
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    textLayout->addWidget(UiTheme::label("Bawa pengaturan dari komputer lain", UiTheme::TextStyle::body,
                                         UiTheme::Weight::medium));
    auto* detail = UiTheme::label("Pilih file backup Velmo untuk mengganti pengaturan di komputer ini.",
                                  UiTheme::TextStyle::caption, UiTheme::Weight::regular,
                                  UiTheme::SemanticColor::secondaryLabel);
    detail->setWordWrap(true);
    textLayout->addWidget(detail);
    // Starts empty; sync() decides on its text, colour and visibility.
    restoreResult_ = UiTheme::label({}, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
    restoreResult_->setObjectName("restoreResult");
    restoreResult_->setWordWrap(true);
    textLayout->addWidget(restoreResult_);
    layout->addWidget(text, 1);
    layout->addSpacing(16);
    auto* button = PageLayout::smallButton("Restore Settings…");
    button->setObjectName("restoreButton");
    PageLayout::noAutoDefault(button);
    // The flag is set after the callback, so a settings change raised during the restore still
    // redraws without the result; the sync() at the end then shows it. A message that arrives
    // later appears through the settings signal. The flag is not reset, so later messages from the
    // settings show here too for as long as the sheet lives.
    connect(button, &QPushButton::clicked, this, [this] {
        if (restoreSettings_) restoreSettings_();
        showsRestoreResult_ = true;
        sync();
    });
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// Builds one row and registers it in rows_ for sync(), in the order the rows are shown. The
// readiness callback and the action must be callable, as they are invoked unchecked; the lock
// callback may be left empty.
QWidget* SetupAssistantView::setupRow(const QString& title, const QString& detail,
                                      std::function<bool()> isReady, const QString& button,
                                      std::function<void()> action,
                                      std::function<std::optional<QString>()> lockReason) {
    auto* row = new QWidget;
    row->setObjectName("setupRow");
    row->setAccessibleName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(14);
    auto* symbol = new QLabel;
    symbol->setObjectName("rowSymbol");
    symbol->setFixedWidth(symbolWidth);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* text = new QWidget;
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* titleLabel = UiTheme::label(title, UiTheme::TextStyle::body, UiTheme::Weight::medium);
    titleLabel->setObjectName("rowTitle");
    titleLine->addWidget(titleLabel);
    auto* state = UiTheme::label({}, UiTheme::TextStyle::caption, UiTheme::Weight::medium);
    state->setObjectName("rowState");
    titleLine->addWidget(state);
    titleLine->addStretch(1);
    textLayout->addLayout(titleLine);
    auto* detailLabel = UiTheme::label(detail, UiTheme::TextStyle::caption, UiTheme::Weight::regular,
                                       UiTheme::SemanticColor::secondaryLabel);
    detailLabel->setWordWrap(true);
    textLayout->addWidget(detailLabel);
    QLabel* note = PageLayout::lockNote();
    textLayout->addWidget(note);
    layout->addWidget(text, 1);

    auto* push = PageLayout::smallButton(button);
    push->setObjectName("rowButton");
    PageLayout::noAutoDefault(push);
    connect(push, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    layout->addWidget(push, 0, Qt::AlignVCenter);
    // The values must follow the field order of Row. The button's text is kept because sync()
    // overwrites it while the row is ready and needs it back if the permission is withdrawn.
    rows_.push_back({symbol, state, push, button, std::move(isReady), note, std::move(lockReason)});
    return row;
}

QWidget* SetupAssistantView::footer() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    hint_ = UiTheme::label({}, UiTheme::TextStyle::caption, UiTheme::Weight::regular,
                           UiTheme::SemanticColor::secondaryLabel);
    hint_->setObjectName("footerHint");
    hint_->setWordWrap(true);
    layout->addWidget(hint_, 1);
    layout->addSpacing(16);
    const std::weak_ptr<SetupAssistantModel> weak = model_;
    // Both footer buttons share this callback: finishing and postponing differ in wording only,
    // and neither depends on the rows being ready.
    const auto dismiss = [weak] {
        if (const auto model = weak.lock()) model->dismiss();
    };
    later_ = new QPushButton("Nanti");
    later_->setObjectName("laterButton");
    PageLayout::noAutoDefault(later_);
    connect(later_, &QPushButton::clicked, this, dismiss);
    layout->addWidget(later_);
    done_ = new QPushButton;
    done_->setObjectName("doneButton");
    // The accent-filled default button: Return presses it.
    done_->setAutoDefault(false);
    done_->setDefault(true);
    // The rule names the button by its object name, so the two must stay equal. The colours come
    // from palette roles, not fixed values.
    done_->setStyleSheet(
        "QPushButton#doneButton { background-color: palette(highlight); color: palette(highlighted-text);"
        " border: none; border-radius: 5px; padding: 4px 14px; }");
    connect(done_, &QPushButton::clicked, this, dismiss);
    layout->addWidget(done_);
    return footer;
}

// Redraws everything that can change and may run any number of times. It runs at the end of
// construction, on each change signal and after a click on the restore button.
void SetupAssistantView::sync() {
    const QPalette& colors = palette();
    for (const Row& row : rows_) {
        const bool ready = row.isReady();
        // A step this session cannot take says why instead of offering a button that does nothing.
        const std::optional<QString> lock = ready || !row.lockReason ? std::nullopt : row.lockReason();
        row.symbol->setPixmap(statusSymbol(ready, colors, devicePixelRatioF()));
        row.state->setText(ready ? "Siap" : lock ? "Nggak tersedia" : "Belum aktif");
        UiTheme::applyForeground(
            row.state, ready ? UiTheme::SemanticColor::success : UiTheme::SemanticColor::secondaryLabel);
        row.button->setText(ready ? "Siap" : row.buttonText);
        // The button works only in the state between: a ready row has nothing left to do, and a
        // locked one cannot be switched on.
        row.button->setEnabled(!ready && !lock);
        // An unlocked row gets an empty note as well as a hidden one, so no old reason stays
        // behind.
        row.note->setText(lock.value_or(QString()));
        row.note->setHidden(!lock);
    }
    const bool allReady = model_->allReady();
    // Where the session grants neither input permission, no settings wait to be opened for them.
    const bool inputLocked = model_->unavailableText(platform::Permission::accessibility) &&
                             model_->unavailableText(platform::Permission::inputMonitoring);
    // The first match wins: all ready, then input locked, then the general advice. With both input
    // permissions locked and the extension on, the hint is kInputLockedReadyHint; with the
    // extension off it is kInputLockedHint.
    hint_->setText(allReady ? "Semua siap. Pengaturan ini bisa dibuka lagi dari Settings Velmo."
                   : inputLocked
                       ? (model_->finderExtensionEnabled() ? kInputLockedReadyHint : kInputLockedHint)
                       : "Setelah pengaturan terbuka, aktifkan Velmo lalu kembali (izin input cuma ada "
                         "di sesi X11). Status diperbarui otomatis.");
    done_->setText(allReady ? "Mulai Pakai Velmo" : "Selesai");

    const auto message = settings_ ? settings_->operationMessage.get() : std::nullopt;
    // A message left in the settings from elsewhere stays hidden until the restore button is used
    // here. Without settings there is no message, so a true value also guarantees that settings_
    // can be used below.
    const bool showResult = showsRestoreResult_ && message.has_value();
    restoreResult_->setVisible(showResult);
    if (showResult) {
        restoreResult_->setText(QString::fromStdString(*message));
        UiTheme::applyForeground(restoreResult_, settings_->operationFailed()
                                                     ? UiTheme::SemanticColor::warning
                                                     : UiTheme::SemanticColor::secondaryLabel);
    }
}

}  // namespace velmo
