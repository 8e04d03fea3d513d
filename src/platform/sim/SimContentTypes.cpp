/*
 * Answers type questions from tables in memory under one mutex. A type set for a path wins over
 * the one its extension names, and text is decided by climbing from a type to its parent. Image
 * types are told by their name alone, without the parents.
 */
#include "platform/sim/SimContentTypes.h"

namespace velmo::platform::sim {

SimContentTypes::SimContentTypes() {
    addType("txt", "text/plain", "application/octet-stream");
    addType("md", "text/markdown", "text/plain");
    addType("csv", "text/csv", "text/plain");
    addType("jpg", "image/jpeg", "application/octet-stream");
    addType("png", "image/png", "application/octet-stream");
    addType("pdf", "application/pdf", "application/octet-stream");
}

std::optional<std::string> SimContentTypes::typeOfFile(const std::filesystem::path& file) const {
    {
        // The lock ends with this block because typeForExtension takes the same non-recursive
        // mutex.
        std::lock_guard lock(mutex_);
        if (auto it = files_.find(file); it != files_.end()) return it->second;
    }
    const std::string extension = file.extension().string();
    // extension() keeps the dot, so a size of 1 is a bare trailing dot as in "name."; ".txt" is
    // looked up as "txt".
    if (extension.size() <= 1) return std::nullopt;
    return typeForExtension(std::string_view(extension).substr(1));
}

std::optional<std::string> SimContentTypes::typeForExtension(std::string_view extension) const {
    std::lock_guard lock(mutex_);
    auto it = byExtension_.find(extension);
    if (it == byExtension_.end()) return std::nullopt;
    return it->second;
}

bool SimContentTypes::conformsTo(std::string type, std::string_view ancestor) const {
    std::lock_guard lock(mutex_);
    // The bound ends the walk when parents form a loop; "text/markdown" reaches "text/plain" on
    // the second step.
    for (int step = 0; step < 16; ++step) {
        if (type == ancestor) return true;
        auto it = parents_.find(type);
        if (it == parents_.end()) return false;
        type = it->second;
    }
    return false;
}

bool SimContentTypes::conformsToText(const std::string& type) const { return conformsTo(type, "text/plain"); }

bool SimContentTypes::conformsToImage(const std::string& type) const { return type.starts_with("image/"); }

void SimContentTypes::setFileType(const std::filesystem::path& file, std::optional<std::string> type) {
    std::lock_guard lock(mutex_);
    files_[file] = std::move(type);
}

void SimContentTypes::addType(std::string extension, std::string type, std::string parent) {
    std::lock_guard lock(mutex_);
    // The type must be copied as a key here before the next line moves it away.
    parents_[type] = std::move(parent);
    byExtension_[std::move(extension)] = std::move(type);
}

}  // namespace velmo::platform::sim
