#pragma once

#include "platform/ContentTypes.h"

namespace velmo::platform::linux_impl {

// MIME types from the shared MIME database: a file by its name and contents, an extension by its
// name. Text is "text/plain" and every type that inherits it.
class QtContentTypes : public ContentTypes {
public:
    std::optional<std::string> typeOfFile(const std::filesystem::path& file) const override;
    std::optional<std::string> typeForExtension(std::string_view extension) const override;
    bool conformsToText(const std::string& type) const override;
    bool conformsToImage(const std::string& type) const override;
};

}  // namespace velmo::platform::linux_impl
