#pragma once

#include <QWidget>

#include "platform/OverlayWindows.h"

class QLabel;
class QScreen;

namespace velmo {

// One notice window of Cleaning Mode or Cat Mode: borderless, above everything, never taking the
// focus or activating the application. Full covers its screen in black; compact is a small panel
// that lets the mouse through. Its three lines are named "title", "instruction" and "detail".
class CleaningOverlayWindow : public QWidget {
    Q_OBJECT
public:
    // The frame is in Qt's desktop coordinates.
    CleaningOverlayWindow(QScreen* screen, const QRect& frame, const platform::OverlayContent& content);

    platform::OverlayStyle style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::OverlayStyle style_;
};

}  // namespace velmo
