#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/MainLoop.h"
#include "platform/MenuExtrasHost.h"
#include "utilities/menu_bar_access/MenuBarAccessServicing.h"

namespace velmo {

// Reads the status items of the other applications through the Accessibility interface (the children
// of each application's "AXExtrasMenuBar") and presses one on request, finding it again through a fresh
// scan when the stored item has gone stale. It only reads attributes and performs the element's own
// press: it never moves the pointer nor posts input. Keeps nothing between calls. Scans and presses run
// on worker threads.
//
// A press that got no answer in time reached its application all the same: it is never sent again (a
// program that toggles a window on each press would open and close it), so the press waits longer for
// its answer than a read does, and one still unanswered ends as appUnresponsive.
class MenuBarAccessService : public MenuBarAccessServicing {
public:
    static constexpr double kMessagingTimeoutSeconds = 0.35;
    static constexpr double kPressTimeoutSeconds = 3;
    // The extras menu bar is depth 0; elements down to five levels below it are read.
    static constexpr int kDepthLimit = 6;
    // Elements read per application, the extras menu bar included.
    static constexpr int kVisitLimit = 160;

    MenuBarAccessService(std::shared_ptr<platform::Accessibility> accessibility,
                         std::shared_ptr<platform::MenuExtrasHost> extrasHost,
                         std::shared_ptr<platform::MainLoop> mainLoop);
    // A scan still running ends early; its outcome still arrives.
    ~MenuBarAccessService() override;
    MenuBarAccessService(const MenuBarAccessService&) = delete;
    MenuBarAccessService& operator=(const MenuBarAccessService&) = delete;

    bool isTrusted() const override;
    void requestPermission() override;
    void scan(ScanCompletion completion) override;
    void open(const MenuBarAccessItem& item, OpenCompletion completion) override;
    // The host of status items tells.
    void setItemGoneHandler(ItemGoneHandler handler) override;

private:
    struct Engine;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
};

}  // namespace velmo
