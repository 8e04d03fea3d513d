#include "ui/UiTheme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <algorithm>

namespace velmo {

namespace {

QFont scaled(double factor) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor + 0.5)));
    return font;
}

QFont::Weight qtWeight(UiTheme::Weight weight) {
    switch (weight) {
        case UiTheme::Weight::medium:
            return QFont::Medium;
        case UiTheme::Weight::semibold:
            return QFont::DemiBold;
        case UiTheme::Weight::regular:
            break;
    }
    return QFont::Normal;
}

}  // namespace

QFont UiTheme::font(TextStyle style) {
    return font(style, style == TextStyle::headline ? Weight::semibold : Weight::regular);
}

QFont UiTheme::font(TextStyle style, Weight weight) {
    QFont result;
    switch (style) {
        case TextStyle::body:
        case TextStyle::headline:
            result = QApplication::font();
            break;
        case TextStyle::title2:
            result = scaled(17.0 / 13.0);
            break;
        case TextStyle::title3:
            result = scaled(15.0 / 13.0);
            break;
        case TextStyle::callout:
            result = scaled(12.0 / 13.0);
            break;
        case TextStyle::caption:
        case TextStyle::caption2:
            result = scaled(10.0 / 13.0);
            break;
    }
    result.setWeight(qtWeight(weight));
    return result;
}

QColor UiTheme::color(SemanticColor color, const QPalette& palette) {
    switch (color) {
        case SemanticColor::label:
            return palette.color(QPalette::WindowText);
        case SemanticColor::secondaryLabel: {
            QColor c = palette.color(QPalette::WindowText);
            c.setAlphaF(0.65f);
            return c;
        }
        case SemanticColor::tertiaryLabel: {
            QColor c = palette.color(QPalette::WindowText);
            c.setAlphaF(0.45f);
            return c;
        }
        case SemanticColor::controlBackground:
            return palette.color(QPalette::Base);
        case SemanticColor::separator:
            return palette.color(QPalette::Mid);
        case SemanticColor::destructive:
            return QColor(0xd7, 0x26, 0x1e);
        case SemanticColor::success:
            return QColor(0x2e, 0xa0, 0x43);
        case SemanticColor::warning:
            return QColor(0xf0, 0x8c, 0x00);
    }
    return palette.color(QPalette::WindowText);
}

void UiTheme::apply(QWidget* widget, TextStyle style, Weight weight) { widget->setFont(font(style, weight)); }

void UiTheme::applyForeground(QWidget* widget, SemanticColor color) {
    QPalette palette = widget->palette();
    const QColor c = UiTheme::color(color, palette);
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
}

}  // namespace velmo
