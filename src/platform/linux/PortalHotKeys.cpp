/*
 * Keeps a set of global shortcuts bound through a portal session and passes their presses to
 * installed handlers. registerHotKey and unregisterHotKey change the entries and post a rebuild,
 * which closes the open session, creates the next one and, where creation lists no shortcuts, asks
 * to bind them. finishRound ends the round, answers the waiting completions and posts another
 * rebuild if changes came in meanwhile. Activated signals take a separate path: they are matched
 * to the open session and a granted entry, then posted to the main loop. Rounds never overlap,
 * which the busy flag ensures.
 */
#include "platform/linux/PortalHotKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QObject>
#include <map>
#include <set>
#include <vector>

#include "platform/linux/DBusMessageReceiver.h"
#include "platform/linux/PortalRequest.h"
#include "platform/linux/X11KeyTable.h"

// Xlib last: its macros clash with Qt. Only the keysym names are used.
#include <X11/Xlib.h>

namespace {

// One shortcut as the portal passes it: its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the fields in the order the portal's structure has them, id first; the operator below
// must read them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace velmo::platform::linux_impl {

namespace {

constexpr std::uint32_t kCommand = 1, kOption = 2, kControl = 4, kShift = 8;
const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The granted shortcuts of an answer: id and the desktop's description of the key it bound.
std::map<QString, QString> grantedIn(const QVariantMap& results) {
    std::map<QString, QString> granted;
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    // Missing shortcuts give an empty map, which finishRound takes as a refusal of what the round
    // still has open.
    if (!value.canConvert<QDBusArgument>()) return granted;
    QList<PortalShortcut> shortcuts;
    value.value<QDBusArgument>() >> shortcuts;
    for (const auto& shortcut : shortcuts) {
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        // A shortcut listed without a key is not granted: with "3-ALT+a" described as "Alt+A" and
        // "4-ALT+b" described by nothing, the map holds the first alone.
        if (!trigger.isEmpty()) granted[shortcut.id] = trigger;
    }
    return granted;
}

// Unlike grantedIn, this also counts shortcuts listed without a key. sessionCreated needs the
// difference: a desktop that listed the shortcuts but bound none has answered, and is not asked
// again.
bool listsAny(const QVariantMap& results) {
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (!value.canConvert<QDBusArgument>()) return false;
    QList<PortalShortcut> shortcuts;
    value.value<QDBusArgument>() >> shortcuts;
    return !shortcuts.isEmpty();
}

// Frontends before the interface was settled answer the session's handle as a string.
QString pathOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

// Held by a shared pointer so that callbacks can keep weak ones and do nothing once the object is
// gone. weak_from_this gives an empty pointer until that shared pointer exists, so listen and
// askAvailability are called by the PortalHotKeys constructor and not by this one.
struct PortalHotKeys::Impl : std::enable_shared_from_this<Impl> {
    struct Entry {
        HandlerRef handler = 0;
        std::uint32_t identifier = 0;
        HotKeyCombination combination;
        QString id;
        QString description;
        QString trigger;
        RegistrationCompletion completion;  // until answered
        bool answered = false;
    };
    using Handlers = std::map<HandlerRef, PressHandler>;

    std::shared_ptr<MainLoop> mainLoop;
    QDBusConnection bus;
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
    std::map<HotKeyRef, Entry> entries;
    // Numbers handlers and hot keys alike, so a handler's reference never equals a hot key's: the
    // first handler gets 1, a hot key registered next gets 2.
    std::uint64_t next = 1;
    QString session;                        // the open session, or empty
    std::unique_ptr<PortalRequest> request;  // CreateSession or BindShortcuts under way
    std::vector<HotKeyRef> round;           // the hot keys the request under way asks for
    // scheduled: a rebuild is posted and has not run. busy: a round is under way, from rebuild to
    // finishRound. dirty: a rebuild came due during that round and has to follow it.
    bool scheduled = false, busy = false, dirty = false;
    int tokens = 0;
    // Parent of the pending call watchers and receiver of their signals; its destruction with the
    // Impl ends them.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    DBusMessageReceiver* activated = nullptr;
    DBusMessageReceiver* deactivated = nullptr;
    std::set<QString> held;         // activated and not yet deactivated
    std::optional<bool> available;  // whether the portal offers GlobalShortcuts; nothing until it answers
    std::function<void()> availabilityChanged;

    // One without GlobalShortcuts: GNOME 43, the wlroots desktops. Asked once, without waiting.
    void askAvailability() {
        // Known at once, so availabilityChanged is not called: the constructor that asks is still
        // running.
        if (!bus.isConnected()) {
            available = false;
            return;
        }
        askPortalOffers(bus, kGlobalShortcuts, context.get(), [weak = weak_from_this()](bool offered) {
            const auto self = weak.lock();
            if (!self) return;
            self->available = offered;
            if (self->availabilityChanged) self->availabilityChanged();
        });
    }

