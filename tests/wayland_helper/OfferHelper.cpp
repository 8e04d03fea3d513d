// Another program's copy in a Wayland session, through the compositor's data control:
//   offer-helper marked TEXT   offers TEXT marked by a password manager as "secret";
//   offer-helper silent TEXT   offers TEXT but never writes it (the pipes stay open, unanswered).
// Prints "offered" once the compositor has the selection, then serves until another program takes the
// clipboard or the compositor goes.
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// One instance lives on main's stack and reaches each listener as its data pointer: the registry
// callback fills seat and manager, main sets marked and text before connecting, and the source
// callbacks use the rest.
struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    bool marked = false;
    std::string text;
    // Descriptors the silent mode owns. While they stay open, a reader gets neither bytes nor end
    // of file; main closes them after its loop.
    std::vector<int> unanswered;
    bool cancelled = false;
};

// Runs once per advertised interface, in whatever order the compositor lists them. The null checks
// keep the first match, so a second seat is ignored.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* state = static_cast<State*>(data);
    if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (!state->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void send(void* data, zwlr_data_control_source_v1*, const char* format, std::int32_t fd) {
    auto* state = static_cast<State*>(data);
    if (!state->marked) {
        state->unanswered.push_back(fd);
        return;
    }
    // The requested format picks the content: the hint type yields "secret", any other type yields
    // TEXT.
    const std::string bytes = std::strcmp(format, "x-kde-passwordManagerHint") == 0 ? "secret" : state->text;
    std::size_t written = 0;
    // A pipe may take only part of the data: if 4 of 10 bytes go through, the next write starts at
    // offset 4 with 6 left.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
}

void cancelled(void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->cancelled = true; }

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is compared only when it exists.
    if (argc != 3 || (std::strcmp(argv[1], "marked") != 0 && std::strcmp(argv[1], "silent") != 0)) {
        std::fprintf(stderr, "usage: %s marked|silent TEXT\n", argv[0]);
        return 2;
    }
    State state;
    state.marked = std::strcmp(argv[1], "marked") == 0;
    state.text = argv[2];
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no compositor\n");
        return 1;
    }
    const wl_registry_listener registryListener{global, [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    // Waits until the compositor has answered the registry request; before this, seat and manager
    // are still null.
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager) {
        std::fprintf(stderr, "no data control\n");
        return 1;
    }
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    const zwlr_data_control_source_v1_listener sourceListener{send, cancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    // Types must be offered before set_selection, since the protocol treats a later offer as an
    // error.
    zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    if (state.marked) zwlr_data_control_source_v1_offer(source, "x-kde-passwordManagerHint");
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("offered\n");
    // Stdout into a pipe is fully buffered, so without the flush a waiting parent would not see
    // the line while the loop below blocks.
    std::fflush(stdout);
    // Dispatch sleeps until events arrive and runs send and cancelled from here; it returns -1
    // once the connection is lost. Either ending exits with 0.
    while (!state.cancelled && wl_display_dispatch(display) >= 0) {
    }
    for (const int fd : state.unanswered) ::close(fd);
    wl_display_disconnect(display);
    return 0;
}
