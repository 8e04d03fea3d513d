#pragma once

#include <cstdint>
#include <string>

namespace velmo::platform {

// The general pasteboard (the clipboard) of the session.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows by one each time any program puts new contents on the pasteboard, so two equal counts
    // mean the contents did not change in between. Main thread only.
    virtual std::int64_t changeCount() const = 0;
    // Removes everything the pasteboard holds. Counts as one change, however the system reports it.
    // Main thread only.
    virtual void clearContents() = 0;
    // Puts the text on the pasteboard as its plain-text contents. Main thread only.
    virtual void setString(const std::string& text) = 0;
};

}  // namespace velmo::platform
