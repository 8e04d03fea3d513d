#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace velmo::platform::linux_impl {

// Whether a process owns the name on the bus now, asked of the bus itself (NameHasOwner), which
// starts nothing; nothing when the bus does not answer within the time (milliseconds).
std::optional<bool> busNameHasOwner(const QDBusConnection& bus, const QString& name, int timeoutMs);

}  // namespace velmo::platform::linux_impl
