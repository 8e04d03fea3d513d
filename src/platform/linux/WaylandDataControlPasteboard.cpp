/*
 * Serves the clipboard through the compositor's data control protocol on a Wayland connection of
 * its own. connect() binds the globals and takes in the starting selection; from then on a socket
 * notifier dispatches events, which keep `other` (another program's offer), `own` and the live
 * source up to date. Contents travel through pipes. string(), types() and fileURLs() read them
 * while the caller waits; readContents() and replies to other programs use worker threads. The
 * connection and the state belong to the main thread: workers use captured data and post their
 * results back through `context`.
 */
#include "platform/linux/WaylandDataControlPasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <thread>

#include "platform/linux/ClipboardFormats.h"
#include "support/PathChecks.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace velmo::platform::linux_impl {

namespace {

using Clock = std::chrono::steady_clock;

// readLater() treats these differently: after oversized or timedOut it reads no further form,
// after failed it goes on to the next.
enum class PipeOutcome { complete, oversized, timedOut, failed };

// Reads a pipe to its end, keeping at most `limit` bytes, until the deadline. A readable `cancel`
// descriptor stops it.
PipeOutcome readPipe(int fd, std::size_t limit, Clock::time_point deadline, int cancel, std::string& out) {
    out.clear();
    char buffer[65536];
    for (;;) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return PipeOutcome::timedOut;
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel, POLLIN, 0}};
        // Without a cancel descriptor only the pipe is polled.
        const int ready = ::poll(fds, cancel >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return PipeOutcome::failed;
        if (ready == 0) return PipeOutcome::timedOut;
        // Looked at before the data, so a sender that never pauses cannot hold up the destructor.
        if (cancel >= 0 && fds[1].revents != 0) return PipeOutcome::failed;
        // One byte past the limit is enough to know the contents are larger.
        const std::size_t wanted = std::min(sizeof buffer, limit - out.size() + 1);
        const ssize_t count = ::read(fd, buffer, wanted);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) return PipeOutcome::failed;
        // The end is seen only once every write end is closed, which is why receive() closes its
        // own copy.
        if (count == 0) return PipeOutcome::complete;
        // With a limit of 10 and 8 bytes held, up to 3 are asked for: 1 or 2 are appended, 3 mean
        // the contents are too large. At exactly 10 held, 1 more is asked for, and only the end of
        // the pipe makes the read complete.
        if (static_cast<std::size_t>(count) > limit - out.size()) return PipeOutcome::oversized;
        out.append(buffer, static_cast<std::size_t>(count));
    }
}

// Writes the bytes into a pipe and closes it. A reader that goes away ends the write (EPIPE rather
// than a signal that would end the program); a readable `cancel` descriptor stops it.
void writePipe(int fd, const std::string& bytes, int cancel) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask belongs to the calling thread. This runs on a worker, so the signal handling of the
    // main thread is left alone.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    while (written < bytes.size()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel, POLLIN, 0}};
        // No deadline: a slow reader may take its time, and the cancel descriptor ends the wait
        // when the pasteboard goes.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) break;
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) break;
        // A pipe may take only part of the bytes. If 65536 of 100000 go in, the next write starts
        // there with the remaining 34464.
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
}

// Another program's selection as the compositor announced it.
struct Offer {
    explicit Offer(zwlr_data_control_offer_v1* proxy) : proxy(proxy) {}
    // The offer owns its proxy, so the last reference has to go before the display is
    // disconnected.
    ~Offer() { zwlr_data_control_offer_v1_destroy(proxy); }
    // A copy would destroy the same proxy a second time.
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    bool offers(const std::string& format) const {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    }

    zwlr_data_control_offer_v1* proxy;
    std::vector<std::string> formats;
    // What the main thread read of it already, so that a second question waits no more.
    std::map<std::string, std::optional<std::string>> readForms;
};

// This program's own contents, as it offers them.
struct OwnContents {
    std::vector<std::pair<std::string, std::string>> formats;
    std::optional<std::string> text;
    std::vector<std::filesystem::path> files;

    // The pointer leads into these contents and holds only as long as they do; null means the
    // format is not offered.
    const std::string* bytes(const std::string& format) const {
        for (const auto& [name, data] : formats)
            if (name == format) return &data;
        return nullptr;
    }
};

