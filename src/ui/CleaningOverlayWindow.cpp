/*
 * Builds a frameless notice window with three centred lines of text and paints its background by
 * hand. The style chosen at construction decides the flags, font sizes and colours, and
 * paintEvent() reads it again to pick the matching fill.
 */
#include "ui/CleaningOverlayWindow.h"

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace velmo {

using platform::OverlayStyle;

namespace {

// The size is in pixels, not points, so it doesn't follow the font DPI. The name becomes the
// object name by which the label can be found.
QLabel* makeLabel(QWidget* parent, const char* name, const std::string& text, int size, QFont::Weight weight,
                  QColor colour) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace

CleaningOverlayWindow::CleaningOverlayWindow(QScreen* screen, const QRect& frame,
                                             const platform::OverlayContent& content)
    : QWidget(nullptr), style_(content.style) {
    const bool compact = style_ == OverlayStyle::compact;
    // Above every other window, outside the window manager's focus and stacking, off the taskbar.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                            Qt::NoDropShadowWindowHint;
    // Only the compact panel passes the mouse on; the full one receives clicks itself, so they
    // don't reach the windows beneath it.
    if (compact) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing this window doesn't count towards quitting the application when its last window
    // closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    // Needed for the 0.96 alpha in paintEvent(): without a translucent window the desktop couldn't
    // show through.
    if (compact) setAttribute(Qt::WA_TranslucentBackground);
    setScreen(screen);
    setGeometry(frame);

    // The full style paints black whatever the theme, so its text is fixed to white; the compact
    // one takes text and background from the same palette.
    const QColor text = compact ? palette().color(QPalette::WindowText) : QColor(Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(compact ? 4 : 10);
    layout->setContentsMargins(8, 8, 8, 8);
    // This stretch and the one after the labels share the spare height, which keeps the text
    // vertically centred.
    layout->addStretch();
    layout->addWidget(makeLabel(this, "title", content.title, compact ? 15 : 26, QFont::DemiBold, text));
    layout->addWidget(makeLabel(this, "instruction", content.instruction, compact ? 12 : 16, QFont::Normal,
                                withAlpha(text, 0.55)));
    layout->addWidget(makeLabel(this, "detail", content.detail, 12, QFont::Normal, withAlpha(text, 0.4)));
    layout->addStretch();
}

void CleaningOverlayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (style_ == OverlayStyle::compact)
        painter.fillRect(rect(), withAlpha(palette().color(QPalette::Window), 0.96));
    else
        painter.fillRect(rect(), Qt::black);
}

}  // namespace velmo
