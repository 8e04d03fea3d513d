/*
 * Turns a ContextMenu into a Qt pop-up and maps the user's pick back to a ContextAction, with the
 * raw value stored in each entry as the link between the two.
 */
#include "ui/FinderExtensionPopup.h"

#include <QMenu>

#include "platform/linux/PlainText.h"

namespace velmo {

std::unique_ptr<QMenu> makeFinderExtensionPopup(const ContextMenu& menu) {
    auto popup = std::make_unique<QMenu>();
    popup->setObjectName("velmoFinderExtensionMenu");
    for (const auto& item : menu.items()) {
        if (item.isSeparator()) {
            popup->addSeparator();
            continue;
        }
        // Titles are shown as they stand: an "&" is not a mnemonic.
        auto* action = popup->addAction(
            platform::linux_impl::PlainText::withoutMnemonic(QString::fromStdString(item.title)));
        // Separators have left the loop by now; any other item must carry an action, as it is
        // dereferenced untested.
        action->setData(QString::fromUtf8(rawValue(*item.action).data(), qsizetype(rawValue(*item.action).size())));
    }
    return popup;
}

std::optional<ContextAction> chooseFromFinderExtensionPopup(const ContextMenu& menu, QPoint position) {
    if (menu.empty()) return std::nullopt;
    const auto popup = makeFinderExtensionPopup(menu);
    std::optional<ContextAction> chosen;
    // The slot runs inside exec() below, while chosen is in scope; a dismissal triggers nothing
    // and leaves it empty.
    QObject::connect(popup.get(), &QMenu::triggered, popup.get(), [&chosen](QAction* action) {
        chosen = contextActionFromRawValue(action->data().toString().toStdString());
    });
    popup->exec(position);
    return chosen;
}

}  // namespace velmo
