/*
 * Plays the status area and its user in memory. Items are handed to the program as StatusItem and
 * kept here as SimStatusItem, so what the program sets can be read back. Opening the menu and
 * choosing an entry work on the newest item still present and run the program's own handlers.
 */
#include "platform/sim/SimStatusItems.h"

#include <algorithm>

namespace velmo::platform::sim {

std::shared_ptr<StatusItem> SimStatusItems::addItem(Handlers handlers) {
    auto item = std::make_shared<SimStatusItem>(trayAvailable);
    item->handlers = std::move(handlers);
    added_.push_back(item);
    return item;
}

void SimStatusItems::setTrayAvailable(bool available) {
    trayAvailable = available;
    // The loop runs over the copy from items(), so a buttonChanged handler may add or remove items
    // meanwhile.
    for (const auto& item : items()) item->setButton(available);
}

void SimStatusItems::removeItem(const std::shared_ptr<StatusItem>& item) {
    // Removal only marks the item: items() then skips it, while addedCount() still includes it.
    for (const auto& added : added_)
        if (added == item) added->removed = true;
}

std::vector<std::shared_ptr<SimStatusItem>> SimStatusItems::items() const {
    std::vector<std::shared_ptr<SimStatusItem>> present;
    std::copy_if(added_.begin(), added_.end(), std::back_inserter(present),
                 [](const auto& item) { return !item->removed; });
    return present;
}

std::shared_ptr<SimStatusItem> SimStatusItems::item() const {
    const auto present = items();
    return present.empty() ? nullptr : present.back();
}

StatusMenu SimStatusItems::openMenu() const {
    const auto current = item();
    if (!current) return {};
    // The handler runs before the menu is read, so entries it sets just now are part of the
    // answer.
    if (current->handlers.menuWillOpen) current->handlers.menuWillOpen();
    return current->menu();
}

bool SimStatusItems::choose(const std::vector<std::string>& titles) const {
    const auto current = item();
    if (!current) return false;
    // Held as a local copy because entry points into it; the chosen handler may replace the item's
    // own menu.
    const StatusMenu menu = openMenu();
    const StatusMenuEntry* entry = findEntry(menu, titles);
    if (!entry || !entry->enabled || entry->action.empty() || !current->handlers.entryChosen) return false;
    current->handlers.entryChosen(*entry);
    return true;
}

const StatusMenuEntry* findEntry(const StatusMenu& menu, const std::vector<std::string>& titles) {
    const StatusMenu* level = &menu;
    const StatusMenuEntry* found = nullptr;
    for (const auto& title : titles) {
        if (!level) return nullptr;
        const auto it = std::find_if(level->begin(), level->end(), [&](const StatusMenuEntry& entry) {
            return !entry.isSeparator && entry.title == title;
        });
        if (it == level->end()) return nullptr;
        found = &*it;
        // Without a submenu the level becomes null, so one more title finds nothing. An empty
        // title list also yields null.
        level = found->submenu ? &*found->submenu : nullptr;
    }
    return found;
}

std::vector<std::string> entryTitles(const StatusMenu& menu) {
    std::vector<std::string> titles;
    for (const auto& entry : menu) titles.push_back(entry.isSeparator ? "-" : entry.title);
    return titles;
}

}  // namespace velmo::platform::sim
