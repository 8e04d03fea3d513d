#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/MenuExtrasHost.h"

namespace velmo::platform {

// A point of a status icon's drawing, in the drawing's own coordinates: origin at the bottom left,
// y upwards.
struct IconPoint {
    double x = 0;
    double y = 0;
    bool operator==(const IconPoint&) const = default;
};

// One shape of a status icon. Filled shapes take the icon's colour; a stroked path is drawn with
// round caps and joins.
struct IconShape {
    enum class Kind { roundedRectangle, ellipse, strokedPath, filledPolygon };
    Kind kind = Kind::roundedRectangle;
    // The bounding box of a rectangle or an ellipse: x and y of its lower left corner.
    double x = 0, y = 0, width = 0, height = 0;
    double cornerRadius = 0;
    // A stroked path: each inner list is one open polyline. A filled polygon: each is one closed outline.
    std::vector<std::vector<IconPoint>> polylines;
    double lineWidth = 0;
    bool operator==(const IconShape&) const = default;
};

// A status icon as vectors, in one colour that the status area chooses (a template image).
struct StatusIcon {
    double width = 0;
    double height = 0;
    std::vector<IconShape> shapes;
    bool isTemplate = true;
    bool operator==(const StatusIcon&) const = default;
};

// What an entry hands back when it is chosen, besides its action: nothing, a number or a text.
using RepresentedObject = std::variant<std::monostate, std::int64_t, std::string>;

// One line of a status item's menu: an entry or a separator. An entry with a submenu has no action.
struct StatusMenuEntry {
    bool isSeparator = false;
    std::string title;
    // The symbol's name, shown as the matching theme icon where the desktop has one.
    std::string symbol;
    // A picture in place of the symbol (another program's icon), drawn at 16 × 16.
    std::optional<MenuExtraIcon> image;
    // The handler's name for what choosing it does; empty for none.
    std::string action;
    RepresentedObject representedObject;
    int tag = 0;
    bool enabled = true;
    bool checked = false;
    // Pressed with the platform's command modifier ("," and "q").
    std::string keyEquivalent;
    std::optional<std::vector<StatusMenuEntry>> submenu;

    static StatusMenuEntry separator() {
        StatusMenuEntry entry;
        entry.isSeparator = true;
        return entry;
    }
    bool operator==(const StatusMenuEntry&) const = default;
};

using StatusMenu = std::vector<StatusMenuEntry>;

// One item in the desktop's status area (the tray), with its icon, tooltip and menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // False when the status area has no place for it (no tray on this desktop, or it went away):
    // the item then shows nothing and gets no icon. The item follows the desktop's tray by itself and
    // says when this changes.
    virtual bool hasButton() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setImage(const StatusIcon& icon) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setAccessibilityDescription(const std::string& text) = 0;
    // Replaces the whole menu. May be called from the menu-will-open handler.
    virtual void setMenu(const StatusMenu& menu) = 0;
};

// The desktop's status area. Main thread only.
class StatusItems {
public:
    struct Handlers {
        // Right before the menu shows; the menu may be replaced from here.
        std::function<void()> menuWillOpen;
        // The user chose an enabled entry that has an action.
        std::function<void(const StatusMenuEntry&)> entryChosen;
        // The item got or lost its place in the status area (a tray host came or went); hasButton()
        // already tells the new state.
        std::function<void()> buttonChanged;
    };

    virtual ~StatusItems() = default;
    virtual std::shared_ptr<StatusItem> addItem(Handlers handlers) = 0;
    // Takes the item out of the status area; it shows nothing afterwards.
    virtual void removeItem(const std::shared_ptr<StatusItem>& item) = 0;
};

}  // namespace velmo::platform
