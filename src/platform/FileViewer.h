#pragma once

#include <filesystem>
#include <vector>

namespace velmo::platform {

// The file manager as a viewer: shows items in its windows.
class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens the items' folders in the file manager with the items selected, in order. Does nothing
    // when no file manager answers.
    virtual void revealAndSelect(const std::vector<std::filesystem::path>& items) = 0;
};

}  // namespace velmo::platform