// The first three formats carry the UTF-8 bytes as given, STRING a converted copy: "é" takes 2
// bytes in the former and 1 in the latter. The text is also kept whole, so that string() can
// return it without decoding.
void addText(OwnContents& contents, const std::string& text) {
    for (const char* format : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"})
        contents.formats.emplace_back(format, text);
    // Latin-1, as X11 programs expect of it; what it cannot hold becomes "?".
    const QString unicode = QString::fromStdString(text);
    contents.formats.emplace_back("STRING", unicode.toLatin1().toStdString());
    contents.text = text;
}

}  // namespace

struct WaylandDataControlPasteboard::Impl {
    struct Form {
        std::string format;
        std::size_t limit;
    };
    // Starts out as failed, so a form whose pipe could not be opened reports that without being
    // touched.
    struct FormRead {
        PipeOutcome outcome = PipeOutcome::failed;
        std::string data;
    };

    explicit Impl(wl_display* display) : display(display) {}
    ~Impl();

    bool bind();
    bool usable() const { return !lost && device; }
    bool flush();
    void lose();
    void onReadable();

    int receive(Offer& offer, const std::string& format);
    std::optional<std::string> readNow(Offer& offer, const std::string& format, std::size_t limit);
    std::optional<std::string> passwordHintNow(Offer& offer);
    // Reads the forms one after the other on a worker, until the deadline; `then` gets them on the main
    // thread.
    void readLater(const std::shared_ptr<Offer>& offer, std::vector<Form> forms, Clock::time_point deadline,
                   std::function<void(std::vector<FormRead>)> then);
    // Runs work on a thread; then, on the main thread, joins it and runs `then`.
    void runWorker(std::function<void()> work, std::function<void()> then);

    bool write(OwnContents contents);
    void clear();

    // Protocol events.
    void global(wl_registry* registry, std::uint32_t name, const char* interface);
    void dataOffer(zwlr_data_control_offer_v1* proxy);
    void selection(zwlr_data_control_offer_v1* proxy);
    void finished();
    void send(zwlr_data_control_source_v1* source, const char* format, int fd);
    void cancelled(zwlr_data_control_source_v1* source);
    void clearSynced();

    wl_display* display;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    // Deliveries from the workers; they go with it.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    // Offers announced but not selected yet.
    std::map<zwlr_data_control_offer_v1*, std::shared_ptr<Offer>> announced;
    // The current contents: another program's, this program's own, or neither.
    std::shared_ptr<Offer> other;
    // Shared with the workers that are sending it, which may outlast its time as the current
    // contents.
    std::shared_ptr<const OwnContents> own;
    // This program's sources the compositor has not cancelled yet, and the latest of them while live.
    std::map<zwlr_data_control_source_v1*, std::shared_ptr<const OwnContents>> sources;
    zwlr_data_control_source_v1* liveSource = nullptr;
    // Pending while the compositor has not yet handled this program's clear.
    wl_callback* clearSync = nullptr;

    // Rises with each write and clear made here and each selection taken in from another program;
    // the starting contents do not count.
    std::int64_t changeCount = 0;
    std::function<void()> changeHandler;
    bool started = false;  // the starting contents are in
    bool lost = false;

    // A list because each worker's entry is found again by its address, which must not move while
    // others are added and removed.
    std::list<std::thread> workers;
    // Written once, by the destructor, and never read, so it stays readable and stops all workers
    // rather than just the first to notice.
    int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

namespace {

using Impl = WaylandDataControlPasteboard::Impl;

const wl_registry_listener registryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        static_cast<Impl*>(data)->global(registry, name, interface);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const zwlr_data_control_offer_v1_listener offerListener{
    [](void* data, zwlr_data_control_offer_v1*, const char* format) {
        static_cast<Offer*>(data)->formats.emplace_back(format);
    },
};

const zwlr_data_control_device_v1_listener deviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Impl*>(data)->dataOffer(offer);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Impl*>(data)->selection(offer);
    },
    [](void* data, zwlr_data_control_device_v1*) { static_cast<Impl*>(data)->finished(); },
    // The primary selection is not the pasteboard (and is not asked for at version 1).
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        if (offer) zwlr_data_control_offer_v1_destroy(offer);
    },
};

const zwlr_data_control_source_v1_listener sourceListener{
    [](void* data, zwlr_data_control_source_v1* source, const char* format, std::int32_t fd) {
        static_cast<Impl*>(data)->send(source, format, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) { static_cast<Impl*>(data)->cancelled(source); },
};

const wl_callback_listener clearSyncListener{
    [](void* data, wl_callback*, std::uint32_t) { static_cast<Impl*>(data)->clearSynced(); },
};

}  // namespace

