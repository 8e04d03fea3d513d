/*
 * Lists the processes that own status items and reports when their items vanish. Each listing
 * notes in listed_ which identifiers it saw under which bus name; when the bus says that name has
 * lost its owner, the note is taken out and becomes one handler call per identifier. An item that
 * no listing has seen therefore goes unreported. Listings and the bus signal share listed_, and
 * mutex_ guards that map alone.
 */
#include "platform/linux/LinuxMenuExtrasHost.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <filesystem>

#include "platform/linux/DBusMessageReceiver.h"
#include "platform/linux/ExtrasMenuBarAccessibility.h"
#include "platform/linux/ProcFileSystem.h"

namespace velmo::platform::linux_impl {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

}  // namespace

LinuxMenuExtrasHost::~LinuxMenuExtrasHost() {
    if (!receiver_) return;
    QDBusConnection bus = extras_->bus();
    bus.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), receiver_,
                   SLOT(receive(QDBusMessage)));
    // On its own thread's loop (the last owner may be a worker); a signal still queued finds no host.
    receiver_->deleteLater();
}

void LinuxMenuExtrasHost::setItemGoneHandler(ItemGoneHandler handler) {
    handler_ = std::move(handler);
    QDBusConnection bus = extras_->bus();
    // A later call only replaces the handler. With the bus down the handler is still stored, and
    // the next call tries to watch again.
    if (receiver_ || !bus.isConnected()) return;
    // The receiver can outlive the host until its deferred deletion, so it holds a weak pointer.
    // That pointer works only while a shared_ptr owns the host; otherwise lock() yields null and
    // signals are dropped.
    receiver_ = new DBusMessageReceiver([weak = weak_from_this()](const QDBusMessage& message) {
        const auto self = weak.lock();
        const auto arguments = message.arguments();
        if (!self || arguments.size() != 3) return;
        self->nameOwnerChanged(arguments[0].toString(), arguments[2].toString());
    });
    if (!bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), receiver_,
                     SLOT(receive(QDBusMessage)))) {
        delete receiver_;
        receiver_ = nullptr;
    }
}

void LinuxMenuExtrasHost::nameOwnerChanged(const QString& name, const QString& newOwner) {
    // An empty new owner means the name has left the bus. A name gained or handed over keeps its
    // record.
    if (!newOwner.isEmpty()) return;
    Listed gone;
    {
        std::lock_guard lock(mutex_);
        const auto found = listed_.find(name);
        if (found == listed_.end()) return;
        // Moved out so that the handler runs after the lock is released; a handler that lists
        // again would otherwise deadlock on mutex_.
        gone = std::move(found->second);
        listed_.erase(found);
    }
    // A copy: the handler may set another one.
    if (auto handler = handler_)
        for (const auto& identifier : gone.identifiers) handler(gone.processIdentifier, identifier);
}

std::vector<RunningApplication> LinuxMenuExtrasHost::runningApplications() const {
    const ProcFileSystem proc;
    std::vector<RunningApplication> applications;
    const auto owners = extras_->owners();
    {
        // Kept until the name goes: a listing that no longer finds it must not hide its going.
        std::lock_guard lock(mutex_);
        for (const auto& owner : owners)
            for (const auto& item : owner.items) {
                auto& listed = listed_[item.service];
                // A new entry starts with process 0 and is filled here. A reused bus name drops
                // its old identifiers: {100, {a, b}} seen again for process 200 with c becomes
                // {200, {c}}.
                if (listed.processIdentifier != owner.processIdentifier)
                    listed = {owner.processIdentifier, {}};
                listed.identifiers.insert(item.identifier());
            }
    }
    for (const auto& owner : owners) {
        RunningApplication application;
        application.processIdentifier = owner.processIdentifier;
        application.localizedName = proc.executableName(owner.processIdentifier);
        std::error_code error;
        const auto executable =
            std::filesystem::read_symlink("/proc/" + std::to_string(owner.processIdentifier) + "/exe", error);
        if (!error) application.bundlePath = executable.string();
        StatusNotifierExtras::Properties first;
        // Runs outside the lock, so a slow item does not hold up nameOwnerChanged. front() relies
        // on each owner having at least one item.
        if (extras_->readProperties(owner.items.front(), StatusNotifierExtras::kDefaultTimeoutSeconds,
                                    first) == AccessibilityError::success &&
            first.id && !first.id->empty())
            application.bundleIdentifier = first.id;
        applications.push_back(std::move(application));
    }
    return applications;
}

int LinuxMenuExtrasHost::ownProcessIdentifier() const { return static_cast<int>(::getpid()); }

std::optional<MenuExtraIcon> LinuxMenuExtrasHost::icon(int, const std::string& identifier) const {
    return extras_->icon(identifier);
}

void addStatusItems(Host& host) {
    auto statusItems = StatusNotifierExtras::make(QDBusConnection::sessionBus());
    // Passes a copy of the pointer, because the host below takes the original; both then work on
    // the same StatusNotifierExtras.
    host.accessibility =
        std::make_shared<ExtrasMenuBarAccessibility>(std::move(host.accessibility), statusItems);
    host.menuExtrasHost = std::make_shared<LinuxMenuExtrasHost>(std::move(statusItems));
}

}  // namespace velmo::platform::linux_impl
