#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::platform {

// The types of files: what a file holds, what an extension names, and whether a type is a kind of
// text or of image. A type is the system's own identifier (a MIME type on Linux).
class ContentTypes {
public:
    virtual ~ContentTypes() = default;

    // The type of the file at the path, judged by its name and, where the system does, its contents.
    // Nothing when the file cannot be judged. Call it on regular files only: it may read the file.
    virtual std::optional<std::string> typeOfFile(const std::filesystem::path& file) const = 0;
    // The type of data that a file-name extension (without its full stop) names; nothing when the
    // system knows no such type.
    virtual std::optional<std::string> typeForExtension(std::string_view extension) const = 0;
    virtual bool conformsToText(const std::string& type) const = 0;
    virtual bool conformsToImage(const std::string& type) const = 0;
};

}  // namespace velmo::platform