    Impl(std::shared_ptr<MainLoop> loop, QDBusConnection connection)
        : mainLoop(std::move(loop)), bus(std::move(connection)) {}

    void listen() {
        if (!bus.isConnected()) return;
        const std::weak_ptr<Impl> weak = weak_from_this();
        activated = new DBusMessageReceiver([weak](const QDBusMessage& message) {
            if (const auto self = weak.lock()) self->onActivated(message, true);
        });
        deactivated = new DBusMessageReceiver([weak](const QDBusMessage& message) {
            if (const auto self = weak.lock()) self->onActivated(message, false);
        });
        bus.connect(kPortalService, kPortalObject, kGlobalShortcuts, QStringLiteral("Activated"), activated,
                    SLOT(receive(QDBusMessage)));
        bus.connect(kPortalService, kPortalObject, kGlobalShortcuts, QStringLiteral("Deactivated"), deactivated,
                    SLOT(receive(QDBusMessage)));
    }

    void stopListening() {
        // Both are null if listen found no bus.
        for (auto* receiver : {activated, deactivated}) {
            if (!receiver) continue;
            bus.disconnect(kPortalService, kPortalObject, kGlobalShortcuts,
                           receiver == activated ? QStringLiteral("Activated") : QStringLiteral("Deactivated"),
                           receiver, SLOT(receive(QDBusMessage)));
            receiver->mute();
            receiver->deleteLater();
        }
        activated = deactivated = nullptr;
    }

    void onActivated(const QDBusMessage& message, bool pressed) {
        const auto arguments = message.arguments();
        // The first argument is the session's handle, the second the shortcut's id. Between the
        // closing of one session and the creation of the next, session is empty and activations
        // are dropped.
        if (arguments.size() < 2 || session.isEmpty() || pathOf(arguments.at(0)) != session) return;
        const QString id = arguments.at(1).toString();
        if (!pressed) {
            // Lets the next press through. It is done without looking for the entry, which may
            // have been unregistered while the key was down.
            held.erase(id);
            return;
        }
        for (const auto& [ref, entry] : entries) {
            // An entry still waiting for the desktop's answer does not fire.
            if (entry.id != id || !entry.answered) continue;
            // insert reports false for an id already in the set: press, repeat, release, press
            // gives two calls, not three.
            if (!held.insert(id).second) return;  // a repeat of a held key
            // The handler is looked up when the posted call runs, not now. If it was removed in
            // between, or the whole object is gone, the press is dropped.
            mainLoop->post([weak = std::weak_ptr<Handlers>(handlers), handler = entry.handler,
                            identifier = entry.identifier] {
                const auto all = weak.lock();
                if (!all) return;
                const auto it = all->find(handler);
                if (it == all->end()) return;
                auto call = it->second;  // the handler may remove itself
                call(identifier);
            });
            return;
        }
    }

