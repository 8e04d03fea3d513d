#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmo::platform {

// The user's Trash: moves one item there, as it is (a folder with everything in it). Any thread.
class Trash {
public:
    // Where the item now lies in the Trash; or, when it could not be moved, the system's reason if it
    // gave one (neither: no reason known).
    struct Result {
        std::optional<std::filesystem::path> place;
        std::optional<std::string> error;
    };

    virtual ~Trash() = default;
    virtual Result moveToTrash(const std::filesystem::path& item) = 0;
};

}  // namespace velmo::platform
