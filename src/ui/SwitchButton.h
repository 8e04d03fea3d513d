#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace velmo {

// An on/off switch: a checkable button drawn as a rounded track with a sliding knob. It shows no text;
// its accessible name says what it switches. Whoever acts on the user's change listens to switched():
// clicked() misses the ways that set the state without a click, such as an assistive technology's
// Toggle action.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { regular, small };

    explicit SwitchButton(const QString& accessibleName, Size size = Size::regular,
                          QWidget* parent = nullptr);

    Size controlSize() const { return size_; }
    // Shows a state without a click: no signal, no sliding.
    void setCheckedSilently(bool checked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user turned the switch, by whatever means; never sent for setCheckedSilently().
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;

private:
    Size size_;
    // Knob position, 0 (off) to 1 (on).
    double position_ = 0;
    QVariantAnimation* slide_ = nullptr;
};

}  // namespace velmo