    // Changes made in one turn of the main loop share one new session.
    void schedule() {
        if (scheduled) return;
        scheduled = true;
        // The flag is cleared before rebuild, so a change made from then on posts a turn of its
        // own.
        mainLoop->post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->scheduled = false;
                self->rebuild();
            }
        });
    }

    void rebuild() {
        // The round under way took its list of hot keys at its start; finishRound posts the
        // rebuild that takes in later changes.
        if (busy) {
            dirty = true;
            return;
        }
        busy = true;
        dirty = false;
        // The old session's Deactivated signals no longer pass the check in onActivated. A key
        // held across the change would otherwise stay in the set and its next press would count as
        // a repeat.
        held.clear();
        // There is nothing to close, or no bus to close it over; createSession copes with a lost
        // bus itself.
        if (session.isEmpty() || !bus.isConnected()) {
            createSession();
            return;
        }
        // The next session has the same handle: it is created once the portal has closed this one.
        const QString closing = std::exchange(session, QString());
        // session is already empty here, so signals of the closing one are ignored. The watcher
        // also finishes on an error, and the reply is not examined: a session the desktop has
        // already ended does not stop the next from being created.
        auto* watcher = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, closing,
                                                         QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Close"))),
            context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context.get(),
                         [weak = weak_from_this()](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (const auto self = weak.lock()) self->createSession();
                         });
    }

    QList<PortalShortcut> shortcutsOf(const std::vector<HotKeyRef>& refs) const {
        QList<PortalShortcut> list;
        for (const auto ref : refs) {
            const Entry& entry = entries.at(ref);
            // The trigger is a preference. Whether a key was bound is read from the desktop's
            // answer, in grantedIn.
            QVariantMap properties;
            properties.insert(QStringLiteral("description"), entry.description);
            properties.insert(QStringLiteral("preferred_trigger"), entry.trigger);
            list.append({entry.id, properties});
        }
        return list;
    }

    void createSession() {
        // The round takes in hot keys granted earlier too, because the new session starts without
        // shortcuts and must be given the whole set.
        round.clear();
        for (const auto& [ref, entry] : entries) round.push_back(ref);
        // With the last hot key gone no session is opened. finishRound is still needed, to clear
        // busy and to follow up on dirty.
        if (round.empty()) {
            finishRound({});
            return;
        }
        // Hot keys still waiting are refused at once instead of waiting for an answer that cannot
        // come.
        if (!bus.isConnected()) {
            finishRound({});
            return;
        }
        const std::weak_ptr<Impl> weak = weak_from_this();
        // A new number for each request gives it an object path of its own: "velmo_shortcuts1" for
        // the first CreateSession, "velmo_shortcuts2" for a BindShortcuts after it.
        request = std::make_unique<PortalRequest>(
            bus, QStringLiteral("velmo_shortcuts%1").arg(++tokens),
            [weak](std::uint32_t response, const QVariantMap& results) {
                if (const auto self = weak.lock()) self->sessionCreated(response, results);
            });
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject, kGlobalShortcuts,
                                                           QStringLiteral("CreateSession"));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), request->token());
        // The fixed token is why successive sessions on one connection share a handle, and why
        // rebuild waits for the reply to Close before it comes here.
        options.insert(QStringLiteral("session_handle_token"), QStringLiteral("Velmo"));
        // Passed already at creation for desktops that bind there; others get the list again with
        // BindShortcuts.
        options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcutsOf(round)));
        call << options;
        request->send(call, [weak](const QDBusError&) {
            if (const auto self = weak.lock()) self->finishRound({});
        });
    }

    void sessionCreated(std::uint32_t response, const QVariantMap& results) {
        // Anything but 0 means that no session was made, so session stays empty and the next
        // rebuild has nothing to close.
        if (response != 0) {
            finishRound({});
            return;
        }
        // From here on onActivated accepts this session's signals, though entries not yet answered
        // stay silent until finishRound.
        session = pathOf(results.value(QStringLiteral("session_handle")));
        if (session.isEmpty()) {
            finishRound({});
            return;
        }
        // A desktop that binds at creation lists what it bound; only one that lists nothing is asked
        // to bind (where binding may open its settings for the user to choose).
        if (listsAny(results)) {
            // This answer is final even if no shortcut in it has a key: the waiting hot keys are
            // then refused without a BindShortcuts.
            finishRound(grantedIn(results));
            return;
        }
        const std::weak_ptr<Impl> weak = weak_from_this();
        // This replaces the CreateSession request from inside its own Response handler.
        // PortalRequest bears that: it runs a copy of the handler and leaves its QObjects to be
        // deleted later.
        request = std::make_unique<PortalRequest>(
            bus, QStringLiteral("velmo_shortcuts%1").arg(++tokens),
            [weak](std::uint32_t bound, const QVariantMap& answer) {
                if (const auto self = weak.lock()) self->finishRound(bound == 0 ? grantedIn(answer) : decltype(grantedIn(answer)){});
            });
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject, kGlobalShortcuts,
                                                           QStringLiteral("BindShortcuts"));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), request->token());
        call << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcutsOf(round))
             << QString() << options;
        request->send(call, [weak](const QDBusError&) {
            if (const auto self = weak.lock()) self->finishRound({});
        });
    }

    // Grants or refuses the hot keys the round asked for; the answers are given once the state is set.
    void finishRound(const std::map<QString, QString>& granted) {
        // Collected first and called last, because a completion may register or unregister hot
        // keys and so change entries during the loop. If the round holds 2 and 3 and the id of 2
        // alone is granted, 2 is marked answered, 3 is erased, and their completions get 2 and
        // nothing.
        std::vector<std::pair<RegistrationCompletion, std::optional<HotKeyRef>>> answers;
        for (const auto ref : round) {
            const auto it = entries.find(ref);
            // Passes over hot keys unregistered during the round and those answered in an earlier
            // one, so no completion is called twice.
            if (it == entries.end() || it->second.answered) continue;
            const bool grantedHere = granted.count(it->second.id) != 0;
            // Moved out before the entry may be erased below.
            answers.emplace_back(std::move(it->second.completion),
                                 grantedHere ? std::optional<HotKeyRef>(ref) : std::nullopt);
            if (grantedHere)
                it->second.answered = true;
            else
                entries.erase(it);
        }
        round.clear();
        // The round ends before the completions run, so what they change belongs to the next one.
        busy = false;
        if (dirty) schedule();
        // Not destroyed here: this may run inside the request's own handler, which ends it itself.
        for (auto& [completion, ref] : answers)
            if (completion) completion(ref);
    }
};

