#pragma once

#include <array>
#include <string_view>

namespace velmo {

// The main window's pages, in sidebar order.
enum class SidebarDestination { tweaks, shortcuts, optimizer, settings, donate };

inline constexpr std::array<SidebarDestination, 5> allSidebarDestinations = {
    SidebarDestination::tweaks, SidebarDestination::shortcuts, SidebarDestination::optimizer,
    SidebarDestination::settings, SidebarDestination::donate};

// The page's title, which is also its identifier.
std::string_view rawValue(SidebarDestination destination);

// Posted on the in-process notification centre, with the SidebarDestination to show as its object,
// right after the main window was brought forward.
inline constexpr std::string_view kVelmoNavigateNotification = "com.quintel.Velmo.navigate";
// Posted there, without an object, right after the main window was brought forward: show the Tweaks
// page at the switches of the file-manager menu.
inline constexpr std::string_view kVelmoShowFinderMenuSettingsNotification =
    "com.quintel.Velmo.showFinderMenuSettings";

}  // namespace velmo
