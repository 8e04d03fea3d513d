/*
 * Reads the clipboard once over a private X connection, which lives as long as the Session and
 * closes with it. The session sets up a window and atoms, then takes a server timestamp that each
 * conversion request carries. The offered targets are listed first, because the later requests use
 * the atoms found there. Every transfer passes through the same window property, so conversions
 * run strictly one after another. All waiting for events happens in one function, which applies
 * the timeout and the cancel descriptor.
 */
#include "platform/linux/X11ClipboardReader.h"

#include "platform/linux/ClipboardFormats.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmo::platform::linux_impl {

namespace {

using namespace std::chrono;

// More targets than any real owner offers; a longer list is cut.
constexpr std::size_t kMaximumTargets = 512;
// In bytes: an atom takes four, so 512 targets make 2048.
constexpr std::size_t kTargetListLimit = kMaximumTargets * 4;
// These ask the owner for information or an action rather than for clipboard contents, so they are
// not reported as types.
constexpr std::array<const char*, 6> kProtocolTargets{"TARGETS",      "MULTIPLE", "TIMESTAMP",
                                                      "SAVE_TARGETS", "DELETE",   "INSERT_SELECTION"};

// xcb hands out replies and events as malloc memory that the caller must release with free, not
// delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Refused means the owner answered without data, so another target may still work. Failed covers a
// timeout, a cancel, a broken connection and a property that could not be read. After oversized,
// the output may hold the parts of an incremental transfer taken so far.
enum class Outcome { read, refused, oversized, failed };

class Session {
public:
    // Every early return leaves ready_ false, and the caller must check ready() before anything
    // else. The options are kept by reference and must outlive the session.
    explicit Session(const X11ClipboardReadOptions& options) : options_(options) {
        int screenNumber = 0;
        // xcb_connect returns an object even on failure, and that object must be disconnected too,
        // which the destructor does. A null name makes xcb use $DISPLAY.
        connection_ =
            xcb_connect(options.displayName.empty() ? nullptr : options.displayName.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_)) return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // The setup lists screens in order, so the root of screen 2 is reached after two steps. If
        // the list ends first, rem is 0 and the session stays unready.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return;
        window_ = xcb_generate_id(connection_);
        // Both the timestamp and incremental transfers depend on PropertyNotify, which the server
        // sends only to clients that selected it. SelectionNotify needs no mask.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        const char* names[] = {"CLIPBOARD", "TARGETS", "INCR", "VELMO_CLIPBOARD_READ"};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        // All requests go out before the first reply is awaited, so the four atoms cost about one
        // round trip instead of four.
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] =
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&clipboard_, &targets_, &incr_, &property_};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
            if (!reply) return;
            *atoms[i] = reply->atom;
        }
        ready_ = true;
    }
    ~Session() {
        if (connection_) xcb_disconnect(connection_);  // also ends the window and an abandoned transfer
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ready() const { return ready_; }

    // A server time for the requests: owners may refuse CurrentTime. Got from a change of our own
    // window's property.
    bool takeTimestamp() {
        // Appending zero bytes changes no content but still raises a PropertyNotify, which carries
        // the server's time.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        const auto event = waitFor([&](const xcb_generic_event_t* e) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window_ &&
                   notify->atom == property_;
        });
        if (!event) return false;
        time_ = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
        xcb_delete_property(connection_, window_, property_);
        return true;
    }

    // The offered targets by atom and name.
    std::vector<std::pair<xcb_atom_t, std::string>> offeredTargets() {
        std::string list;
        if (convert(targets_, kTargetListLimit, list) == Outcome::failed) return {};
        // Trailing bytes that do not fill an atom are ignored: 10 bytes give 2 atoms. The vector
        // is sized from the same count that the copy uses, so the copy stays within both buffers.
        std::vector<xcb_atom_t> atoms(std::min(list.size() / 4, kMaximumTargets));
        std::memcpy(atoms.data(), list.data(), atoms.size() * 4);
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (const xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(connection_, atom));
        std::vector<std::pair<xcb_atom_t, std::string>> named;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            // An atom that does not exist comes back as an error: left out.
            Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookies[i], nullptr));
            if (!reply) continue;
            // The name in the reply has no terminating zero, so its length must be passed.
            std::string name(xcb_get_atom_name_name(reply.get()),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
            if (std::find(kProtocolTargets.begin(), kProtocolTargets.end(), name) != kProtocolTargets.end())
                continue;
            // Names stay unique in the list; for a repeated name the first atom is kept.
            if (std::none_of(named.begin(), named.end(), [&](const auto& n) { return n.second == name; }))
                named.emplace_back(atoms[i], std::move(name));
        }
        return named;
    }

    // The target's data, up to the limit.
    Outcome convert(xcb_atom_t target, std::size_t limit, std::string& out) {
        out.clear();
        // Removes whatever an earlier conversion left unread, so that the property read below
        // belongs to this request.
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, time_);
        const auto event = waitFor([&](const xcb_generic_event_t* e) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            // The mask drops the top bit, which marks events sent by another client. The owner's
            // SelectionNotify arrives that way and would not match without it.
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->requestor == window_ &&
                   notify->selection == clipboard_;
        });
        if (!event) return Outcome::failed;
        // The server gives the same answer itself when the selection has no owner.
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
            return Outcome::refused;
        const auto size = propertySize();
        if (!size) return Outcome::failed;
        // This comes before the size check because an INCR property holds only a size hint, not
        // the data.
        if (size->type == incr_) return readIncrementally(limit, out);
        // Exactly limit bytes are still accepted. The size was asked for alone, so an oversized
        // value never crosses the connection.
        if (size->bytes > limit) return Outcome::oversized;
        return takeProperty(size->bytes, out) ? Outcome::read : Outcome::failed;
    }

private:
    struct PropertySize {
        xcb_atom_t type;
        std::size_t bytes;
    };

    std::optional<PropertySize> propertySize() {
        // A requested length of 0 transfers no data, and bytes_after then reports the full size. A
        // property that does not exist gives type 0 and 0 bytes.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!reply) return std::nullopt;
        return PropertySize{reply->type, reply->bytes_after};
    }

    // Reads the whole property and deletes it, which for an incremental transfer asks for the next part.
    bool takeProperty(std::size_t bytes, std::string& out) {
        // The protocol counts the length in 4-byte units, rounded up here: 5 bytes ask for 2
        // units.
        const auto words = static_cast<std::uint32_t>((bytes + 3) / 4);
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr));
        // The server deletes the property only when the read reached its end. If bytes remain,
        // because the value grew since it was measured, nothing was deleted and the read fails.
        if (!reply || reply->bytes_after != 0) return false;
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        // Appends rather than assigns, so that incremental parts add up; convert clears the string
        // beforehand.
        out.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
        return true;
    }

    // ICCCM's INCR: the property names a lower bound of the size; deleting it starts the transfer, each
    // part arrives as a new value of the property, and an empty part ends it. A part that would pass
    // the limit is not taken: the owner is left waiting, and gives up when this connection closes.
    Outcome readIncrementally(std::size_t limit, std::string& out) {
        // Kept apart from out, so the four size bytes do not end up in the data.
        std::string bound;
        if (!takeProperty(4, bound)) return Outcome::failed;
        if (bound.size() == 4) {
            std::uint32_t lowerBound = 0;
            std::memcpy(&lowerBound, bound.data(), 4);
            if (lowerBound > limit) return Outcome::oversized;
        }
        // takeProperty deleted the property: the first part is on its way.
        xcb_flush(connection_);
        for (;;) {
            const auto event = waitFor([&](const xcb_generic_event_t* e) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                // Our own deletions raise PropertyNotify as well, with the deleted state. Without
                // this test they would be taken for a new part.
                return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window_ &&
                       notify->atom == property_ && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event) return Outcome::failed;
            const auto size = propertySize();
            if (!size) return Outcome::failed;
            if (size->bytes == 0) {
                xcb_delete_property(connection_, window_, property_);
                xcb_flush(connection_);
                return Outcome::read;
            }
            // With a limit of 100 and 80 bytes held, a part of 30 would make 110 and ends the
            // read; the 80 bytes stay in out.
            if (out.size() + size->bytes > limit) return Outcome::oversized;
            if (!takeProperty(size->bytes, out)) return Outcome::failed;
            xcb_flush(connection_);
        }
    }

    // The next event that matches, or nothing once the owner took too long, the read was cancelled or
    // the connection broke. Events that do not match are dropped.
    template <class Matches>
    Reply<xcb_generic_event_t> waitFor(Matches matches) {
        xcb_flush(connection_);
        // The deadline is set anew for each call, so a long incremental transfer may take longer
        // in total as long as every part arrives in time.
        const auto deadline = steady_clock::now() + options_.answerTimeout;
        for (;;) {
            // The queue is emptied before polling: xcb may have read events while it waited for a
            // reply, and the socket would not become readable for those.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> event(raw);
                // Type 0 is a protocol error, not an event, and is dropped here.
                if (event->response_type != 0 && matches(event.get())) return event;
            }
            if (xcb_connection_has_error(connection_)) return nullptr;
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return nullptr;
            pollfd watched[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                                 {options_.cancelDescriptor, POLLIN, 0}};
            // A negative descriptor means there is no cancelling, and only the connection is
            // watched.
            const int count = options_.cancelDescriptor >= 0 ? 2 : 1;
            // An interrupted poll is no failure: the loop goes round again with the time that is
            // left.
            if (::poll(watched, count, static_cast<int>(left)) < 0 && errno != EINTR) return nullptr;
            // Any condition counts, including a hang-up. Nothing is read from the descriptor, so
            // while it stays readable later waits are stopped too.
            if (count == 2 && watched[1].revents != 0) return nullptr;
        }
    }

    const X11ClipboardReadOptions& options_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0, property_ = 0;
    // Stays at CurrentTime until takeTimestamp succeeds, which is why that call comes before the
    // first conversion.
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;
    bool ready_ = false;
};