// Takes two round trips: the first brings the globals, the second the device's first events.
// Without a seat or the data control manager there is nothing to watch, and the caller drops the
// object.
bool Impl::bind() {
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    if (wl_display_roundtrip(display) < 0 || !manager || !seat) return false;
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    // The selection of the moment comes at once; it is the starting contents.
    if (wl_display_roundtrip(display) < 0 || !device) return false;
    // False until here, so that selection() took in the starting contents without counting them or
    // calling a handler.
    started = true;
    // Made only after the round trips, which read the socket themselves.
    notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context.get(), [this] { onReadable(); });
    return true;
}

// The order matters. Events stop first; then the workers are told to stop and joined, as they use
// `context` and `cancel`; then queued deliveries and offers go, while their connection is still
// open; the display comes last, after its proxies. Members may be null, since a failed bind() ends
// here too.
Impl::~Impl() {
    notifier.reset();
    ::eventfd_write(cancel, 1);
    for (auto& worker : workers) worker.join();
    // Deliveries still queued go with it, and with them the offers they hold.
    context.reset();
    ::close(cancel);
    announced.clear();
    other.reset();
    for (const auto& [source, contents] : sources) zwlr_data_control_source_v1_destroy(source);
    if (clearSync) wl_callback_destroy(clearSync);
    if (device) zwlr_data_control_device_v1_destroy(device);
    if (manager) zwlr_data_control_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

// Keeps the first seat and the first manager announced and ignores further ones, so with several
// seats the clipboard followed is the first seat's.
void Impl::global(wl_registry* registry, std::uint32_t name, const char* interface) {
    if (!seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

bool Impl::flush() {
    if (lost) return false;
    // EAGAIN means that the socket is full, not broken: the requests stay in the library's buffer
    // and leave with a later flush.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        lose();
        return false;
    }
    return true;
}

// Final, as nothing sets `lost` back. Dropping the contents makes later questions answer empty at
// once instead of waiting on a dead connection; the remaining proxies are left to the destructor.
void Impl::lose() {
    if (lost) return;
    lost = true;
    // A closed socket stays readable and would otherwise wake onReadable() over and over.
    if (notifier) notifier->setEnabled(false);
    announced.clear();
    other.reset();
    own.reset();
    liveSource = nullptr;
}

void Impl::onReadable() {
    if (lost) return;
    // Reading can be prepared only while no event is queued, so leftover events are dispatched
    // first, until the queue is empty.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return lose();
    if (wl_display_read_events(display) < 0) return lose();
    if (wl_display_dispatch_pending(display) < 0) return lose();
    // Handling events makes requests too, such as destroying replaced offers, and these have to be
    // sent.
    flush();
}

void Impl::dataOffer(zwlr_data_control_offer_v1* proxy) {
    auto offer = std::make_shared<Offer>(proxy);
    // Added before returning to the dispatcher, because the offer's formats follow as events of
    // their own.
    zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer.get());
    // The listener holds the offer's plain address. It stays valid when selection() moves the
    // offer on, since only the shared pointer changes place.
    announced[proxy] = std::move(offer);
}

// Decides whose contents the clipboard now holds; a null proxy means it is empty. The selected
// offer is taken over and the other announced ones are dropped, which destroys their proxies.
void Impl::selection(zwlr_data_control_offer_v1* proxy) {
    std::shared_ptr<Offer> offer;
    if (auto found = announced.find(proxy); proxy && found != announced.end()) offer = found->second;
    announced.clear();
    // The compositor cancels this program's source before it hands the clipboard to another, so a
    // selection while it is live is the echo of its own write; one while a clear is pending, of its clear.
    if (liveSource) return;
    if (!proxy && clearSync) return;
    own.reset();
    other = std::move(offer);
    if (!started) return;
    // Counted at once, while the handler runs later from the event loop. After two selections in
    // one batch the count has already risen by 2 when the handler is first called.
    ++changeCount;
    // Told after the compositor's events are handled: the reader may ask it for the contents.
    if (changeHandler)
        QMetaObject::invokeMethod(
            context.get(),
            [this] {
                if (const auto handler = changeHandler) handler();  // it may replace itself
            },
            Qt::QueuedConnection);
}

void Impl::finished() {
    // The seat is gone: no clipboard any more.
    zwlr_data_control_device_v1_destroy(device);
    // Keeps the destructor from destroying the device again and makes usable() false.
    device = nullptr;
    lose();
}

// Takes over the descriptor: it is closed here when there is nothing to send, otherwise by
// writePipe(). The source may be one already replaced but not yet cancelled, hence the lookup in
// `sources` instead of using `own`.
void Impl::send(zwlr_data_control_source_v1* source, const char* format, int fd) {
    const auto found = sources.find(source);
    const std::string* bytes = found != sources.end() ? found->second->bytes(format) : nullptr;
    if (!bytes) {
        ::close(fd);
        return;
    }
    // `bytes` points into the contents, so the worker holds them too; cancelled() may erase the
    // source while the write is still going on.
    runWorker([fd, contents = found->second, bytes, cancel = cancel] { writePipe(fd, *bytes, cancel); }, {});
}

void Impl::cancelled(zwlr_data_control_source_v1* source) {
    sources.erase(source);
    zwlr_data_control_source_v1_destroy(source);
    // Compared because a new write replaces the old source: the old one's cancellation arrives
    // when liveSource is already the new one, which has to stay.
    if (liveSource == source) liveSource = nullptr;
}

void Impl::clearSynced() {
    wl_callback_destroy(clearSync);
    clearSync = nullptr;
}

void Impl::runWorker(std::function<void()> work, std::function<void()> then) {
    // The entry is made before the thread starts, so that its address can be handed to the thread
    // and used later to find it.
    workers.emplace_back();
    auto* worker = &workers.back();
    *worker = std::thread([this, worker, work = std::move(work), then = std::move(then)]() mutable {
        work();
        QMetaObject::invokeMethod(
            context.get(),
            [this, worker, then = std::move(then)] {
                for (auto it = workers.begin(); it != workers.end(); ++it) {
                    if (&*it != worker) continue;
                    // Hardly waits: posting this call was the last thing the worker did.
                    it->join();
                    workers.erase(it);
                    break;
                }
                // Runs last, after the entry is gone, as it may start a worker of its own;
                // readContents() does so once the hint is read.
                if (then) then();
            },
            Qt::QueuedConnection);
    });
}

// Asks the offer's program for one format and returns the read end of the pipe, which the caller
// must close, or -1.
int Impl::receive(Offer& offer, const std::string& format) {
    if (!usable()) return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    zwlr_data_control_offer_v1_receive(offer.proxy, format.c_str(), fds[1]);
    ::close(fds[1]);  // the request carries its own copy
    // The other side cannot begin to write before the request has left the buffer.
    if (!flush()) {
        ::close(fds[0]);
        return -1;
    }
    return fds[0];
}

// Waits on the calling thread, at most kReadTimeLimit for a format not read before.
std::optional<std::string> Impl::readNow(Offer& offer, const std::string& format, std::size_t limit) {
    if (!offer.offers(format)) return std::nullopt;
    if (const auto found = offer.readForms.find(format); found != offer.readForms.end()) return found->second;
    std::optional<std::string> result;
    const int fd = receive(offer, format);
    if (fd >= 0) {
        std::string data;
        if (readPipe(fd, limit, Clock::now() + kReadTimeLimit, -1, data) == PipeOutcome::complete)
            result = std::move(data);
        ::close(fd);
    }
    // Failures are remembered as well, so a program that does not answer costs the wait once per
    // offer and format, not at every question.
    offer.readForms[format] = result;
    return result;
}

std::optional<std::string> Impl::passwordHintNow(Offer& offer) {
    return readNow(offer, kPasswordHintFormat, kPasswordHintLimit);
}

void Impl::readLater(const std::shared_ptr<Offer>& offer, std::vector<Form> forms, Clock::time_point deadline,
                     std::function<void(std::vector<FormRead>)> then) {
    std::vector<int> fds;
    // All requests are made here, on the main thread, before the worker starts; the worker touches
    // only the pipes.
    for (const auto& form : forms) fds.push_back(receive(*offer, form.format));
    // Filled by the worker and read on the main thread after the worker has been joined, so it
    // needs no lock.
    auto reads = std::make_shared<std::vector<FormRead>>(forms.size());
    runWorker(
        [fds, forms = std::move(forms), reads, deadline, cancel = cancel] {
            bool stop = false;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // Skipped, not removed: results stay at the same index as their forms, on which
                // readContents() counts.
                if (fds[i] < 0) continue;
                auto& read = (*reads)[i];
                // Once one form was too large or the time ran out, the later ones are only closed.
                // If the first of two is oversized, the second keeps its initial outcome, failed.
                if (!stop) {
                    read.outcome = readPipe(fds[i], forms[i].limit, deadline, cancel, read.data);
                    // Past the limit or the time there is no point in reading on.
                    stop = read.outcome != PipeOutcome::complete && read.outcome != PipeOutcome::failed;
                    // Part of a form is of no use, so callers see either the whole of it or
                    // nothing.
                    if (read.outcome != PipeOutcome::complete) read.data.clear();
                }
                ::close(fds[i]);
            }
        },
        [reads, offer, then = std::move(then)] { then(std::move(*reads)); });
}

// Offers the contents under all their formats; the bytes are sent only when a program asks,
// through send(). False means that the connection is unusable.
bool Impl::write(OwnContents contents) {
    if (!usable()) return false;
    auto data = std::make_shared<const OwnContents>(std::move(contents));
    auto* source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const auto& [format, bytes] : data->formats)
        zwlr_data_control_source_v1_offer(source, format.c_str());
    zwlr_data_control_device_v1_set_selection(device, source);
    // Recorded before the flush, so that the destructor destroys the source even if sending fails.
    sources[source] = data;
    if (!flush()) return false;
    // From here on selection() takes what arrives for the echo of this write, until the source is
    // cancelled.
    liveSource = source;
    own = std::move(data);
    other.reset();
    // Counted without calling the change handler, which hears only of other programs' changes.
    ++changeCount;
    return true;
}

void Impl::clear() {
    if (!usable()) return;
    zwlr_data_control_device_v1_set_selection(device, nullptr);
    // A second clear replaces the first one's callback, so the clear counts as pending until the
    // latest is handled.
    if (clearSync) wl_callback_destroy(clearSync);
    // The compositor answers requests in order. An empty selection that arrives before this
    // callback therefore belongs to the clear and must not be counted again by selection().
    clearSync = wl_display_sync(display);
    wl_callback_add_listener(clearSync, &clearSyncListener, this);
    if (!flush()) return;
    own.reset();
    other.reset();
    ++changeCount;
}

std::unique_ptr<WaylandDataControlPasteboard> WaylandDataControlPasteboard::connect(
    const std::optional<std::string>& displayName) {
    // Without a name the library takes the display from the environment.
    wl_display* display = wl_display_connect(displayName ? displayName->c_str() : nullptr);
    if (!display) return nullptr;
    // Owns the display from here on, so a failed bind() needs no cleanup of its own.
    auto impl = std::make_unique<Impl>(display);
    if (!impl->bind()) return nullptr;
    return std::unique_ptr<WaylandDataControlPasteboard>(new WaylandDataControlPasteboard(std::move(impl)));
}

WaylandDataControlPasteboard::WaylandDataControlPasteboard(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}
WaylandDataControlPasteboard::~WaylandDataControlPasteboard() = default;

bool WaylandDataControlPasteboard::isConnected() const { return impl_->usable(); }
std::int64_t WaylandDataControlPasteboard::changeCount() const { return impl_->changeCount; }
void WaylandDataControlPasteboard::clearContents() { impl_->clear(); }
PasteboardWatch WaylandDataControlPasteboard::watch() const {
    return impl_->usable() ? PasteboardWatch::announced : PasteboardWatch::unavailable;
}
void WaylandDataControlPasteboard::setChangeHandler(std::function<void()> handler) {
    impl_->changeHandler = std::move(handler);
}

// Own contents list their formats as offered. For another program's the password hint is read
// first, which can make the first call wait.
std::vector<std::string> WaylandDataControlPasteboard::types() const {
    if (impl_->own) {
        std::vector<std::string> names;
        for (const auto& [format, bytes] : impl_->own->formats) names.push_back(format);
        return names;
    }
    if (!impl_->other) return {};
    return clipboardTypeNames(impl_->other->formats, impl_->passwordHintNow(*impl_->other));
}

std::optional<std::string> WaylandDataControlPasteboard::string() const {
    if (impl_->own) return impl_->own->text;
    if (!impl_->other) return std::nullopt;
    const auto format = preferredTextFormat(impl_->other->formats);
    if (!format) return std::nullopt;
    // No limit on the size here, only on the time; readContents() is the one that bounds both.
    const auto data = impl_->readNow(*impl_->other, format->name, std::string().max_size());
    if (!data) return std::nullopt;
    return clipboardText(*data, format->latin1);
}

std::vector<std::filesystem::path> WaylandDataControlPasteboard::fileURLs() const {
    if (impl_->own) return impl_->own->files;
    if (!impl_->other) return {};
    const auto list = impl_->readNow(*impl_->other, kUriListFormat, std::string().max_size());
    return list ? localFilesOfUriList(*list) : std::vector<std::filesystem::path>{};
}

bool WaylandDataControlPasteboard::setString(std::string_view text) {
    OwnContents contents;
    addText(contents, std::string(text));
    return impl_->write(std::move(contents));
}

bool WaylandDataControlPasteboard::writeFileURLs(const std::vector<std::filesystem::path>& files,
                                                 PasteboardFileIntent intent) {
    const auto forms = clipboardFileFormats(files, intent);
    OwnContents contents;
    contents.formats = forms.formats;
    // Added behind the file formats: bytes() returns the first match, so if both lists hold a
    // format of the same name, the file form is the one sent.
    addText(contents, forms.text);
    for (const auto& file : files) contents.files.push_back(support::standardizedPath(file));
    return impl_->write(std::move(contents));
}

// Reads another program's contents without blocking, in up to two stages: the password hint if
// offered, then the file list and the text. `done` can run before this returns, when no hint is
// offered and `wanted` declines. A read still under way when the pasteboard is destroyed never
// calls it.
void WaylandDataControlPasteboard::readContents(std::size_t byteLimit, ContentsWanted wanted,
                                                ContentsRead done) {
    // Without another program's contents everything is in memory.
    if (!impl_->other) return Pasteboard::readContents(byteLimit, std::move(wanted), std::move(done));
    // Holding the offer ties the result to the contents of this moment, even if the clipboard
    // changes during the read.
    auto offer = impl_->other;
    // One deadline for both stages: the time spent on the hint is missing from the rest, and if
    // the hint used it all, only the types come back.
    const auto deadline = Clock::now() + kReadTimeLimit;
    // The plain pointer is enough, because deliveries run through `context` and are dropped when
    // Impl is destroyed.
    auto readRest = [impl = impl_.get(), offer, byteLimit, deadline, wanted = std::move(wanted),
                     done = std::move(done)](std::optional<std::string> hint) {
        PasteboardContents contents;
        contents.types = clipboardTypeNames(offer->formats, hint);
        // Asked once the types are known and before any contents are requested, so declined
        // contents are never fetched.
        if (wanted && !wanted(contents.types)) return done(std::move(contents));
        std::vector<Impl::Form> forms;
        const bool uriList = offer->offers(kUriListFormat);
        // With a byteLimit of 1000 the list may take 4000 bytes, while the text is held to 1000.
        if (uriList) forms.push_back({kUriListFormat, 4 * byteLimit});
        const auto text = preferredTextFormat(offer->formats);
        if (text) forms.push_back({text->name, byteLimit});
        impl->readLater(
            offer, std::move(forms), deadline,
            [contents = std::move(contents), uriList, text, done](std::vector<Impl::FormRead> reads) mutable {
                // Follows the order in which the forms were added: with both present the list is
                // at 0 and the text at 1; with text alone it is at 0.
                std::size_t next = 0;
                if (uriList) {
                    if (reads[next].outcome == PipeOutcome::complete)
                        contents.files = localFilesOfUriList(reads[next].data);
                    contents.oversized = reads[next].outcome == PipeOutcome::oversized;
                    ++next;
                }
                if (text && next < reads.size()) {
                    if (reads[next].outcome == PipeOutcome::complete)
                        contents.string = clipboardText(reads[next].data, text->latin1);
                    contents.oversized = contents.oversized || reads[next].outcome == PipeOutcome::oversized;
                }
                // One form over its limit discards the other too, so oversized contents carry
                // their types and nothing else.
                if (contents.oversized) contents = {contents.types, std::nullopt, {}, true};
                done(std::move(contents));
            });
    };
    if (!offer->offers(kPasswordHintFormat)) return readRest(std::nullopt);
    impl_->readLater(
        offer, {{kPasswordHintFormat, kPasswordHintLimit}}, deadline,
        [readRest = std::move(readRest)](std::vector<Impl::FormRead> reads) mutable {
            // A hint that could not be read whole counts as not given, and reading goes on.
            readRest(reads[0].outcome == PipeOutcome::complete ? std::optional(reads[0].data) : std::nullopt);
        });
}

}  // namespace velmo::platform::linux_impl
