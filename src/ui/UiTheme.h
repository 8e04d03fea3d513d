#pragma once

#include <QColor>
#include <QFont>

class QPalette;
class QWidget;

namespace velmo {

// The named text styles and the semantic colours of every view. Sizes follow the application font
// (body), so that the desktop's font setting scales the whole window; colours come from the palette,
// so that a dark theme stays readable.
class UiTheme {
public:
    enum class TextStyle { body, title2, title3, headline, callout, caption, caption2 };
    enum class Weight { regular, medium, semibold };
    enum class SemanticColor {
        label,
        secondaryLabel,
        tertiaryLabel,
        controlBackground,
        separator,
        destructive,
        success,  // the green of a finished task
        warning,  // the orange of a failed one
    };

    // The style's font, with the style's own weight unless another one is given.
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, Weight weight);
    static QColor color(SemanticColor color, const QPalette& palette);

    // Sets the widget's font and, for text colours, its foreground.
    static void apply(QWidget* widget, TextStyle style, Weight weight);
    static void applyForeground(QWidget* widget, SemanticColor color);
};

}  // namespace velmo
