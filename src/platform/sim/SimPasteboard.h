#pragma once

#include <optional>

#include "platform/Pasteboard.h"

namespace velmo::platform::sim {

// A pasteboard whose change count the test moves: each copy by some program adds one.
class SimPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changeCount_; }
    void setString(const std::string& text) override {
        string_ = text;
        files_.clear();
        ++changeCount_;
    }
    std::vector<std::string> fileURLs() const override { return files_; }

    // Test side.
    // Some program put new contents on the pasteboard.
    void simulateCopy() { ++changeCount_; }
    void setChangeCount(std::int64_t count) { changeCount_ = count; }
    // Some program copied files (absolute paths); the text goes.
    void simulateCopyFiles(std::vector<std::string> paths) {
        files_ = std::move(paths);
        string_.reset();
        ++changeCount_;
    }
    // The plain text on the pasteboard, if any.
    const std::optional<std::string>& string() const { return string_; }

private:
    std::int64_t changeCount_ = 1;
    std::optional<std::string> string_;
    std::vector<std::string> files_;
};

}  // namespace velmo::platform::sim