PortalHotKeys::PortalHotKeys(std::shared_ptr<MainLoop> mainLoop)
    : PortalHotKeys(std::move(mainLoop), QDBusConnection::sessionBus()) {}

PortalHotKeys::PortalHotKeys(std::shared_ptr<MainLoop> mainLoop, QDBusConnection sessionBus)
    : impl_(std::make_shared<Impl>(std::move(mainLoop), std::move(sessionBus))) {
    // Both types must be known to QtDBus before a message carries them: the list is the value of
    // "shortcuts", the single type its element.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    impl_->listen();
    impl_->availabilityChanged = [this] { availabilityChanged(); };
    impl_->askAvailability();
}

std::optional<bool> PortalHotKeys::isAvailableInSession() const { return impl_->available; }

PortalHotKeys::~PortalHotKeys() {
    // This callback holds a plain pointer to the object being destroyed, so it goes first.
    impl_->availabilityChanged = nullptr;
    impl_->stopListening();
    impl_->request.reset();
    // Sent without waiting for a reply, so destruction does not hang on a slow portal.
    if (!impl_->session.isEmpty() && impl_->bus.isConnected())
        impl_->bus.call(QDBusMessage::createMethodCall(kPortalService, impl_->session,
                                                       QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")),
                        QDBus::NoBlock);
}

std::string PortalHotKeys::triggerFor(HotKeyCombination combination) {
    // A key code without a keysym, or a keysym without a name, gives an empty trigger, which
    // registerHotKey refuses.
    const unsigned long keysym = X11KeyTable::keysymFor(combination.keyCode);
    const char* name = keysym != 0 ? XKeysymToString(keysym) : nullptr;
    if (!name) return {};
    std::string trigger;
    // The modifiers are bits and their order in the text is fixed: 9 is kCommand (1) plus kShift
    // (8), so with a key named "w" the result is "LOGO+SHIFT+w".
    if (combination.modifiers & kCommand) trigger += "LOGO+";
    if (combination.modifiers & kOption) trigger += "ALT+";
    if (combination.modifiers & kControl) trigger += "CTRL+";
    if (combination.modifiers & kShift) trigger += "SHIFT+";
    return trigger + name;
}

std::optional<HotKeys::HandlerRef> PortalHotKeys::installHandler(PressHandler handler) {
    if (!impl_->bus.isConnected()) return std::nullopt;
    const HandlerRef ref = impl_->next++;
    (*impl_->handlers)[ref] = std::move(handler);
    return ref;
}

// Hot keys registered with this handler stay bound; their presses find no handler and are dropped.
void PortalHotKeys::removeHandler(HandlerRef handler) { impl_->handlers->erase(handler); }

void PortalHotKeys::registerHotKey(HandlerRef handler, HotKeyCombination combination, std::uint32_t identifier,
                                   const std::string& description, RegistrationCompletion completion) {
    auto& d = *impl_;
    const std::string trigger = triggerFor(combination);
    bool taken = false;
    for (const auto& [ref, entry] : d.entries) taken = taken || entry.combination == combination;
    // Refused here, the completion runs before registerHotKey returns; otherwise it comes later,
    // from finishRound. A combination counts as taken whichever handler holds it, even while its
    // own answer is pending. Modifier bits above the four known ones, such as 16, are refused
    // since triggerFor would leave them out.
    if (!d.handlers->count(handler) || trigger.empty() ||
        (combination.modifiers & ~(kCommand | kOption | kControl | kShift)) != 0 || taken) {
        if (completion) completion(std::nullopt);
        return;
    }
    Impl::Entry entry;
    entry.handler = handler;
    entry.identifier = identifier;
    entry.combination = combination;
    entry.trigger = QString::fromStdString(trigger);
    entry.id = QString::number(identifier) + QLatin1Char('-') + entry.trigger;
    entry.description = QString::fromStdString(description);
    entry.completion = std::move(completion);
    d.entries.emplace(d.next++, std::move(entry));
    d.schedule();
}

void PortalHotKeys::unregisterHotKey(HotKeyRef hotKey) {
    // A reference that is unknown or was already refused changes nothing and costs no new session.
    // For a hot key still waiting, the completion goes with the entry and is not called.
    if (impl_->entries.erase(hotKey) != 0) impl_->schedule();
}

}  // namespace velmo::platform::linux_impl
