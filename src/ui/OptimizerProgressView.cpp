/*
 * Shows a clean-up or optimisation run in one of two blocks, busy or outcome, with the buttons
 * that fit the state. build() makes the fixed widgets once; sync() then sets their text and
 * visibility from the view model, at each reported change and after each tick of a category box.
 * Category rows are made up front and merely moved, shown or hidden, while the rows of skipped
 * tasks are remade when their list changes. Nothing is remembered about the run itself, so the
 * view model stays the one source of state.
 */
#include "ui/OptimizerProgressView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/linux/PlainText.h"
#include "ui/UiTheme.h"

namespace velmo {

using cleanup::CleanupCategory;
using optimizer::OptimizerOperationKind;
using optimizer::OptimizerPhase;

namespace {

// In device-independent pixels. The label's fixed size and the drawing in symbol() share it, so
// the picture fills the label at each screen scale.
constexpr int kSymbolSize = 30;

// Made without a visible parent here; the layout a label is added to hands it to its widget, which
// then owns it.
QLabel* label(UiTheme::TextStyle style, UiTheme::Weight weight, bool secondary) {
    auto* made = platform::linux_impl::PlainText::label({});  // folder names, reasons: never markup
    UiTheme::apply(made, style, weight);
    if (secondary) UiTheme::applyForeground(made, UiTheme::SemanticColor::secondaryLabel);
    return made;
}

// The theme's symbol in the given colour; where the theme has none, a drawn one.
QPixmap symbol(bool failed, const QColor& tint, qreal scale) {
    // The pixmap is sized in real pixels, then told its ratio, so painting below still uses
    // coordinates from 0 to 30. A scale of 1.5 gives 45 pixels a side, 1.25 gives 37.5, rounded to
    // 38.
    const int side = static_cast<int>(std::lround(kSymbolSize * scale));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined contents. It must start out transparent, because the tinting
    // below goes by the alpha left by the icon.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const char* themeName = failed ? "dialog-warning-symbolic" : "emblem-ok-symbolic";
    if (QIcon::hasThemeIcon(themeName)) {
        QIcon::fromTheme(themeName).paint(&p, QRect(0, 0, kSymbolSize, kSymbolSize));
        // SourceIn keeps the alpha already painted and replaces the colour, so the fill recolours
        // the icon's shape and leaves the area around it clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(0, 0, kSymbolSize, kSymbolSize), tint);
        return pixmap;
    }
    const qreal s = kSymbolSize;
    if (failed) {  // a triangle with an exclamation mark
        QPainterPath triangle;
        // With s = 30 the corners are (15, 2), (28.5, 27) and (1.5, 27). The gap to the edge
        // leaves room for the pen, which is 2 wide and reaches 1 beyond the path.
        triangle.moveTo(s / 2, 2);
        triangle.lineTo(s - 1.5, s - 3);
        triangle.lineTo(1.5, s - 3);
        triangle.closeSubpath();
        p.setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(triangle);
        p.setPen(QPen(tint, 2.6, Qt::SolidLine, Qt::RoundCap));
        // The stroke runs from y = 11.4 to 18.6 and the dot sits at 22.8. The round cap is what
        // makes the single point a round dot.
        p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.62));
        p.drawPoint(QPointF(s / 2, s * 0.76));
    } else {  // a filled circle with a check mark
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath check;
        // A short stroke down from (8.4, 15.6) to (13.2, 20.1), then a long one up to (21.6,
        // 10.8). It is white whatever the tint, to stand out from the filled circle.
        check.moveTo(s * 0.28, s * 0.52);
        check.lineTo(s * 0.44, s * 0.67);
        check.lineTo(s * 0.72, s * 0.36);
        p.drawPath(check);
    }
    return pixmap;
}

QPushButton* button(const char* text) {
    auto* made = new QPushButton(text);
    made->setAutoDefault(false);  // only the state's default answers Return
    return made;
}

}  // namespace

// Neither pointer may be null: the view model is used right here, the formatter as soon as a
// category is listed. build() must come first, since sync() writes to the widgets it makes.
OptimizerProgressView::OptimizerProgressView(std::shared_ptr<optimizer::OptimizerViewModel> viewModel,
                                             std::shared_ptr<const platform::ByteCountFormatter> formatter,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), formatter_(std::move(formatter)) {
    setObjectName("optimizerProgressView");
    build();
    changes_ = viewModel_->objectDidChange.connect([this] { sync(); });
    sync();
}

QString OptimizerProgressView::categoryTitle(CleanupCategory category) {
    // Without a default case, compilers can warn when a new category has no title. The empty
    // string after the switch is for a value outside the enumeration.
    switch (category) {
        case CleanupCategory::applicationCaches:
            return "Cache aplikasi";
        case CleanupCategory::browserCaches:
            return "Cache browser";
        case CleanupCategory::creativeCaches:
            return "Cache aplikasi kreatif";
        case CleanupCategory::developerCaches:
            return "Cache developer";
        case CleanupCategory::packageManagerCaches:
            return "Cache package manager";
        case CleanupCategory::temporaryAndLogs:
            return "File sementara & log lama";
        case CleanupCategory::trash:
            return "Trash (hapus permanen)";
    }
    return {};
}

// For example 0.125 is 12.5 percent and reads "13%", 1.7 reads "100%" and NaN "0%". NaN is tested
// first because std::clamp would let it through to the rounding.
QString OptimizerProgressView::progressLine(const std::string& status, double progress) {
    // Halves away from zero; what the view model never publishes reads as the nearest end.
    const double percent = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0) * 100.0;
    return QString::fromStdString(status) + " " + QString::number(std::lround(percent)) + "%";
}

void OptimizerProgressView::build() {
    setFixedWidth(kWidth);
    setMinimumHeight(kMinimumHeight);
    auto* stack = new QVBoxLayout(this);
    // With the fixed width of 460 this leaves 412 for the content, so longer results and reasons
    // need word wrap.
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    title_ = label(UiTheme::TextStyle::headline, UiTheme::Weight::semibold, false);
    title_->setObjectName("optimizerTitle");
    stack->addWidget(title_, 0, Qt::AlignHCenter);

    // While busy: the bar, the status with its percentage and the wait note.
    busyBlock_ = new QWidget;
    auto* busy = new QVBoxLayout(busyBlock_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(18);
    progressBar_ = new QProgressBar;
    // Steps of a tenth of a percent, finer than the whole percentages in the status line. sync()
    // scales by the same 1000, so the two must change together.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(300);
    busy->addWidget(progressBar_, 0, Qt::AlignHCenter);
    statusLabel_ = label(UiTheme::TextStyle::body, UiTheme::Weight::medium, false);
    statusLabel_->setObjectName("optimizerStatus");
    busy->addWidget(statusLabel_, 0, Qt::AlignHCenter);
    waitNote_ = label(UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
    waitNote_->setText(kWaitNote);
    busy->addWidget(waitNote_, 0, Qt::AlignHCenter);
    stack->addWidget(busyBlock_);

    // Otherwise: the symbol, the result, the checklist and what was passed over.
    outcomeBlock_ = new QWidget;
    auto* outcome = new QVBoxLayout(outcomeBlock_);
    outcome->setContentsMargins(0, 0, 0, 0);
    outcome->setSpacing(18);
    symbol_ = new QLabel;
    symbol_->setObjectName("optimizerSymbol");
    symbol_->setFixedSize(kSymbolSize, kSymbolSize);
    outcome->addWidget(symbol_, 0, Qt::AlignHCenter);
    resultLabel_ = label(UiTheme::TextStyle::body, UiTheme::Weight::regular, false);
    resultLabel_->setObjectName("optimizerResult");
    resultLabel_->setAlignment(Qt::AlignHCenter);
    resultLabel_->setWordWrap(true);
    outcome->addWidget(resultLabel_);

    checklist_ = new QWidget;
    checklist_->setObjectName("optimizerChecklist");
    auto* checklistLayout = new QVBoxLayout(checklist_);
    checklistLayout->setContentsMargins(0, 0, 0, 0);
    checklistLayout->setSpacing(8);
    auto* rows = new QWidget;
    checklistRows_ = new QVBoxLayout(rows);
    checklistRows_->setContentsMargins(0, 0, 0, 0);
    checklistRows_->setSpacing(8);
    // Each category gets its row now, hidden, in the order of this list. syncChecklist() looks
    // rows up with at(), so a category that can appear in a summary must be in here.
    for (const CleanupCategory category : cleanup::allCleanupCategories) {
        CategoryRow row;
        row.row = new QWidget;
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        row.box = platform::linux_impl::PlainText::checkBox(categoryTitle(category));
        row.bytes = label(UiTheme::TextStyle::body, UiTheme::Weight::regular, true);
        line->addWidget(row.box);
        line->addStretch(1);
        line->addWidget(row.bytes);
        // The tick goes to the view model; the box then shows what the view model made of it.
        connect(row.box, &QCheckBox::toggled, this, [this, category](bool checked) {
            viewModel_->setCleanupCategory(category, checked);
            // Called even if the view model reports no change. A tick it didn't accept would
            // otherwise stay in the box, which has already toggled itself.
            sync();
        });
        row.row->hide();
        checklistRows_->addWidget(row.row);
        // The map stores plain pointers; the widgets themselves belong to the checklist through
        // their parents.
        categoryRows_.emplace(category, row);
    }
    checklistLayout->addWidget(rows);
    checklistNote_ = label(UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
    checklistNote_->setText(kChecklistNote);
    checklistLayout->addWidget(checklistNote_, 0, Qt::AlignHCenter);
    outcome->addWidget(checklist_);

    skippedLabel_ = label(UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
    skippedLabel_->setObjectName("optimizerSkipped");
    skippedLabel_->setAlignment(Qt::AlignHCenter);
    skippedLabel_->setWordWrap(true);
    outcome->addWidget(skippedLabel_);
    skippedList_ = new QWidget;
    skippedList_->setObjectName("optimizerSkippedTasks");
    // syncSkippedTasks() fetches this layout again with a static_cast to QVBoxLayout, so its type
    // must stay the same.
    auto* skippedRows = new QVBoxLayout(skippedList_);
    skippedRows->setContentsMargins(0, 0, 0, 0);
    skippedRows->setSpacing(6);
    outcome->addWidget(skippedList_);
    stack->addWidget(outcomeBlock_);

    stack->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = button("Cancel");
    closeButton_ = button("Close");
    cleanUpButton_ = button("Clean Up");
    // Left to right order on screen; visibleButtons() goes through the same order.
    for (QPushButton* made : {cancelButton_, closeButton_, cleanUpButton_}) buttons->addWidget(made);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { viewModel_->cancelCleanup(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { viewModel_->close(); });
    connect(cleanUpButton_, &QPushButton::clicked, this, [this] { viewModel_->confirmCleanup(); });
    stack->addLayout(buttons);
}

// Works from the current state alone, so it can run at any time and more than once. Just the block
// on show is updated; the hidden one keeps its old contents until it is needed again.
void OptimizerProgressView::sync() {
    const auto& vm = *viewModel_;
    const bool busy = vm.isBusy();
    const OptimizerPhase phase = vm.phase.get();
    const bool optimizing = vm.operation.get() == OptimizerOperationKind::optimizeSystem;
    title_->setText(optimizing ? "Optimize System" : "Clean Up");

    busyBlock_->setVisible(busy);
    outcomeBlock_->setVisible(!busy);
    if (busy) {
        // A progress of 0.456 puts the bar at 456 of 1000, while the line below it reads "46%".
        progressBar_->setValue(static_cast<int>(std::lround(std::clamp(vm.progress.get(), 0.0, 1.0) * 1000)));
        statusLabel_->setText(progressLine(vm.status.get(), vm.progress.get()));
    } else {
        // Every phase but failed gets the success symbol once the view model is no longer busy.
        showSymbol(phase == OptimizerPhase::failed);
        const auto& result = vm.resultText.get();
        resultLabel_->setVisible(result.has_value());
        resultLabel_->setText(QString::fromStdString(result.value_or("")));
        const bool ready = phase == OptimizerPhase::readyToClean;
        // One label plays two roles, so its style is set each time: larger and semibold while the
        // checklist awaits a decision, body text for any other outcome.
        UiTheme::apply(resultLabel_, ready ? UiTheme::TextStyle::title3 : UiTheme::TextStyle::body,
                       ready ? UiTheme::Weight::semibold : UiTheme::Weight::regular);
        checklist_->setVisible(ready);
        if (ready) syncChecklist();
        const auto& skipped = vm.skippedText.get();
        skippedLabel_->setVisible(skipped.has_value());
        skippedLabel_->setText(QString::fromStdString(skipped.value_or("")));
        syncSkippedTasks();
    }

    // The buttons of the state: none while Optimize System runs.
    const bool ready = !busy && phase == OptimizerPhase::readyToClean;
    // A running clean-up shows Cancel alone, a running optimisation no button. Once idle there is
    // Close, joined by Clean Up when the phase is readyToClean.
    cancelButton_->setVisible(busy && !optimizing);
    closeButton_->setVisible(!busy);
    cleanUpButton_->setVisible(ready);
    // With no category ticked the button stays in view but can't be pressed.
    cleanUpButton_->setEnabled(!vm.selectedCleanupCategories.get().empty());
    // At most one button is the default: Clean Up when ready, Close in the other idle states, none
    // while busy.
    cleanUpButton_->setDefault(ready);
    closeButton_->setDefault(!busy && !ready);
}

void OptimizerProgressView::syncChecklist() {
    const auto& summaries = viewModel_->cleanupCategorySummaries.get();
    const auto& selected = viewModel_->selectedCleanupCategories.get();
    std::set<CleanupCategory> listed;
    // Gathered first, so that rows whose category has dropped out can be hidden before the rest
    // are put in order.
    for (const auto& summary : summaries) listed.insert(summary.category);
    // A row stays put while listed, so the box under the pointer keeps its focus.
    for (auto& [category, row] : categoryRows_)
        if (!listed.contains(category)) row.row->hide();
    // In the order of the list, one row per category.
    std::set<CleanupCategory> placed;
    int position = 0;
    for (const auto& summary : summaries) {
        // If a category comes twice, its first summary wins. The repeat is skipped before position
        // is raised, so it leaves no gap.
        if (!placed.insert(summary.category).second) continue;
        CategoryRow& row = categoryRows_.at(summary.category);
        // Rows before position are already in place, so this one can only be further back and
        // taking it out doesn't shift the target. With rows A, B, C and summaries C, A, C moves to
        // 0, giving C, A, B; A is then at 1 and isn't touched.
        if (checklistRows_->indexOf(row.row) != position) {
            checklistRows_->removeWidget(row.row);
            checklistRows_->insertWidget(position, row.row);
        }
        ++position;
        row.bytes->setText(QString::fromStdString(formatter_->string(summary.bytes)));
        // setChecked() would otherwise emit toggled, whose handler writes to the view model and
        // calls sync() again from within this loop.
        const QSignalBlocker blocker(row.box);
        row.box->setChecked(selected.contains(summary.category));
        row.row->show();
    }
}

void OptimizerProgressView::syncSkippedTasks() {
    const auto& tasks = viewModel_->skippedTaskDetails.get();
    skippedList_->setVisible(!tasks.empty());
    // Both lists start out empty, which matches a layout without rows. Visibility is set before
    // this return, so it is right even when nothing is redrawn.
    if (tasks == drawnSkippedTasks_) return;
    drawnSkippedTasks_ = tasks;
    auto* rows = static_cast<QVBoxLayout*>(skippedList_->layout());
    // takeAt() hands over the layout item without freeing it or its widget, so both are deleted
    // here. Deleting the row takes its bullet and text along.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& task : tasks) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* bullet = label(UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
        bullet->setText("•");
        auto* text = label(UiTheme::TextStyle::caption, UiTheme::Weight::regular, true);
        text->setText(QString::fromStdString(task.title + ": " + task.reason));
        text->setWordWrap(true);
        // Aligned to the top, so the bullet stays beside the first line when the reason wraps.
        line->addWidget(bullet, 0, Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        rows->addWidget(row);
    }
}

void OptimizerProgressView::showSymbol(bool failed) {
    // The colour and pixel ratio are read at each idle sync, so a new palette or another screen
    // shows up at the next one.
    const QColor tint =
        UiTheme::color(failed ? UiTheme::SemanticColor::warning : UiTheme::SemanticColor::success, palette());
    symbol_->setPixmap(symbol(failed, tint, devicePixelRatioF()));
    // Records which symbol is drawn, as the pixmap itself can't be asked.
    symbol_->setProperty("failed", failed);
}

QCheckBox* OptimizerProgressView::checkBox(CleanupCategory category) const {
    const CategoryRow& row = categoryRows_.at(category);
    // isHidden() tells of a widget's own state, not its parents', so the row and the checklist are
    // both asked. A category without a row makes at() throw.
    return row.row->isHidden() || checklist_->isHidden() ? nullptr : row.box;
}

std::vector<QPushButton*> OptimizerProgressView::visibleButtons() const {
    std::vector<QPushButton*> shown;
    for (QPushButton* made : {cancelButton_, closeButton_, cleanUpButton_})
        if (!made->isHidden()) shown.push_back(made);
    return shown;
}

}  // namespace velmo
