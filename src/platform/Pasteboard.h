#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// The general pasteboard (the clipboard) of the session. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows by one each time any program puts new contents on the pasteboard, so two equal counts
    // mean the contents did not change in between.
    virtual std::int64_t changeCount() const = 0;
    // Removes everything the pasteboard holds. Counts as one change, however the system reports it.
    virtual void clearContents() = 0;

    // The names of the types the current contents are offered in (empty when there are none).
    virtual std::vector<std::string> types() const = 0;
    // The contents as plain text, if they are offered as such.
    virtual std::optional<std::string> string() const = 0;
    // The local files on the pasteboard, in pasteboard order, each as a standardized absolute path.
    virtual std::vector<std::filesystem::path> fileURLs() const = 0;
    // Replace the contents; each write counts as one change before it returns. False when nothing
    // could be put on the pasteboard.
    virtual bool setString(std::string_view text) = 0;
    virtual bool writeFileURLs(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace velmo::platform
