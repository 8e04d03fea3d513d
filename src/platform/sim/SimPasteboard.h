#pragma once

#include <optional>
#include <string>

#include "platform/Pasteboard.h"

namespace velmo::platform::sim {

// A pasteboard whose change count the test moves: each copy by some program adds one.
class SimPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changeCount_; }
    void clearContents() override {
        ++changeCount_;
        hasContents_ = false;
        ++clearCount_;
        string_.reset();
    }
    void setString(const std::string& text) override {
        ++changeCount_;
        hasContents_ = true;
        string_ = text;
    }

    // Test side.
    // Some program put new contents on the pasteboard.
    void simulateCopy() {
        ++changeCount_;
        hasContents_ = true;
        string_.reset();
    }
    void setChangeCount(std::int64_t count) { changeCount_ = count; }
    bool hasContents() const { return hasContents_; }
    // How many times the pasteboard was cleared.
    int clearCount() const { return clearCount_; }
    // The plain text put on the pasteboard by setString, until something replaces it.
    const std::optional<std::string>& string() const { return string_; }

private:
    std::int64_t changeCount_ = 1;
    bool hasContents_ = true;
    int clearCount_ = 0;
    std::optional<std::string> string_;
};

}  // namespace velmo::platform::sim
