#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/Pasteboard.h"

namespace velmo::platform::linux_impl {

// The clipboard of a Wayland session through the wlroots data-control protocol, which sway and KWin
// offer to clipboard managers: it sees every program's copy, whichever window has the focus. It opens
// its own connection to the compositor (so it works whatever Qt's platform is) and watches the first
// seat's clipboard; the compositor's events are read on the main loop.
//
// The change count starts at 0; the contents present at connection are not a change. Every later
// selection counts one, except the compositor's echo of this program's own write or clear; a write or
// a clear counts one before it returns.
//
// Another program's contents are read through a pipe for at most kReadTimeLimit; the program's own are
// given from memory (asking the compositor for them would wait on this very loop). Text is offered as
// "text/plain;charset=utf-8", "text/plain", "UTF8_STRING" and "STRING", so XWayland programs read it;
// files in the formats of clipboardFileFormats. Each transfer to another program is written on a
// worker thread.
//
// When the compositor goes away the count stops, the contents read as empty and writes fail; the
// program goes on. Main thread only.
class WaylandDataControlPasteboard : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds kReadTimeLimit{1000};

    // Connects to the compositor (displayName, else $WAYLAND_DISPLAY; a name or an absolute socket
    // path). Nothing when there is none, or it offers no data control or no seat. Needs the Qt
    // application object.
    static std::unique_ptr<WaylandDataControlPasteboard> connect(
        const std::optional<std::string>& displayName = std::nullopt);
    ~WaylandDataControlPasteboard() override;
    WaylandDataControlPasteboard(const WaylandDataControlPasteboard&) = delete;
    WaylandDataControlPasteboard& operator=(const WaylandDataControlPasteboard&) = delete;

    // False once the compositor has gone.
    bool isConnected() const;

    std::int64_t changeCount() const override;
    void clearContents() override;
    std::vector<std::string> types() const override;
    std::optional<std::string> string() const override;
    std::vector<std::filesystem::path> fileURLs() const override;
    bool setString(std::string_view text) override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files,
                       PasteboardFileIntent intent = PasteboardFileIntent::copy) override;
    // Each counted copy of another program is announced, once the compositor's events are handled;
    // once the compositor has gone, nothing is.
    PasteboardWatch watch() const override;
    void setChangeHandler(std::function<void()> handler) override;
    // Reads on a worker thread; the main loop goes on meanwhile.
    void readContents(std::size_t byteLimit, ContentsWanted wanted, ContentsRead done) override;

    struct Impl;

private:
    explicit WaylandDataControlPasteboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl
