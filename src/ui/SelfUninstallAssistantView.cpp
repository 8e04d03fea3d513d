/*
 * Shows the two steps of uninstalling, turning the extension off and then removing the
 * application, and passes the user's answers to the model. Control goes in a circle: a button
 * calls the model, the model announces a change, and sync() redraws everything from the model's
 * state. The confirmation and failure boxes follow the same rule, opening and closing to match the
 * model. The view keeps no copy of that state, only pointers to the widgets and boxes it has to
 * update. The model is also told when the application becomes active, so a change made elsewhere
 * shows on return.
 */
#include "ui/SelfUninstallAssistantView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Application.h"
#include "platform/linux/AlertBox.h"
#include "ui/PageLayout.h"
#include "ui/UiTheme.h"

namespace velmo {

namespace {

constexpr int stepSymbolWidth = 26;

// What a round symbol carries in white.
enum class Mark { trash, check, one, two };

// A filled circle with its mark, `size` points across.
QPixmap circleSymbol(const QColor& fill, Mark mark, int size, qreal scale) {
    // The pixmap is sized in device pixels: 22 points at a scale of 1.5 make 33. Setting the ratio
    // lets the painter below go on working in points.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap holds undefined pixels, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half point on each side keeps the smooth edge inside the pixmap; at size 22 the circle
    // runs from 0.5 to 21.5.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    // Every mark is placed in fractions of the size, so one drawing serves the 22 point steps and
    // the 38 point header.
    const qreal s = size;
    switch (mark) {
        case Mark::trash: {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(s * 0.28, s * 0.27, s * 0.44, s * 0.07), s * 0.02, s * 0.02);
            painter.drawRect(QRectF(s * 0.43, s * 0.21, s * 0.14, s * 0.07));
            QPainterPath bin;
            bin.moveTo(s * 0.32, s * 0.37);
            bin.lineTo(s * 0.68, s * 0.37);
            bin.lineTo(s * 0.64, s * 0.76);
            bin.lineTo(s * 0.36, s * 0.76);
            bin.closeSubpath();
            painter.drawPath(bin);
            // The white shapes above need no outline, so the pen is set only now. Lines in the
            // circle's own colour look like slots cut through the bin.
            painter.setPen(QPen(fill, s * 0.035));
            for (const qreal x : {0.43, 0.5, 0.57}) painter.drawLine(QPointF(s * x, s * 0.43), QPointF(s * x, s * 0.70));
            break;
        }
        case Mark::check:
            painter.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.72, s * 0.36}}));
            break;
        case Mark::one:
        case Mark::two: {
            QFont font = painter.font();
            // A pixel size ties the digit to the symbol and not to the screen's resolution: 22 *
            // 0.6 = 13.2 gives 13.
            font.setPixelSize(static_cast<int>(s * 0.6));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, mark == Mark::one ? "1" : "2");
            break;
        }
    }
    return pixmap;
}

QVBoxLayout* textColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    return column;
}

}  // namespace

SelfUninstallAssistantView::SelfUninstallAssistantView(std::shared_ptr<SelfUninstallAssistantModel> model,
                                                       std::shared_ptr<platform::NotificationCenter> notifications,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)), notifications_(std::move(notifications)) {
    setObjectName("selfUninstallAssistantView");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    // These calls also create the labels and buttons that sync() writes to, so all of them must
    // run before the first sync().
    column->addWidget(header());
    column->addWidget(PageLayout::rowDivider(0));
    column->addWidget(extensionStep());
    column->addWidget(removalStep());
    column->addWidget(eligibilityNoteRow());
    column->addWidget(PageLayout::rowDivider(0));
    column->addWidget(footer());

    changes_ = model_->objectDidChange.connect([this] { sync(); });
    // The observer is registered with a centre that others share, so it holds the model weakly: it
    // neither keeps it alive nor needs this view. Without a notification centre the view works but
    // does not refresh on activation.
    const std::weak_ptr<SelfUninstallAssistantModel> weak = model_;
    if (notifications_)
        activation_ = notifications_->addObserver(std::string(platform::kApplicationDidBecomeActiveNotification),
                                                  [weak](const platform::Notification&) {
                                                      if (const auto model = weak.lock())
                                                          model->refreshAfterSystemSettings();
                                                  });
    // Fills in the texts and symbols left blank so far. If the model already asks for a
    // confirmation or holds an error, the box opens right here.
    sync();
}

SelfUninstallAssistantView::~SelfUninstallAssistantView() {
    // The change callback holds a bare this, so its connection is given up before the members are
    // torn down.
    changes_ = {};
    if (notifications_ && activation_) notifications_->removeObserver(*activation_);
}

QWidget* SelfUninstallAssistantView::header() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* symbol = new QLabel;
    symbol->setObjectName("headerSymbol");
    // Velmo's own icon; the trash mark where the program has none.
    const QIcon appIcon = QApplication::windowIcon();
    symbol->setPixmap(appIcon.isNull()
                          ? circleSymbol(UiTheme::color(UiTheme::SemanticColor::destructive, palette()),
                                         Mark::trash, 38, devicePixelRatioF())
                          : appIcon.pixmap(QSize(38, 38)));
    // An icon may return a smaller pixmap than was asked for; scaling makes it fill the 38 by 38
    // label.
    symbol->setScaledContents(true);
    symbol->setFixedSize(38, 38);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* text = new QWidget;
    auto* textLayout = textColumn(text);
    auto* title = UiTheme::label("Uninstall Velmo", UiTheme::TextStyle::title2, UiTheme::Weight::semibold);
    title->setObjectName("title");
    textLayout->addWidget(title);
    auto* subtitle = UiTheme::label(
        "Matikan extension dulu supaya file manager tidak menyimpan entri Velmo yang aktif.",
        UiTheme::TextStyle::body, UiTheme::Weight::regular, UiTheme::SemanticColor::secondaryLabel);
    subtitle->setObjectName("subtitle");
    subtitle->setWordWrap(true);
    textLayout->addWidget(subtitle);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return header;
}

QWidget* SelfUninstallAssistantView::extensionStep() {
    auto* step = new QWidget;
    step->setObjectName("extensionStep");
    auto* layout = new QHBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    extensionSymbol_ = new QLabel;
    extensionSymbol_->setObjectName("stepSymbol");
    // Both steps use this width so that their texts line up. The circle of 22 sits centred in 26,
    // with 2 free on each side.
    extensionSymbol_->setFixedWidth(stepSymbolWidth);
    extensionSymbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(extensionSymbol_, 0, Qt::AlignVCenter);
    auto* text = new QWidget;
    auto* textLayout = textColumn(text);
    textLayout->addWidget(
        UiTheme::label("File Manager Extension", UiTheme::TextStyle::body, UiTheme::Weight::medium));
    // Created empty, since the wording depends on whether the extension is on and is set by
    // sync().
    extensionDetail_ = UiTheme::label({}, UiTheme::TextStyle::caption, UiTheme::Weight::regular,
                             UiTheme::SemanticColor::secondaryLabel);
    extensionDetail_->setObjectName("extensionDetail");
    extensionDetail_->setWordWrap(true);
    textLayout->addWidget(extensionDetail_);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    layout->addSpacing(16);
    extensionButton_ = PageLayout::smallButton("Buka Settings");
    extensionButton_->setObjectName("extensionButton");
    PageLayout::noAutoDefault(extensionButton_);
    const std::weak_ptr<SelfUninstallAssistantModel> weak = model_;
    connect(extensionButton_, &QPushButton::clicked, this, [weak] {
        if (const auto model = weak.lock()) model->openFinderExtensionSettings();
    });
    layout->addWidget(extensionButton_, 0, Qt::AlignVCenter);
    return step;
}

QWidget* SelfUninstallAssistantView::removalStep() {
    auto* step = new QWidget;
    step->setObjectName("removalStep");
    auto* layout = new QHBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    removalSymbol_ = new QLabel;
    removalSymbol_->setObjectName("stepSymbol");
    removalSymbol_->setFixedWidth(stepSymbolWidth);
    removalSymbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(removalSymbol_, 0, Qt::AlignVCenter);
    auto* text = new QWidget;
    auto* textLayout = textColumn(text);
    textLayout->addWidget(UiTheme::label("Bersihkan dan pindahkan Velmo ke Trash", UiTheme::TextStyle::body,
                                UiTheme::Weight::medium));
    auto* detail = UiTheme::label(
        "Pengaturan, cache, Clipboard History, dan data Velmo ikut dibersihkan. Izin desktop tidak "
        "direset.",
        UiTheme::TextStyle::caption, UiTheme::Weight::regular, UiTheme::SemanticColor::secondaryLabel);
    detail->setWordWrap(true);
    textLayout->addWidget(detail);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return step;
}

QWidget* SelfUninstallAssistantView::eligibilityNoteRow() {
    note_ = new QWidget;
    note_->setObjectName("eligibilityNote");
    auto* layout = new QHBoxLayout(note_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    // pixelSize() is -1 for a font set in points, and the line height then serves as the icon's
    // size.
    const int size = UiTheme::font(UiTheme::TextStyle::caption).pixelSize() > 0
                         ? UiTheme::font(UiTheme::TextStyle::caption).pixelSize()
                         : QFontMetrics(UiTheme::font(UiTheme::TextStyle::caption)).height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = UiTheme::label(
        "Fitur ini tersedia saat Velmo resmi dijalankan dari folder ~/Applications atau /opt.",
        UiTheme::TextStyle::caption, UiTheme::Weight::regular, UiTheme::SemanticColor::secondaryLabel);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return note_;
}

QWidget* SelfUninstallAssistantView::footer() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* hint = UiTheme::label("Setelah selesai, kamu bisa mengosongkan Trash kapan saja.", UiTheme::TextStyle::caption,
                       UiTheme::Weight::regular, UiTheme::SemanticColor::secondaryLabel);
    hint->setObjectName("footerHint");
    hint->setWordWrap(true);
    layout->addWidget(hint, 1);
    const std::weak_ptr<SelfUninstallAssistantModel> weak = model_;
    cancel_ = new QPushButton("Batal");
    cancel_->setObjectName("cancelButton");
    PageLayout::noAutoDefault(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [weak] {
        // The lock holds the model for the whole call, even if dismissing leads to this view being
        // destroyed meanwhile.
        if (const auto model = weak.lock()) model->dismiss();
    });
    layout->addWidget(cancel_);
    uninstall_ = new QPushButton;
    uninstall_->setObjectName("uninstallButton");
    // The destructive default button: Return presses it.
    uninstall_->setAutoDefault(false);
    // While sync() keeps the button disabled, Return does nothing: a dialog does not click a
    // disabled default button.
    uninstall_->setDefault(true);
    const QColor red = UiTheme::color(UiTheme::SemanticColor::destructive, palette());
    // %1 is the normal red and %2 the same colour made 1.6 times brighter. The disabled rule is
    // the more specific one, so it wins whenever the button is disabled.
    uninstall_->setStyleSheet(QString("QPushButton#uninstallButton { background-color: %1; color: white; border: none;"
                                      " border-radius: 5px; padding: 4px 14px; }"
                                      " QPushButton#uninstallButton:disabled { background-color: %2; }")
                                  .arg(red.name(), red.lighter(160).name()));
    connect(uninstall_, &QPushButton::clicked, this, [weak] {
        if (const auto model = weak.lock()) model->requestUninstall();
    });
    layout->addWidget(uninstall_);
    return footer;
}

// Reads the model afresh and sets every changing part, so it can run at any time and any number of
// times. A new state needs its display set here for both values, or the old look stays.
void SelfUninstallAssistantView::sync() {
    const auto& m = *model_;
    const bool extensionOn = m.finderExtensionEnabled();
    const QPalette& colors = palette();
    extensionSymbol_->setPixmap(circleSymbol(
        UiTheme::color(extensionOn ? UiTheme::SemanticColor::warning : UiTheme::SemanticColor::success, colors),
        extensionOn ? Mark::one : Mark::check, 22, devicePixelRatioF()));
    extensionDetail_->setText(extensionOn
                                  ? "Buka Settings, lalu matikan Velmo File Manager Extension. Status akan "
                                    "diperbarui otomatis."
                                  : "Sudah nonaktif. Tidak akan ada extension tertinggal yang terus dibuka "
                                    "file manager.");
    // With the extension on, step one shows a "1" and an active button; with it off, a check mark
    // and a disabled button that reads "Siap".
    extensionButton_->setText(extensionOn ? "Buka Settings" : "Siap");
    extensionButton_->setEnabled(extensionOn);
    removalSymbol_->setPixmap(circleSymbol(extensionOn ? UiTheme::color(UiTheme::SemanticColor::secondaryLabel, colors)
                                                       : colors.color(QPalette::Highlight),
                                           Mark::two, 22, devicePixelRatioF()));
    note_->setVisible(!m.canRemoveApplication());
    cancel_->setEnabled(!m.isUninstalling());
    // "&&": a single ampersand would mark a shortcut letter.
    uninstall_->setText(m.isUninstalling() ? "Menghapus\u2026" : "Bersihkan && Uninstall");
    // All three conditions must hold. With the extension off and the application removable the
    // button works, until the uninstall starts and disables it together with the cancel button.
    uninstall_->setEnabled(!extensionOn && m.canRemoveApplication() && !m.isUninstalling());
    syncAlerts();
}

