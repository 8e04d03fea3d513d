#pragma once

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Host.h"
#include "platform/MenuExtrasHost.h"
#include "platform/linux/StatusNotifierExtras.h"

namespace velmo::platform::linux_impl {

class DBusMessageReceiver;

// The processes that own status items on the session bus, in the order of their first item: the name
// and executable from /proc, and as bundle identifier the Id of the first item (processes here have
// none of their own). A process whose first item does not answer has none. An item listed here is
// told gone once its bus name has no owner any more (the bus's NameOwnerChanged).
class LinuxMenuExtrasHost : public MenuExtrasHost, public std::enable_shared_from_this<LinuxMenuExtrasHost> {
public:
    explicit LinuxMenuExtrasHost(std::shared_ptr<const StatusNotifierExtras> extras)
        : extras_(std::move(extras)) {}
    ~LinuxMenuExtrasHost() override;
    LinuxMenuExtrasHost(const LinuxMenuExtrasHost&) = delete;
    LinuxMenuExtrasHost& operator=(const LinuxMenuExtrasHost&) = delete;

    std::vector<RunningApplication> runningApplications() const override;
    int ownProcessIdentifier() const override;
    std::optional<MenuExtraIcon> icon(int processIdentifier, const std::string& identifier) const override;
    // Watches the bus from the first handler on; needs the Qt event loop of the calling thread.
    void setItemGoneHandler(ItemGoneHandler handler) override;

private:
    // The items listed under one bus name, and their process.
    struct Listed {
        int processIdentifier = 0;
        std::set<std::string> identifiers;
    };
    void nameOwnerChanged(const QString& name, const QString& newOwner);

    std::shared_ptr<const StatusNotifierExtras> extras_;
    mutable std::mutex mutex_;
    mutable std::map<QString, Listed> listed_;  // by bus name; listings run on workers
    ItemGoneHandler handler_;
    DBusMessageReceiver* receiver_ = nullptr;
};

// Adds the session bus's status items to the host: its Accessibility interface (set before) answers
// each owner's extras menu bar, and its host of status items lists their owners.
void addStatusItems(Host& host);

}  // namespace velmo::platform::linux_impl
