/*
 * Draws a faint ring with a stronger arc on it; a repeating timer advances the arc's angle and
 * asks for a repaint, and the show and hide events start and stop that timer.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

namespace velmo {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(smallSize, smallSize);
    setAccessibleName("Progress");
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms each make one turn in 0.6 s; the modulo keeps the
        // angle below 360.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

bool BusyIndicator::isSpinning() const { return timer_->isActive(); }

// It turns only while someone can see it.
void BusyIndicator::showEvent(QShowEvent*) { timer_->start(); }
void BusyIndicator::hideEvent(QHideEvent*) { timer_->stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(circle);
    QColor arc = palette().color(QPalette::WindowText);
    arc.setAlphaF(0.65);
    painter.setPen(QPen(arc, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the 100-degree arc clockwise.
    painter.drawArc(circle, -angle_ * 16, 100 * 16);
}

}  // namespace velmo
