#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::platform {

// The general pasteboard (the clipboard) of the session.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows by one each time any program puts new contents on the pasteboard, so two equal counts
    // mean the contents did not change in between. Main thread only.
    virtual std::int64_t changeCount() const = 0;
    // Clears the pasteboard and puts the text on it as its one plain-text item. Main thread only.
    virtual void setString(const std::string& text) = 0;
    // The local files on the pasteboard, as absolute standardized paths in their order; nothing else
    // (other URLs, text) counts. Main thread only.
    virtual std::vector<std::string> fileURLs() const = 0;
};

}  // namespace velmo::platform
