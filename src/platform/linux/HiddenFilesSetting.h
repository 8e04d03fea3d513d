#pragma once

#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

// One file manager's own setting that shows or hides hidden files.
class HiddenFilesSetting {
public:
    virtual ~HiddenFilesSetting() = default;
    // The file manager's program, as it is named on PATH and in the process table ("thunar").
    virtual std::string program() const = 0;
    // Whether it shows hidden files; nothing when the setting cannot be reached.
    virtual std::optional<bool> shown() = 0;
    // Whether the setting now holds the value.
    virtual bool setShown(bool shown) = 0;
    // Whether the file manager's open windows follow a change at once; otherwise only the windows
    // (or folders) it opens afterwards do.
    virtual bool appliesToOpenWindows() const = 0;
};

}  // namespace velmo::platform::linux_impl
