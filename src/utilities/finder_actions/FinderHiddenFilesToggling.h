#pragma once

namespace velmo {

// Flips whether the file manager shows hidden files. Throws on failure.
class FinderHiddenFilesToggling {
public:
    virtual ~FinderHiddenFilesToggling() = default;
    virtual void toggle() = 0;
};

}  // namespace velmo
