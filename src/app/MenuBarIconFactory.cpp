#include "app/MenuBarIconFactory.h"

namespace velmo {

platform::StatusIcon MenuBarIconFactory::image(bool active) {
    using platform::IconShape;
    platform::StatusIcon icon;
    icon.width = 18;
    icon.height = 18;
    icon.isTemplate = true;

    IconShape bar;
    bar.kind = IconShape::Kind::roundedRectangle;
    bar.x = 2.3, bar.y = 2.2, bar.width = 2.6, bar.height = 9.1, bar.cornerRadius = 1.3;
    icon.shapes.push_back(bar);

    IconShape knob;
    knob.kind = IconShape::Kind::ellipse;
    knob.x = 2.2, knob.y = 13.1, knob.width = 2.8, knob.height = 2.8;
    icon.shapes.push_back(knob);

    IconShape letter;
    letter.kind = IconShape::Kind::strokedPath;
    letter.lineWidth = 2.0;
    letter.polylines = {{{6.8, 2.5}, {11.0, 15.2}, {15.6, 2.5}}, {{8.5, 7.3}, {13.9, 7.3}}};
    icon.shapes.push_back(letter);

    if (active) {
        IconShape dot;
        dot.kind = IconShape::Kind::ellipse;
        dot.x = 14.3, dot.y = 13.4, dot.width = 3.2, dot.height = 3.2;
        icon.shapes.push_back(dot);
    }
    return icon;
}

}  // namespace velmo
