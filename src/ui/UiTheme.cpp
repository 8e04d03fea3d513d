/*
 * Derives fonts from the application font and colours from a palette, and switches the whole
 * application between a light and a dark palette. A widget given a semantic colour through
 * applyForeground carries it as a dynamic property. applyScheme first replaces the application
 * palette and then walks all widgets, using that property to compute their colours again.
 * followDesktopScheme ties this to the desktop's preference, and label combines the font and
 * colour steps for new text.
 */
#include "ui/UiTheme.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/linux/DesktopColorScheme.h"
#include "platform/linux/PlainText.h"

namespace velmo {

namespace {

QFont scaled(double factor) {
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead.
    // Adding 0.5 before the cast rounds to the nearest pixel: 15 px at 10/13 is 11.54 and becomes
    // 12. The lower bound of 1 keeps the size valid for Qt.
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
            // The factors are ratios to a body size of 13: with a 13-point application font title2
            // is 17 points, with a 10-point one about 13.1.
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
    // Set for every style, so the application font's own weight does not carry over, not even for
    // body.
    result.setWeight(qtWeight(weight));
    return result;
}

QColor UiTheme::color(SemanticColor color, const QPalette& palette) {
    switch (color) {
        case SemanticColor::label:
            return palette.color(QPalette::WindowText);
        case SemanticColor::secondaryLabel: {
            QColor c = palette.color(QPalette::WindowText);
            // Dimming by alpha rather than by a fixed grey works on light and dark backgrounds
            // alike, since the text colour itself comes from the palette.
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
            // This colour and the two below ignore the palette, so they are the same in both
            // schemes.
            return QColor(0xd7, 0x26, 0x1e);
        case SemanticColor::success:
            return QColor(0x2e, 0xa0, 0x43);
        case SemanticColor::warning:
            return QColor(0xf0, 0x8c, 0x00);
    }
    return palette.color(QPalette::WindowText);
}

QPalette UiTheme::darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1f, 0x1f, 0x22), text(0xe8, 0xe8, 0xea),
        button(0x3a, 0x3a, 0x3e), highlight(0x3d, 0x6f, 0xe0), dimmed(0x80, 0x80, 0x86);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2f, 0x2f, 0x33));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x5a));
    p.setColor(QPalette::Midlight, QColor(0x46, 0x46, 0x4b));
    p.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6f, 0xa0, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimmed);
    // Must follow the calls above: setColor without a group writes all groups, Disabled included,
    // and would overwrite these dimmed colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmed);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x55));
    return p;
}

void UiTheme::applyScheme(bool dark) {
    // The light palette is whatever the application had before the first change.
    static const QPalette light = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : light);
    // Comes after setPalette because applyForeground computes from the application's palette.
    // These widgets need the visit since they have text colours set on themselves, which a new
    // application palette does not replace.
    for (QWidget* widget : QApplication::allWidgets()) {
        const QVariant semantic = widget->property("velmoForeground");
        // The property holds the enum's number, so renumbering SemanticColor is harmless within a
        // run: it is written and read by the same program.
        if (semantic.isValid()) applyForeground(widget, static_cast<SemanticColor>(semantic.toInt()));
    }
}

std::unique_ptr<platform::linux_impl::DesktopColorScheme> UiTheme::followDesktopScheme(
    QDBusConnection bus, const std::function<void(std::function<void()>)>& later) {
    using Scheme = platform::linux_impl::DesktopColorScheme::Scheme;
    auto scheme = std::make_unique<platform::linux_impl::DesktopColorScheme>(
        std::move(bus), [](Scheme now) { applyScheme(now == Scheme::dark); }, later);
    // Applies the present scheme at once, so the palette is right when this returns; the callback
    // serves what the object reports later.
    applyScheme(scheme->current() == Scheme::dark);
    return scheme;
}

void UiTheme::apply(QWidget* widget, TextStyle style, Weight weight) { widget->setFont(font(style, weight)); }

QLabel* UiTheme::label(const QString& text, TextStyle style, Weight weight, std::optional<SemanticColor> color) {
    auto* made = platform::linux_impl::PlainText::label(text);
    apply(made, style, weight);
    // Without a colour the label gets no property and no palette of its own, and so simply follows
    // the application's palette.
    if (color) applyForeground(made, *color);
    return made;
}

void UiTheme::applyForeground(QWidget* widget, SemanticColor color) {
    // Remembered, so that a change of scheme gives the widget its colour again.
    widget->setProperty("velmoForeground", static_cast<int>(color));
    QPalette palette = widget->palette();
    // Derived from the application's text colour, not from the widget's own, which may be ours already.
    const QColor c = UiTheme::color(color, QApplication::palette());
    // Different widgets draw their text with different roles, so all three get the colour: labels
    // use WindowText, input fields Text and buttons ButtonText.
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
}

}  // namespace velmo
