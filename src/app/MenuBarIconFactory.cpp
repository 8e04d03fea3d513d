#include "app/MenuBarIconFactory.h"

namespace velmo {

// The application icon's "V" and dot (resources/icons/com.quintel.Velmo.svg) without their tile: the
// two together fill the picture, in the icon's proportions.
platform::StatusIcon MenuBarIconFactory::image(bool active) {
    using platform::IconShape;
    platform::StatusIcon icon;
    icon.width = 18;
    icon.height = 18;
    icon.isTemplate = true;

    IconShape mark;
    mark.kind = IconShape::Kind::filledPolygon;
    mark.polylines = {
        {{1.4, 16.6}, {6.58, 16.6}, {8.39, 7.59}, {10.19, 16.6}, {15.37, 16.6}, {10.87, 3.08}, {5.91, 3.08}}};
    icon.shapes.push_back(mark);

    if (active) {
        IconShape dot;
        dot.kind = IconShape::Kind::ellipse;
        dot.x = 13.34, dot.y = 1.05, dot.width = 4.06, dot.height = 4.06;
        icon.shapes.push_back(dot);
    }
    return icon;
}

}  // namespace velmo
