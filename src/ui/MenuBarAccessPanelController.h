#pragma once

#include <QRect>
#include <functional>
#include <memory>

#include "platform/Application.h"
#include "platform/MenuExtrasHost.h"
#include "platform/Screens.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

class QWidget;

namespace velmo {

class MenuBarAccessPanelView;

// Owns the Menu Bar Access panel: a tool window above other windows, 480 × 520 (at least 420 × 360),
// made at the first show and kept. It is placed in the top-right corner of the usable area of the screen
// under the pointer, 18 from the right and 10 below the top. Closing it dismisses the view model. Sets
// the view model's three panel actions; they do nothing once the controller is gone.
class MenuBarAccessPanelController {
public:
    // A rectangle of the program's plane (see Screens) in the desktop's coordinates; without one the
    // primary screen's top edge is taken as the desktop's y = 0.
    using ToDesktop = std::function<QRect(const platform::Rect&)>;
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 520;

    MenuBarAccessPanelController(std::shared_ptr<MenuBarAccessViewModel> viewModel,
                                 std::shared_ptr<platform::Application> application,
                                 std::shared_ptr<platform::Screens> screens,
                                 std::shared_ptr<platform::MenuExtrasHost> extrasHost,
                                 ToDesktop toDesktop = {});
    ~MenuBarAccessPanelController();
    MenuBarAccessPanelController(const MenuBarAccessPanelController&) = delete;
    MenuBarAccessPanelController& operator=(const MenuBarAccessPanelController&) = delete;

    // Makes the panel once, makes the application regular, places and raises it and activates the
    // application.
    void show();

    QWidget* panel() const { return panel_.get(); }
    MenuBarAccessPanelView* view() const { return view_; }

private:
    void makePanel();
    void position();

    std::shared_ptr<MenuBarAccessViewModel> viewModel_;
    std::shared_ptr<platform::Application> application_;
    std::shared_ptr<platform::Screens> screens_;
    std::shared_ptr<platform::MenuExtrasHost> extrasHost_;
    ToDesktop toDesktop_;
    std::unique_ptr<QWidget> panel_;
    MenuBarAccessPanelView* view_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo
