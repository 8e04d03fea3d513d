#pragma once

#include <QPoint>
#include <memory>
#include <optional>

#include "finder_extension/ContextMenu.h"

class QMenu;

namespace velmo {

// The extension's menu as a Qt pop-up: its titles and separators in order, each entry carrying its
// action's raw value as data.
std::unique_ptr<QMenu> makeFinderExtensionPopup(const ContextMenu& menu);

// Pops the menu up at the position and waits for the user: the chosen action, or nothing when the
// menu was dismissed. An empty menu shows nothing.
std::optional<ContextAction> chooseFromFinderExtensionPopup(const ContextMenu& menu, QPoint position);

}  // namespace velmo
