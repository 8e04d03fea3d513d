#pragma once

#include <QWidget>

class QTimer;

namespace velmo {

// A small indeterminate circular progress indicator: an arc that turns while the indicator is shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int smallSize = 16;

    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {smallSize, smallSize}; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int angle_ = 0;
};

}  // namespace velmo
