#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QFont>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace velmo::platform::linux_impl {
class DesktopColorScheme;
}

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
    // A plain-text label in the style, weight and (when given) colour.
    static QLabel* label(const QString& text, TextStyle style, Weight weight,
                         std::optional<SemanticColor> color = std::nullopt);

    // The palette of the dark scheme; the light one is the style's own.
    static QPalette darkPalette();
    // Puts the scheme's palette on the application and gives every widget with a semantic text colour
    // that colour anew in it.
    static void applyScheme(bool dark);
    // Follows the desktop's light or dark preference (the portal on the bus, else GTK's) from now on,
    // for as long as the returned object lives.
    static std::unique_ptr<platform::linux_impl::DesktopColorScheme> followDesktopScheme(
        QDBusConnection bus, const std::function<void(std::function<void()>)>& later = {});
};

}  // namespace velmo
