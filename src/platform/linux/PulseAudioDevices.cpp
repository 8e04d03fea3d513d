/*
 * Talks to a sound server through libpulse's asynchronous calls and makes each look synchronous. A
 * public method hands Impl::run a lambda that starts one request; run connects if needed, starts
 * it under the loop's lock and sleeps until a callback on Pulse's thread has stored the answer and
 * called finish(). The answer goes into a struct on the caller's stack, reached through the
 * callback's data pointer. One context and one done flag serve every request, so requests must
 * follow one another. A request without an answer comes back as nullopt or false.
 */
#include "platform/linux/PulseAudioDevices.h"

#include <pulse/pulseaudio.h>

#include "support/SharedLibrary.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace velmo::platform::linux_impl {

namespace {

constexpr auto kTimeout = std::chrono::seconds(2);

// Sinks and sources have index spaces of their own: the top bit tells them apart, and 0 stays free for
// "no device".
constexpr std::uint32_t kSourceBit = 0x80000000u;
bool isSource(AudioDevices::DeviceId id) { return (id & kSourceBit) != 0; }
// Undoes sinkId and sourceId: sink 0 has id 1 and source 0 has id 0x80000001, and both come back
// as 0. Id 0 would wrap around to 0xFFFFFFFF, so callers rule it out first.
std::uint32_t indexOf(AudioDevices::DeviceId id) { return (id & ~kSourceBit) - 1; }
AudioDevices::DeviceId sinkId(std::uint32_t index) { return index + 1; }
AudioDevices::DeviceId sourceId(std::uint32_t index) { return (index + 1) | kSourceBit; }

// libpulse, opened at the first question to the sound server: a launch loads it only when asked.
#define PULSE_FUNCTIONS(F)                                                                              \
    F(pa_context_connect) F(pa_context_disconnect) F(pa_context_get_server_info)                        \
    F(pa_context_get_sink_info_by_index) F(pa_context_get_sink_info_by_name)                            \
    F(pa_context_get_sink_info_list) F(pa_context_get_source_info_by_index)                             \
    F(pa_context_get_source_info_by_name) F(pa_context_get_source_info_list) F(pa_context_get_state)    \
    F(pa_context_new) F(pa_context_set_default_sink) F(pa_context_set_sink_mute_by_index)               \
    F(pa_context_set_source_mute_by_index) F(pa_context_set_state_callback) F(pa_context_unref)         \
    F(pa_operation_cancel) F(pa_operation_unref) F(pa_threaded_mainloop_free)                           \
    F(pa_threaded_mainloop_get_api) F(pa_threaded_mainloop_lock) F(pa_threaded_mainloop_new)            \
    F(pa_threaded_mainloop_start) F(pa_threaded_mainloop_stop) F(pa_threaded_mainloop_unlock)
// The list is expanded twice, here for the members and in pulse() to fill them, so a function
// added to PULSE_FUNCTIONS is both declared and looked up.
struct PulseApi {
    PULSE_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// Throws std::runtime_error when the library or one of its functions is missing.
const PulseApi& pulse() {
    // Initialised once, even when several threads ask. If the lambda throws, the static stays
    // uninitialised and the next call tries again.
    static const PulseApi loaded = [] {
        void* library = support::openSharedLibrary("libpulse.so.0");
        PulseApi api{};
        PULSE_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        return api;
    }();
    return loaded;
}

// Holds copies of what a callback is shown, because Pulse's own structs and strings are valid only
// while the callback runs.
struct DeviceInfo {
    // The server's internal name, which setDefaultOutput needs; name() returns the description
    // instead.
    std::string name;
    std::string description;
    // Stays 0 for a source.
    int channels = 0;
    bool muted = false;
};

}  // namespace

struct PulseAudioDevices::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // One request at a time: its answer comes on Pulse's thread.
    std::mutex mutex;
    std::condition_variable answered;
    // Guarded by mutex, set by finish() and cleared before a request starts. The waits test it, so
    // an answer that arrives before the wait begins is not lost.
    bool done = false;

    // The library and the loop's thread come with the first request.
    std::once_flag started;

    bool ensureLoop() {
        // A missing library returns normally from the lambda, so call_once counts it as done, and
        // later requests fail at once without trying the library again.
        std::call_once(started, [this] {
            try {
                loop = pulse().pa_threaded_mainloop_new();
            } catch (const std::runtime_error&) {
                return;  // no library: no devices
            }
            if (loop && pulse().pa_threaded_mainloop_start(loop) != 0) {
                pulse().pa_threaded_mainloop_free(loop);
                loop = nullptr;
            }
        });
        return loop != nullptr;
    }
    // Without a loop there is nothing to release, and pulse(), which can throw, is not touched.
    // The context goes first because it uses the loop. The lock must be given up before the stop,
    // which waits for the loop's thread to end.
    ~Impl() {
        if (!loop) return;
        pulse().pa_threaded_mainloop_lock(loop);
        dropContext();
        pulse().pa_threaded_mainloop_unlock(loop);
        pulse().pa_threaded_mainloop_stop(loop);
        pulse().pa_threaded_mainloop_free(loop);
    }

    // Under the loop's lock.
    void dropContext() {
        if (!context) return;
        // Disconnecting is itself a change of state; with the callback still set it would call
        // finish().
        pulse().pa_context_set_state_callback(context, nullptr, nullptr);
        pulse().pa_context_disconnect(context);
        pulse().pa_context_unref(context);
        context = nullptr;
    }

    // Called from Pulse's callbacks, which run with the loop's lock held. It takes mutex inside
    // that lock, so no code may ask for the loop's lock while it holds mutex.
    void finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        answered.notify_all();
    }

    // Starts the request under the loop's lock and waits for finish() from its callback. A request
    // that does not answer in time is cancelled, so its callback never runs afterwards.
    template <class Start>
    bool run(Start&& start) {
        if (!ensureLoop() || !ensureConnected()) return false;
        pulse().pa_threaded_mainloop_lock(loop);
        {
            // Cleared before the request starts, since its callback may run as soon as the loop's
            // lock is released.
            std::lock_guard lock(mutex);
            done = false;
        }
        pa_operation* operation = start(context);
        pulse().pa_threaded_mainloop_unlock(loop);
        // No operation means that the request was not sent, so no callback would come to end the
        // wait.
        if (!operation) return false;
        bool finished = false;
        {
            std::unique_lock lock(mutex);
            // The loop's lock is free here; otherwise Pulse's thread could not run the callback.
            // The predicate covers an early answer and spurious wake-ups, and after a timeout the
            // result is the value of done.
            finished = answered.wait_for(lock, kTimeout, [&] { return done; });
        }
        pulse().pa_threaded_mainloop_lock(loop);
        // The callback writes to a struct on the caller's stack, so it must be ruled out before
        // run returns. Holding the loop's lock keeps it from running during the cancel.
        if (!finished) pulse().pa_operation_cancel(operation);
        pulse().pa_operation_unref(operation);
        pulse().pa_threaded_mainloop_unlock(loop);
        // True says only that a callback answered; what the server said is in the caller's struct.
        return finished;
    }

    // A ready context, connecting (again) when needed. Not under the loop's lock.
    bool ensureConnected() {
        pulse().pa_threaded_mainloop_lock(loop);
        if (context && pulse().pa_context_get_state(context) == PA_CONTEXT_READY) {
            pulse().pa_threaded_mainloop_unlock(loop);
            return true;
        }
        // A context that has failed or was closed cannot be connected again, so a new one takes
        // its place.
        dropContext();
        context = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop), "Velmo");
        if (!context) {
            pulse().pa_threaded_mainloop_unlock(loop);
            return false;
        }
        {
            // pa_context_connect can change the state before it returns, so done is cleared before
            // the callback is set.
            std::lock_guard lock(mutex);
            done = false;
        }
        pulse().pa_context_set_state_callback(
            context,
            [](pa_context* c, void* data) {
                const pa_context_state_t state = pulse().pa_context_get_state(c);
                // The steps between, such as authorizing, are passed over; only a ready context or
                // one that failed or terminated wakes the waiting thread.
                if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                    static_cast<Impl*>(data)->finish();
            },
            this);
        // The null server name selects the default server, and NOAUTOSPAWN keeps the library from
        // starting one when none is running.
        if (pulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            pulse().pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pulse().pa_threaded_mainloop_unlock(loop);
        {
            std::unique_lock lock(mutex);
            answered.wait_for(lock, kTimeout, [&] { return done; });
        }
        pulse().pa_threaded_mainloop_lock(loop);
        // The wait ends alike on success, failure and timeout, so the state itself decides.
        const bool ready = pulse().pa_context_get_state(context) == PA_CONTEXT_READY;
        if (ready)
            pulse().pa_context_set_state_callback(context, nullptr, nullptr);  // later changes would wake a request
        else
            dropContext();
        pulse().pa_threaded_mainloop_unlock(loop);
        return ready;
    }

    struct Query {
        Impl* impl;
        std::optional<DeviceInfo> info;
    };

    // Asks the server afresh about one device. Its callback comes with the info and eol 0, then
    // again with eol above 0; an error, such as an index that no longer exists, comes as a
    // negative eol without info. finish() therefore waits for any eol other than 0, and an unknown
    // device leaves info empty.
    std::optional<DeviceInfo> device(DeviceId id) {
        if (id == 0) return std::nullopt;
        Query query{this, std::nullopt};
        const bool ok = run([&](pa_context* c) {
            if (isSource(id))
                return pulse().pa_context_get_source_info_by_index(
                    c, indexOf(id),
                    [](pa_context*, const pa_source_info* info, int eol, void* data) {
                        auto* q = static_cast<Query*>(data);
                        if (info)
                            q->info = DeviceInfo{info->name, info->description ? info->description : "", 0,
                                                 info->mute != 0};
                        if (eol != 0) q->impl->finish();
                    },
                    &query);
            return pulse().pa_context_get_sink_info_by_index(
                c, indexOf(id),
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto* q = static_cast<Query*>(data);
                    if (info)
                        q->info = DeviceInfo{info->name, info->description ? info->description : "",
                                             info->channel_map.channels, info->mute != 0};
                    if (eol != 0) q->impl->finish();
                },
                &query);
        });
        return ok ? query.info : std::nullopt;
    }

    struct Success {
        Impl* impl;
        bool ok = false;
    };
    // The common callback of the requests that change something; success is 0 when the server did
    // not carry out the change.
    static void succeeded(pa_context*, int success, void* data) {
        auto* s = static_cast<Success*>(data);
        s->ok = success != 0;
        s->impl->finish();
    }
};

PulseAudioDevices::PulseAudioDevices() : impl_(std::make_unique<Impl>()) {}
PulseAudioDevices::~PulseAudioDevices() = default;

// Takes two requests, because the server gives its defaults by name while ids are built from
// indexes. The result is nullopt when a request goes unanswered, and 0 when the server answered
// but there is no such device.
std::optional<AudioDevices::DeviceId> PulseAudioDevices::defaultDevice(Scope scope) {
    struct Names {
        Impl* impl;
        std::string sink, source;
        bool read = false;
    } names{impl_.get(), {}, {}, false};
    const bool ok = impl_->run([&](pa_context* c) {
        return pulse().pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* n = static_cast<Names*>(data);
                if (info) {
                    n->sink = info->default_sink_name ? info->default_sink_name : "";
                    n->source = info->default_source_name ? info->default_source_name : "";
                    n->read = true;
                }
                n->impl->finish();
            },
            &names);
    });
    if (!ok || !names.read) return std::nullopt;
    // Refers into names, which outlives the second request, so the pointer from c_str() stays
    // valid.
    const std::string& wanted = scope == Scope::output ? names.sink : names.source;
    if (wanted.empty()) return 0;
    struct Lookup {
        Impl* impl;
        std::optional<std::uint32_t> index;
    } lookup{impl_.get(), std::nullopt};
    const bool found = impl_->run([&](pa_context* c) {
        if (scope == Scope::input)
            return pulse().pa_context_get_source_info_by_name(
                c, wanted.c_str(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* l = static_cast<Lookup*>(data);
                    if (info) l->index = info->index;
                    if (eol != 0) l->impl->finish();
                },
                &lookup);
        return pulse().pa_context_get_sink_info_by_name(
            c, wanted.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* l = static_cast<Lookup*>(data);
                if (info) l->index = info->index;
                if (eol != 0) l->impl->finish();
            },
            &lookup);
    });
    if (!found) return std::nullopt;
    // A default that names no existing device is no device.
    if (!lookup.index) return 0;
    return scope == Scope::output ? sinkId(*lookup.index) : sourceId(*lookup.index);
}

// Outputs come first, then inputs, each in the server's order. If either request goes unanswered
// the result is nullopt, so outputs alone are never passed off as the full list.
std::optional<std::vector<AudioDevices::DeviceId>> PulseAudioDevices::devices() {
    struct List {
        Impl* impl;
        std::vector<DeviceId> ids;
    } list{impl_.get(), {}};
    const bool sinks = impl_->run([&](pa_context* c) {
        return pulse().pa_context_get_sink_info_list(
            c,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* l = static_cast<List*>(data);
                if (info) l->ids.push_back(sinkId(info->index));
                if (eol != 0) l->impl->finish();
            },
            &list);
    });
    if (!sinks) return std::nullopt;
    const bool sources = impl_->run([&](pa_context* c) {
        return pulse().pa_context_get_source_info_list(
            c,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* l = static_cast<List*>(data);
                if (info) l->ids.push_back(sourceId(info->index));
                if (eol != 0) l->impl->finish();
            },
            &list);
    });
    if (!sources) return std::nullopt;
    return list.ids;
}

std::optional<int> PulseAudioDevices::outputChannelCount(DeviceId device) {
    const auto info = impl_->device(device);
    if (!info) return std::nullopt;
    return info->channels;
}

std::optional<std::string> PulseAudioDevices::name(DeviceId device) {
    const auto info = impl_->device(device);
    // The description is empty when the server gave none, and that counts as having no name.
    if (!info || info->description.empty()) return std::nullopt;
    return info->description;
}

bool PulseAudioDevices::hasMute(DeviceId device, Scope scope) {
    // Every Pulse device has a mute control; the scope must match the kind of device.
    return device != 0 && isSource(device) == (scope == Scope::input) && impl_->device(device).has_value();
}

std::optional<bool> PulseAudioDevices::isMuted(DeviceId device, Scope scope) {
    // Id 0 has no source bit and passes as an output here; device() then turns it into nullopt.
    if (isSource(device) != (scope == Scope::input)) return std::nullopt;
    const auto info = impl_->device(device);
    if (!info) return std::nullopt;
    return info->muted;
}

bool PulseAudioDevices::setMuted(DeviceId device, Scope scope, bool muted) {
    if (device == 0 || isSource(device) != (scope == Scope::input)) return false;
    Impl::Success result{impl_.get(), false};
    const bool ok = impl_->run([&](pa_context* c) {
        return isSource(device)
                   ? pulse().pa_context_set_source_mute_by_index(c, indexOf(device), muted, &Impl::succeeded, &result)
                   : pulse().pa_context_set_sink_mute_by_index(c, indexOf(device), muted, &Impl::succeeded, &result);
    });
    // ok tells that the server answered, result.ok that it accepted the change; both are needed.
    return ok && result.ok;
}

bool PulseAudioDevices::setDefaultOutput(DeviceId device) {
    if (device == 0 || isSource(device)) return false;
    // Pulse sets the default sink by name, so the index is first turned into a name. A device that
    // is gone by now ends here with false.
    const auto info = impl_->device(device);
    if (!info) return false;
    Impl::Success result{impl_.get(), false};
    const bool ok = impl_->run([&](pa_context* c) {
        return pulse().pa_context_set_default_sink(c, info->name.c_str(), &Impl::succeeded, &result);
    });
    return ok && result.ok;
}

}  // namespace velmo::platform::linux_impl
