#pragma once

#include <QMetaObject>

#include "platform/Pasteboard.h"

namespace velmo::platform::linux_impl {

// The session clipboard through Qt. The change count starts at 0 and grows by one with every change of
// the clipboard that Qt reports, by this program or another. Without a graphical Qt application there
// is no clipboard and the count never moves. Build it on the main thread.
class QtPasteboard : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return changeCount_; }
    void clearContents() override;
    void setString(const std::string& text) override;

private:
    void changed();

    std::int64_t changeCount_ = 0;
    QMetaObject::Connection connection_;
    bool clearing_ = false;
    // On X11 a clear is reported once more when the server announces the clipboard without an owner.
    bool echoPending_ = false;
};

}  // namespace velmo::platform::linux_impl
