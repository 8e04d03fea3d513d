#pragma once

#include <string>
#include <vector>

#include "platform/StatusItems.h"

namespace velmo::platform::sim {

// A status item that records what the program set on it.
class SimStatusItem : public StatusItem {
public:
    explicit SimStatusItem(bool hasButton) : hasButton_(hasButton) {}

    bool hasButton() const override { return hasButton_; }
    void setVisible(bool visible) override { visible_ = visible; }
    void setImage(const StatusIcon& icon) override {
        image_ = icon;
        ++imageUpdates_;
    }
    void setToolTip(const std::string& text) override { toolTip_ = text; }
    void setAccessibilityDescription(const std::string& text) override { accessibilityDescription_ = text; }
    void setMenu(const StatusMenu& menu) override {
        menu_ = menu;
        ++menuUpdates_;
    }

    // The status area gives or takes the item's button (a tray came or went), and says so.
    void setButton(bool hasButton) {
        if (hasButton_ == hasButton) return;
        hasButton_ = hasButton;
        if (handlers.buttonChanged) handlers.buttonChanged();
    }
    bool isVisible() const { return visible_; }
    const std::optional<StatusIcon>& image() const { return image_; }
    int imageUpdates() const { return imageUpdates_; }
    int menuUpdates() const { return menuUpdates_; }
    const std::string& toolTip() const { return toolTip_; }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }
    const StatusMenu& menu() const { return menu_; }

    StatusItems::Handlers handlers;
    bool removed = false;

private:
    bool hasButton_;
    bool visible_ = false;
    std::optional<StatusIcon> image_;
    int imageUpdates_ = 0;
    int menuUpdates_ = 0;
    std::string toolTip_;
    std::string accessibilityDescription_;
    StatusMenu menu_;
};

// The status area of the simulated desktop: it keeps every item added, and a test opens the menu
// and chooses its entries as the user would.
class SimStatusItems : public StatusItems {
public:
    std::shared_ptr<StatusItem> addItem(Handlers handlers) override;
    void removeItem(const std::shared_ptr<StatusItem>& item) override;

    // Test side. Whether new items get a button (a tray exists).
    bool trayAvailable = true;
    // A tray host comes or goes: every item there gets or loses its button.
    void setTrayAvailable(bool available);
    // The items that were added and not removed, oldest first.
    std::vector<std::shared_ptr<SimStatusItem>> items() const;
    std::size_t addedCount() const { return added_.size(); }
    // The one item in the status area; none when there is none.
    std::shared_ptr<SimStatusItem> item() const;
    // Opens the item's menu as the user does: menu-will-open first, then the menu as it shows.
    StatusMenu openMenu() const;
    // Opens the menu and chooses the entry reached through the titles (submenus first). False when
    // no such enabled entry with an action exists.
    bool choose(const std::vector<std::string>& titles) const;

private:
    std::vector<std::shared_ptr<SimStatusItem>> added_;
};

// The entry reached through the titles, or none.
const StatusMenuEntry* findEntry(const StatusMenu& menu, const std::vector<std::string>& titles);
// The titles of the menu's entries, "-" for a separator.
std::vector<std::string> entryTitles(const StatusMenu& menu);

}  // namespace velmo::platform::sim
