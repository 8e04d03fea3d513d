#pragma once

#include <map>
#include <mutex>

#include "platform/ContentTypes.h"

namespace velmo::platform::sim {

// Types from a small table of extensions and a parent for each type; a file's type is the one set
// for its path, else the one its extension names. Text is "text/plain" and what descends from it.
class SimContentTypes : public ContentTypes {
public:
    SimContentTypes();

    std::optional<std::string> typeOfFile(const std::filesystem::path& file) const override;
    std::optional<std::string> typeForExtension(std::string_view extension) const override;
    bool conformsToText(const std::string& type) const override;
    bool conformsToImage(const std::string& type) const override;

    // Nothing: the file has no type of its own, whatever its extension.
    void setFileType(const std::filesystem::path& file, std::optional<std::string> type);
    void addType(std::string extension, std::string type, std::string parent);

private:
    bool conformsTo(std::string type, std::string_view ancestor) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> byExtension_;
    std::map<std::string, std::string> parents_;
    std::map<std::filesystem::path, std::optional<std::string>> files_;
};

}  // namespace velmo::platform::sim
