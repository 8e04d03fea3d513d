#pragma once

namespace velmo {

// Which of the file manager's windows show a change of the hidden-files setting.
enum class HiddenFilesReach {
    openWindows,  // every window, the open ones too
    newWindows,   // the windows opened from now on; open ones keep their view
};

// Flips whether the file manager shows hidden files. Throws on failure.
class FinderHiddenFilesToggling {
public:
    virtual ~FinderHiddenFilesToggling() = default;
    virtual HiddenFilesReach toggle() = 0;
};

}  // namespace velmo
