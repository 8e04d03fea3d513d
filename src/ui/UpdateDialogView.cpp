/*
 * Shows the phase of an update as a fixed title above a block of rows that is thrown away and
 * built anew whenever the model reports a change. The buttons only call the install and cancel
 * callbacks; what is shown changes through the model's signal, which leads to rebuild. A timer
 * runs beside this and rewrites the checking line, the one text that changes without the model.
 */
#include "ui/UpdateDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/linux/PlainText.h"
#include "support/ReferenceDate.h"
#include "ui/UiTheme.h"

namespace velmo {

UpdateDialogView::UpdateDialogView(std::shared_ptr<UpdatePresentationModel> model, std::function<void()> install,
                                   std::function<void()> cancel, std::shared_ptr<platform::MainLoop> mainLoop,
                                   QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      install_(std::move(install)),
      cancel_(std::move(cancel)),
      mainLoop_(std::move(mainLoop)) {
    setObjectName("updateDialog");
    setFixedWidth(kWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(18);
    auto* title = new QLabel("Update Velmo");
    title->setObjectName("updateTitle");
    UiTheme::apply(title, UiTheme::TextStyle::title2, UiTheme::Weight::semibold);
    layout_->addWidget(title);
    timer_ = new QTimer(this);
    timer_->setInterval(450);
    connect(timer_, &QTimer::timeout, this, &UpdateDialogView::tick);
    timer_->start();
    connection_ = model_->objectDidChange.connect([this] { rebuild(); });
    // The signal reports only later changes, so the phase the model is in already has to be drawn
    // here.
    rebuild();
}

int UpdateDialogView::dotCount(platform::MainLoop::WallTime time) {
    const double t = support::ReferenceDate::from(time).secondsSinceReferenceDate;
    // The count comes from the clock, not from a counter, so a late tick or a rebuild does not
    // restart the dots. At t = 1.0 s, 1.0 / 0.45 floors to 2 and gives 3 dots; at 1.4 s it floors
    // to 3 and gives 1.
    const auto ticks = static_cast<long long>(std::floor(t / 0.45));
    // C++'s remainder can be negative, hence the added 3: for a moment just before the reference
    // date ticks is -1, which becomes 2 and gives 3 dots.
    return static_cast<int>(((ticks % 3) + 3) % 3) + 1;
}

void UpdateDialogView::tick() {
    // The timer runs in all phases, but the label exists only while checking; rebuild sets the
    // pointer to null otherwise.
    if (!checkingLabel_) return;
    checkingLabel_->setText("Lagi cek update" + QString(dotCount(mainLoop_->now()), '.'));
}

void UpdateDialogView::rebuild() {
    // A button may be the one being clicked: let the old rows go after the event.
    if (rows_) {
        layout_->removeWidget(rows_);
        rows_->hide();
        // Once detached, the old rows are no longer among this view's children, so a lookup by
        // object name finds the new ones.
        rows_->setParent(nullptr);
        rows_->deleteLater();
    }
    // Both point into the rows just given up for deletion, so they are cleared before a tick or a
    // caller of the accessors can use them.
    checkingLabel_ = nullptr;
    progressBar_ = nullptr;
    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(18);
    const auto buttonRow = [&](std::initializer_list<QPushButton*> buttons) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (auto* button : buttons) row->addWidget(button);
        // The buttons are created without a parent; adding their row to the layout of rows_ makes
        // them its children, so they are deleted with it.
        rows->addLayout(row);
    };
    // A copy, so one redraw works from a single phase from start to end.
    const UpdateDialogPhase phase = model_->phase.get();
    switch (phase.kind) {
    case UpdateDialogPhase::checking:
        checkingLabel_ = new QLabel;
        checkingLabel_->setObjectName("checkingLabel");
        UiTheme::apply(checkingLabel_, UiTheme::TextStyle::body, UiTheme::Weight::regular);
        rows->addWidget(checkingLabel_);
        // Fills in the text right away; otherwise the line would stay empty until the timer next
        // fires, up to 450 ms later.
        tick();
        break;
    case UpdateDialogPhase::available: {
        // The version is the release server's text.
        auto* headline = platform::linux_impl::PlainText::label(QString::fromStdString(
            "Update v" + (phase.update ? phase.update->version : "") + " udah tersedia!"));
        headline->setObjectName("availableLabel");
        UiTheme::apply(headline, UiTheme::TextStyle::headline, UiTheme::Weight::semibold);
        rows->addWidget(headline);
        auto* cancel = new QPushButton("Batal");
        cancel->setObjectName("cancelButton");
        cancel->setAutoDefault(false);  // Return stays with "Update" whatever has the focus
        auto* update = new QPushButton("Update");
        update->setObjectName("updateButton");
        update->setDefault(true);
        update->setAutoDefault(true);
        connect(cancel, &QPushButton::clicked, this, [this] { if (cancel_) cancel_(); });
        connect(update, &QPushButton::clicked, this, [this] { if (install_) install_(); });
        buttonRow({cancel, update});
        break;
    }
    case UpdateDialogPhase::downloading: {
        auto* inner = new QVBoxLayout;
        inner->setSpacing(8);
        // Only %1 is a placeholder and the last percent sign stays as text: 42 gives "update 42%".
        auto* headline = new QLabel(QString("Lagi download update %1%").arg(phase.percent));
        headline->setObjectName("downloadingLabel");
        UiTheme::apply(headline, UiTheme::TextStyle::headline, UiTheme::Weight::semibold);
        // The bar is new at each redraw, so it is given its range and value every time.
        progressBar_ = new QProgressBar;
        progressBar_->setRange(0, 100);
        progressBar_->setValue(phase.percent);
        progressBar_->setTextVisible(false);
        auto* caption = new QLabel("Pastikan internet lancar dan nggak diblokir.");
        UiTheme::apply(caption, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
        UiTheme::applyForeground(caption, UiTheme::SemanticColor::secondaryLabel);
        inner->addWidget(headline);
        inner->addWidget(progressBar_);
        inner->addWidget(caption);
        rows->addLayout(inner);
        break;
    }
    case UpdateDialogPhase::failed: {
        // Why it failed, in the server's or the system's words.
        auto* message = platform::linux_impl::PlainText::label(QString::fromStdString(phase.message));
        message->setObjectName("failureLabel");
        message->setWordWrap(true);  // grows over as many lines as it needs
        rows->addWidget(message);
        auto* close = new QPushButton("Tutup");
        close->setObjectName("closeButton");
        // Escape reaches the sheet's reject, which asks the model to dismiss.
        connect(close, &QPushButton::clicked, this, [this] { if (cancel_) cancel_(); });
        buttonRow({close});
        break;
    }
    }
    // This gives rows_ its parent, and with it an owner, and puts it below the title, the only
    // other item in the layout.
    layout_->addWidget(rows_);
}

}  // namespace velmo
