#pragma once

#include <filesystem>

namespace velmo {

// Opens a terminal window in a folder. Throws on failure.
class TerminalOpening {
public:
    virtual ~TerminalOpening() = default;
    virtual void open(const std::filesystem::path& folder) = 0;
};

}  // namespace velmo
