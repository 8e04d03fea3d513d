#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MenuExtrasHost.h"
#include "support/Signal.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmo {

// The Menu Bar Access panel's content: header with Refresh, the search field, the content (the
// permission view, the search progress, the list or an empty view) and the footer with the count. It
// redraws on every change of the view model; the trust is read anew at each redraw.
class MenuBarAccessPanelView : public QWidget {
public:
    // The picture of an item's status icon, if its application gave one.
    using IconSource = std::function<std::optional<platform::MenuExtraIcon>(const MenuBarAccessItem&)>;
    enum class Content { permission, loading, list, empty };

    MenuBarAccessPanelView(std::shared_ptr<MenuBarAccessViewModel> viewModel, IconSource icons,
                           QWidget* parent = nullptr);
    ~MenuBarAccessPanelView() override;

    Content content() const { return content_; }
    // The row buttons shown now, in order; each carries its item's id as the property "itemId".
    std::vector<QWidget*> rows() const;

    // The row's icon: the item's theme icon, else its pixels, else the generic program icon.
    static QIcon iconFor(const std::optional<platform::MenuExtraIcon>& icon);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows(const std::vector<MenuBarAccessItem>& items);

    std::shared_ptr<MenuBarAccessViewModel> viewModel_;
    IconSource icons_;
    support::Connection changed_;
    Content content_ = Content::empty;
    std::vector<std::string> rowIds_;

    QToolButton* refresh_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* permissionPage_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace velmo