// Leaves atom untouched when the name is not offered.
bool offered(const std::vector<std::pair<xcb_atom_t, std::string>>& targets, const std::string& name,
             xcb_atom_t& atom) {
    for (const auto& [a, n] : targets)
        if (n == name) {
            atom = a;
            return true;
        }
    return false;
}

}  // namespace

std::vector<std::string> clipboardTypeNames(const X11ClipboardRead& read) {
    return clipboardTypeNames(read.targets, read.passwordHint);
}

X11ClipboardRead readX11Clipboard(const X11ClipboardReadOptions& options) {
    X11ClipboardRead result;
    Session session(options);
    if (!session.ready() || !session.takeTimestamp()) return result;
    const auto targets = session.offeredTargets();
    for (const auto& target : targets) result.targets.push_back(target.second);

    xcb_atom_t atom = 0;
    std::string data;
    // Read before wanted is asked, since the hint decides whether "concealed" is among the types
    // it sees.
    if (offered(targets, kPasswordHintFormat, atom) &&
        session.convert(atom, kPasswordHintLimit, data) == Outcome::read)
        result.passwordHint = data;
    // A refusal still returns the targets and the hint.
    if (options.wanted && !options.wanted(clipboardTypeNames(result))) return result;

    if (offered(targets, kUriListFormat, atom)) {
        switch (session.convert(atom, options.uriListLimit, data)) {
            case Outcome::read:
                result.uriList = data;
                break;
            // The text is not tried after this; what was read before stays in the result.
            case Outcome::oversized:
                result.oversized = true;
                return result;
            default:
                break;
        }
    }
    // The order of the formats is the preference: the first one read successfully wins, and a
    // refused or failed one gives way to the next.
    for (const auto& format : clipboardTextFormats()) {
        if (!offered(targets, format.name, atom)) continue;
        const auto outcome = session.convert(atom, options.textLimit, data);
        if (outcome == Outcome::oversized) {
            result.oversized = true;
            return result;
        }
        if (outcome != Outcome::read) continue;
        // Only Latin-1 data is converted; other formats are passed on byte for byte.
        result.text = format.latin1 ? clipboardText(data, true) : data;
        break;
    }
    return result;
}

}  // namespace velmo::platform::linux_impl
