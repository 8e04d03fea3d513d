#include "ui/ClipboardHistoryPanelController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/ClipboardHistoryPanelView.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

namespace velmo {

ClipboardHistoryPanelController::ClipboardHistoryPanelController(std::weak_ptr<ClipboardHistoryControls> utilities,
                                                                 std::shared_ptr<platform::Application> application,
                                                                 std::function<support::ReferenceDate()> now)
    : utilities_(std::move(utilities)), application_(std::move(application)), now_(std::move(now)) {}

ClipboardHistoryPanelController::~ClipboardHistoryPanelController() = default;

void ClipboardHistoryPanelController::show() {
    const auto utilities = utilities_.lock();
    if (!utilities) return;
    const auto service = utilities->clipboardHistoryService();
    if (!service) return;
    service->pruneExpiredEntries();
    // Opening it is the user's act that lets a cancelled keyring prompt come back.
    service->retryStoring();
    if (!panel_) makePanel(utilities);

    if (application_) application_->setActivationPolicy(platform::ActivationPolicy::regular);
    // Centred again at every show, on the screen it is on (the primary one at first).
    QScreen* screen = panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = panel_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        panel_->move(frame.topLeft());
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    if (application_) application_->activate();
}

void ClipboardHistoryPanelController::makePanel(const std::shared_ptr<ClipboardHistoryControls>& utilities) {
    // A tool window stays above the application's other windows and opens on the current desktop.
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel_->setObjectName(QStringLiteral("clipboardHistoryPanel"));
    panel_->setWindowTitle(QStringLiteral("Clipboard History"));
    panel_->setMinimumSize(440, 340);
    panel_->resize(540, 440);

    std::weak_ptr<ClipboardHistoryControls> weak = utilities;
    std::weak_ptr<bool> alive = alive_;
    ClipboardHistoryPanelView::Actions actions;
    actions.enable = [weak] {
        if (auto u = weak.lock()) u->setClipboardHistoryEnabled(true);
    };
    actions.pause = [weak] {
        if (auto u = weak.lock()) u->setClipboardHistoryEnabled(false);
    };
    actions.clear = [weak] {
        if (auto u = weak.lock()) u->clearClipboardHistory();
    };
    actions.restore = [weak, alive, this](const ClipboardHistoryEntry& entry) {
        auto u = weak.lock();
        if (!u) return;
        // The view model reports a failure itself; the panel then stays open.
        if (u->restoreClipboardHistory(entry) && !alive.expired()) panel_->close();
    };
    view_ = new ClipboardHistoryPanelView(utilities->clipboardHistoryService(), std::move(actions), now_, panel_.get());
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

}  // namespace velmo
