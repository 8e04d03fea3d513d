#pragma once

#include <memory>

#include "platform/Application.h"
#include "support/ReferenceDate.h"
#include "utilities/clipboard_history/ClipboardHistoryControls.h"

#include <functional>

class QWidget;

namespace velmo {

class ClipboardHistoryPanelView;

// Owns the clipboard history panel: a tool window above other windows on the current desktop, made on
// the first show and kept (closing only hides it). Holds the view model weakly.
class ClipboardHistoryPanelController {
public:
    ClipboardHistoryPanelController(std::weak_ptr<ClipboardHistoryControls> utilities,
                                    std::shared_ptr<platform::Application> application,
                                    std::function<support::ReferenceDate()> now);
    ~ClipboardHistoryPanelController();
    ClipboardHistoryPanelController(const ClipboardHistoryPanelController&) = delete;
    ClipboardHistoryPanelController& operator=(const ClipboardHistoryPanelController&) = delete;

    // Prunes expired entries, tries again to store a history that waits in memory (the keyring may ask
    // again), makes the panel when there is none, makes the application regular, centres the panel on
    // its screen, raises and activates it. Nothing once the view model is gone.
    void show();

    // The panel window, once made.
    QWidget* panel() const { return panel_.get(); }
    ClipboardHistoryPanelView* view() const { return view_; }

private:
    void makePanel(const std::shared_ptr<ClipboardHistoryControls>& utilities);

    std::weak_ptr<ClipboardHistoryControls> utilities_;
    std::shared_ptr<platform::Application> application_;
    std::function<support::ReferenceDate()> now_;
    std::unique_ptr<QWidget> panel_;
    ClipboardHistoryPanelView* view_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo
