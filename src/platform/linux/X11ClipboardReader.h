#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform::linux_impl {

// The CLIPBOARD selection as another X client reads it, on an X connection of its own (xcb, so that X
// errors come back as answers and no process-wide handler is involved). Blocks the calling thread: run
// it on a worker.
//
// The owner is asked for TARGETS first, then for the chosen targets one by one. Each is read up to its
// byte limit: a larger one is left unread (an incremental transfer is abandoned as soon as it would
// pass the limit) and marks the read as oversized.
struct X11ClipboardRead {
    // The target names offered, without the protocol's own (TARGETS, MULTIPLE, TIMESTAMP…); empty when
    // the clipboard has no owner or the owner did not answer.
    std::vector<std::string> targets;
    // The password managers' mark, "x-kde-passwordManagerHint", as offered (normally "secret").
    std::optional<std::string> passwordHint;
    std::optional<std::string> uriList;  // "text/uri-list"
    std::optional<std::string> text;     // UTF-8
    bool oversized = false;
};

struct X11ClipboardReadOptions {
    std::string displayName;
    std::size_t textLimit = 0;
    std::size_t uriListLimit = 0;
    // Asked with the targets (and "concealed" when the password hint says "secret"); false leaves the
    // contents unread.
    std::function<bool(const std::vector<std::string>& types)> wanted;
    // Readable: stop at once.
    int cancelDescriptor = -1;
    // For each answer of the owner.
    std::chrono::milliseconds answerTimeout{3000};
};

X11ClipboardRead readX11Clipboard(const X11ClipboardReadOptions& options);

// The type names the clipboard history sees: the targets, plus "concealed" for a secret password hint.
std::vector<std::string> clipboardTypeNames(const X11ClipboardRead& read);

}  // namespace velmo::platform::linux_impl
