#pragma once

#include <QMetaObject>
#include <QObject>
#include <list>
#include <memory>
#include <thread>

#include "platform/Pasteboard.h"

class QMimeData;

namespace velmo::platform::linux_impl {

class X11ClipboardOwnerWatch;

// The session clipboard through Qt. The change count starts at 0 and grows by one with every change of
// the clipboard that Qt reports, by this program or another. Without a graphical Qt application there
// is no clipboard and the count never moves. Build it on the main thread.
//
// Types are the MIME formats of the contents, plus "concealed" when a password manager marks them
// secret ("x-kde-passwordManagerHint"). Files are read from "text/uri-list" and written as
// "text/uri-list", "x-special/gnome-copied-files" (for GNOME's file manager) and plain paths; a cut also
// as "application/x-kde-cutselection" (for KDE's), so that a paste there moves the files.
//
// On X11 the count follows the server's announcements of a new clipboard owner (XFixes, on a connection
// of its own), which also call the change handler at once. So it does on Wayland where $DISPLAY names
// the compositor's XWayland, whose bridge owns the X clipboard for every Wayland program's copy (an
// owner given up is no copy there). Elsewhere it follows what Qt reports, and other programs' copies
// are not watched: Qt on Wayland hears of them only while a window of ours has the focus.
// Where the owner is watched, readContents reads on a worker thread, on an X connection of its own,
// and stops at the limit; elsewhere it reads through Qt on the main thread.
class QtPasteboard : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return changeCount_; }
    void clearContents() override;
    std::vector<std::string> types() const override;
    std::optional<std::string> string() const override;
    std::vector<std::filesystem::path> fileURLs() const override;
    bool setString(std::string_view text) override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files,
                       PasteboardFileIntent intent = PasteboardFileIntent::copy) override;
    void readContents(std::size_t byteLimit, ContentsWanted wanted, ContentsRead done) override;
    void setChangeHandler(std::function<void()> handler) override { changeHandler_ = std::move(handler); }
    PasteboardWatch watch() const override;

private:
    void changed();
    void ownerChanged(unsigned long owner);
    void announce();
    // Puts the data on the clipboard and counts it as exactly one change.
    bool write(QMimeData* data);

    struct Read {
        std::thread worker;
        int cancel = -1;  // an eventfd the worker watches
    };
    void finish(Read* read);

    std::int64_t changeCount_ = 0;
    // The reads under way; their results are delivered through the context, on the main thread.
    std::list<std::unique_ptr<Read>> reads_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    QMetaObject::Connection connection_;
    bool clearing_ = false;  // also while writing: the write counts itself
    std::function<void()> changeHandler_;
    std::unique_ptr<X11ClipboardOwnerWatch> ownerWatch_;
    // Qt is on Wayland and the owner watched is XWayland's bridge.
    bool bridged_ = false;
    // The window Qt owns the clipboard with once it wrote to it: its announcements are our own writes.
    unsigned long ownOwner_ = 0;
    // Our clear gave the clipboard up: the announcement of no owner that follows is not a copy.
    bool ownClearPending_ = false;
    // On X11 a clear is reported once more when the server announces the clipboard without an owner.
    bool echoPending_ = false;
};

}  // namespace velmo::platform::linux_impl