QMessageBox* SelfUninstallAssistantView::openBox(const QString& title, const QString& text) {
    return platform::linux_impl::AlertBox::make(title, text, this, QMessageBox::Warning);
}

void SelfUninstallAssistantView::syncAlerts() {
    auto& m = *model_;
    // Clears the member before closing, because close() can emit finished, whose handler compares
    // the member with its box. Finding null, it leaves the deletion to this function. deleteLater
    // is used because the box may still be handling an event.
    const auto takeDown = [](QPointer<QMessageBox>& box) {
        if (!box) return;
        QMessageBox* gone = box;
        box = nullptr;
        gone->close();
        gone->deleteLater();
    };
    if (!m.showsConfirmation()) takeDown(confirmation_);
    if (!m.errorMessage()) takeDown(failure_);

    // The box is opened only if there is none yet, so repeated calls during one question do not
    // stack up boxes.
    if (m.showsConfirmation() && !confirmation_) {
        confirmation_ = openBox("Uninstall Velmo sekarang?",
                                "Velmo akan mematikan tweak, membersihkan data miliknya, memindahkan aplikasi ke "
                                "Trash, lalu menutup. File pribadimu tidak disentuh.");
        confirmation_->setObjectName("selfUninstallConfirmation");
        auto* cancel = confirmation_->addButton("Batal", QMessageBox::RejectRole);
        confirmButton_ = confirmation_->addButton("Uninstall", QMessageBox::DestructiveRole);
        // Cancel is both the initial default and the escape button, so neither a hasty Return nor
        // closing the box starts the uninstall.
        confirmation_->setDefaultButton(cancel);
        confirmation_->setEscapeButton(cancel);
        // The handler needs the box it belongs to, as the member may be null or point to another
        // box by the time it runs.
        QMessageBox* box = confirmation_;
        // The box ends before a button's own signal arrives: act on its end, the answer first.
        connect(box, &QMessageBox::finished, this, [this, box] {
            // The clicked button decides, not the result code. The second test matters if both
            // pointers are null: they would compare equal and pass for a confirmation.
            const bool confirmed = box->clickedButton() == confirmButton_.data() && confirmButton_;
            if (confirmation_ == box) {
                // Cleared before the model is called, since a change there runs sync() again and
                // should not meet a box that has ended.
                confirmation_ = nullptr;
                box->deleteLater();
            }
            if (confirmed) model_->confirmUninstall();
            // After a cancel the flag is still set and is cleared here. Left set with no box open,
            // it would make the next sync() ask again.
            if (model_->showsConfirmation()) model_->showsConfirmation = false;
        });
        // open() returns at once and the answer arrives through finished. A blocking exec() would
        // hold up sync() and the model's change signal.
        confirmation_->open();
    }
    if (const auto& error = m.errorMessage(); error && !failure_) {
        // An empty message still counts as an error and gets the general text. A box that is
        // already up keeps the text it opened with.
        failure_ = openBox("Uninstall belum berhasil", error->empty() ? QString("Coba lagi.")
                                                                      : QString::fromStdString(*error));
        failure_->setObjectName("selfUninstallFailure");
        failure_->addButton("OK", QMessageBox::AcceptRole);
        QMessageBox* box = failure_;
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (failure_ == box) {
                failure_ = nullptr;
                box->deleteLater();
            }
            // Closing the box acknowledges the error. With the message left in the model, the next
            // sync() would open the same box again.
            if (model_->errorMessage()) model_->errorMessage = std::nullopt;
        });
        failure_->open();
    }
}

}  // namespace velmo
