#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Signal.h"
#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velmo {

class ClipboardHistoryService;

// The relative time of a moment as the user's locale says it ("5 minutes ago"), in seconds, minutes,
// hours or days, whichever fits.
std::string relativeTimeText(support::ReferenceDate date, support::ReferenceDate now);

// The clipboard history panel's content: header with status and Pause/Aktifkan, the search field, the
// entries (or an empty state) and the footer with Clear History. It redraws on every change of the
// service; a one-second timer keeps the relative times current while it is visible.
class ClipboardHistoryPanelView : public QWidget {
public:
    struct Actions {
        std::function<void()> enable, pause, clear;
        std::function<void(const ClipboardHistoryEntry&)> restore;
    };

    ClipboardHistoryPanelView(std::shared_ptr<ClipboardHistoryService> service, Actions actions,
                              std::function<support::ReferenceDate()> now, QWidget* parent = nullptr);
    ~ClipboardHistoryPanelView() override;

    // The entries shown now.
    const std::vector<ClipboardHistoryEntry>& visibleEntries() const { return visible_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshTimes();

    std::shared_ptr<ClipboardHistoryService> service_;
    Actions actions_;
    std::function<support::ReferenceDate()> now_;
    support::Connection serviceChanged_;
    std::vector<ClipboardHistoryEntry> visible_;

    QLabel* status_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    QPushButton* clear_ = nullptr;
    QTimer* clock_ = nullptr;
    std::vector<std::pair<QLabel*, support::ReferenceDate>> timeLabels_;
};

}  // namespace velmo
