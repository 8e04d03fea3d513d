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
    void setString(const std::string& text) override;
    // The clipboard's "text/uri-list" entries that name local files.
    std::vector<std::string> fileURLs() const override;

private:
    std::int64_t changeCount_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace velmo::platform::linux_impl
