/*
 * Gives each sidebar page its fixed title; the views point at string literals, so they stay valid
 * for the whole run.
 */
#include "app/SidebarDestination.h"

namespace velmo {

std::string_view rawValue(SidebarDestination destination) {
    switch (destination) {
        case SidebarDestination::tweaks:
            return "Tweaks";
        case SidebarDestination::shortcuts:
            return "Shortcuts";
        case SidebarDestination::optimizer:
            return "Optimizer";
        case SidebarDestination::settings:
            return "Settings";
        case SidebarDestination::donate:
            return "Donate";
    }
    // Reached only by a value that matches no enumerator, which yields an empty view.
    return {};
}

}  // namespace velmo
