/*
 * Shows, places and hides the access panel on orders from its view model. The constructor hooks
 * the model's callbacks, so presenting ends in show() and hiding or dismissing ends in hiding the
 * window. show() builds the window on first use, positions it, makes it visible and positions it
 * again. Control also runs the other way: closing the window calls dismiss on the model.
 */
#include "ui/MenuBarAccessPanelController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "ui/MenuBarAccessPanelView.h"

namespace velmo {

namespace {

// The panel's window: closing it (its close button) dismisses, and only hides.
class PanelWindow : public QWidget {
public:
    explicit PanelWindow(std::function<void()> onClose)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), onClose_(std::move(onClose)) {}

protected:
    // The base class accepts the close first, then the callback runs. No delete-on-close attribute
    // is set, so the object survives and can be shown again.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (onClose_) onClose_();
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

MenuBarAccessPanelController::MenuBarAccessPanelController(
    std::shared_ptr<MenuBarAccessViewModel> viewModel, std::shared_ptr<platform::Application> application,
    std::shared_ptr<platform::Screens> screens, std::shared_ptr<platform::MenuExtrasHost> extrasHost,
    ToDesktop toDesktop)
    : viewModel_(std::move(viewModel)),
      application_(std::move(application)),
      screens_(std::move(screens)),
      extrasHost_(std::move(extrasHost)),
      toDesktop_(std::move(toDesktop)) {
    // The view model is shared and may outlive the controller while still holding these callbacks.
    // alive_ expires with the controller, so each callback tests it before touching this.
    std::weak_ptr<bool> alive = alive_;
    viewModel_->onPresent = [this, alive] {
        if (!alive.expired()) show();
    };
    // panel_ is null until the first show, so a hide before that does nothing.
    const auto hide = [this, alive] {
        if (!alive.expired() && panel_) panel_->hide();
    };
    viewModel_->onHideBeforeOpening = hide;
    viewModel_->onDismiss = hide;
}

// Defined here because the header only declares QWidget, and unique_ptr needs the complete type to
// delete it.
MenuBarAccessPanelController::~MenuBarAccessPanelController() = default;

void MenuBarAccessPanelController::makePanel() {
    std::weak_ptr<MenuBarAccessViewModel> weak = viewModel_;
    panel_ = std::make_unique<PanelWindow>([weak] {
        if (auto viewModel = weak.lock()) viewModel->dismiss();
    });
    panel_->setObjectName(QStringLiteral("menuBarAccessPanel"));
    panel_->setWindowTitle(QStringLiteral("Panel Access"));
    panel_->setMinimumSize(420, 360);
    panel_->resize(kWidth, kHeight);
    auto icons = [host =
                      extrasHost_](const MenuBarAccessItem& item) -> std::optional<platform::MenuExtraIcon> {
        // An item without an identifier cannot be looked up, so it has no icon.
        if (!host || !item.accessibilityIdentifier) return std::nullopt;
        return host->icon(item.processIdentifier, *item.accessibilityIdentifier);
    };
    // The panel is the view's parent and deletes it; view_ is only a borrowed pointer.
    view_ = new MenuBarAccessPanelView(viewModel_, std::move(icons), panel_.get());
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void MenuBarAccessPanelController::position() {
    const QSize size = panel_->frameGeometry().size();
    std::optional<platform::Screen> chosen;
    if (screens_) {
        const auto pointer = screens_->pointerLocation();
        // The first screen containing the pointer wins; if none does, the main screen is used.
        for (const auto& screen : screens_->screens())
            if (screen.frame.containsPointer(pointer)) {
                chosen = screen;
                break;
            }
        if (!chosen) chosen = screens_->mainScreen();
    }
    if (!chosen) {
        // No screen known: the middle of Qt's primary screen, if any.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = panel_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            panel_->move(frame.topLeft());
        }
        return;
    }
    // Here y grows upwards. Example: a visible frame at 0,0 of 1920 × 1040 and a 480 × 520 panel
    // give x = 1422 and y = 510.
    const auto& visible = chosen->visibleFrame;
    const platform::Rect target{visible.x + visible.width - size.width() - 18,
                                visible.y + visible.height - size.height() - 10, double(size.width()),
                                double(size.height())};
    QRect desktop;
    if (toDesktop_) {
        desktop = toDesktop_(target);
    } else {
        const auto all = screens_->screens();
        // Flips y around the first screen's top edge. With a full height of 1080 the example gives
        // 1080 - (510 + 520) = 50.
        const double base = all.empty() ? 0 : all.front().frame.y + all.front().frame.height;
        desktop = QRect(int(std::lround(target.x)), int(std::lround(base - (target.y + target.height))),
                        size.width(), size.height());
    }
    panel_->move(desktop.topLeft());
}

void MenuBarAccessPanelController::show() {
    // position() uses the panel without a check, so it must exist first.
    if (!panel_) makePanel();
    if (application_) application_->setActivationPolicy(platform::ActivationPolicy::regular);
    position();
    panel_->show();
    // Once shown its frame is known: placed again by the frame's real size.
    position();
    panel_->raise();
    panel_->activateWindow();
    if (application_) application_->activate();
}

}  // namespace velmo
