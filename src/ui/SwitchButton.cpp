/*
 * Draws an on/off switch by hand on top of QAbstractButton, which holds the checked state.
 * position_ is the drawn side of that state: paintEvent takes both the knob's place and the
 * track's colour from it, so code that changes the state must also see to position_. A change that
 * emits toggled is passed on as switched, while setCheckedSilently blocks the signal and does the
 * drawing side itself.
 */
#include "ui/SwitchButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVariantAnimation>

namespace velmo {

namespace {

QSize trackSize(SwitchButton::Size size) {
    return size == SwitchButton::Size::regular ? QSize(38, 22) : QSize(30, 17);
}

}  // namespace

SwitchButton::SwitchButton(const QString& accessibleName, Size size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(120);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
    // Whatever changed the state, the knob ends where the state says. Only a silent change blocks
    // the signal, so every other change is the user's.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (slide_->state() != QAbstractAnimation::Running) {
            position_ = on ? 1 : 0;
            update();
        }
        Q_EMIT switched(on);
    });
}

void SwitchButton::setCheckedSilently(bool checked) {
    // A knob already sliding to this state finishes its slide.
    if (checked == isChecked() && slide_->state() == QAbstractAnimation::Running) return;
    const QSignalBlocker blocker(this);
    // Stopped first, since a slide still running would go on overwriting position_ with its own
    // values.
    slide_->stop();
    setChecked(checked);
    // Set by hand because the blocked toggled signal keeps the constructor's handler from doing
    // it.
    position_ = checked ? 1 : 0;
    update();
}

// The extra 4 pixels leave 2 on each side of the track, where the focus ring is drawn: a regular
// switch asks for 42 by 26.
QSize SwitchButton::sizeHint() const { return trackSize(size_) + QSize(4, 4); }

bool SwitchButton::hitButton(const QPoint& position) const { return rect().contains(position); }

void SwitchButton::nextCheckState() {
    QAbstractButton::nextCheckState();
    slide_->stop();
    slide_->setStartValue(position_);
    slide_->setEndValue(isChecked() ? 1.0 : 0.0);
    slide_->start();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize track = trackSize(size_);
    const QRectF trackRect(QPointF((width() - track.width()) / 2.0, (height() - track.height()) / 2.0),
                           track);
    const double radius = trackRect.height() / 2;

    const QPalette& pal = palette();
    QColor off = pal.color(QPalette::Mid);
    QColor on = pal.color(QPalette::Highlight);
    QColor fill;
    // Each channel is mixed in proportion to position_: 0 gives the off colour, 1 the on colour,
    // 0.5 the colour halfway between.
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * position_,
                 off.greenF() + (on.greenF() - off.greenF()) * position_,
                 off.blueF() + (on.blueF() - off.blueF()) * position_);
    if (!isEnabled()) fill.setAlphaF(0.45);
    QPainterPath path;
    path.addRoundedRect(trackRect, radius, radius);
    painter.fillPath(path, fill);

    const double inset = 2;
    const double knob = trackRect.height() - 2 * inset;
    // For the regular track of 38 by 22 the knob is 22 - 4 = 18 wide and travels 38 - 4 - 18 = 16,
    // so its left edge runs from 2 to 18 and the inset is the same at both ends.
    const double travel = trackRect.width() - 2 * inset - knob;
    const QRectF knobRect(trackRect.left() + inset + travel * position_, trackRect.top() + inset, knob, knob);
    QColor knobColor = pal.color(QPalette::Base);
    // A dark palette has a dark Base, which would make the knob hard to see on the track, so white
    // takes its place.
    if (knobColor.lightnessF() < 0.5) knobColor = QColor(Qt::white);
    if (!isEnabled()) knobColor.setAlphaF(0.8);
    painter.setPen(QPen(pal.color(QPalette::Shadow).lighter(250), 0.5));
    painter.setBrush(knobColor);
    painter.drawEllipse(knobRect);

    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The radius grows by the same 1.5 as the rectangle, which keeps the ring parallel to the
        // track's round ends.
        painter.drawRoundedRect(trackRect.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}

}  // namespace velmo
