#pragma once

#include <memory>

#include "platform/Host.h"
#include "platform/MenuExtrasHost.h"
#include "platform/linux/StatusNotifierExtras.h"

namespace velmo::platform::linux_impl {

// The processes that own status items on the session bus, in the order of their first item: the name
// and executable from /proc, and as bundle identifier the Id of the first item (processes here have
// none of their own). A process whose first item does not answer has none.
class LinuxMenuExtrasHost : public MenuExtrasHost {
public:
    explicit LinuxMenuExtrasHost(std::shared_ptr<const StatusNotifierExtras> extras)
        : extras_(std::move(extras)) {}

    std::vector<RunningApplication> runningApplications() const override;
    int ownProcessIdentifier() const override;
    std::optional<MenuExtraIcon> icon(int processIdentifier, const std::string& identifier) const override;

private:
    std::shared_ptr<const StatusNotifierExtras> extras_;
};

// Adds the session bus's status items to the host: its Accessibility interface (set before) answers
// each owner's extras menu bar, and its host of status items lists their owners.
void addStatusItems(Host& host);

}  // namespace velmo::platform::linux_impl
