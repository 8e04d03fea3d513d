#pragma once

#include <optional>
#include <string>

#include "platform/Pasteboard.h"

namespace velmo::platform::sim {

// A pasteboard whose change count the test moves: each copy by some program adds one. It holds what
// was copied last: type names, a plain string and files.
class SimPasteboard : public Pasteboard {
public:
    // What a program put on the pasteboard.
    struct Contents {
        std::vector<std::string> types;
        std::optional<std::string> string;
        std::vector<std::filesystem::path> files;
    };

    std::int64_t changeCount() const override { return changeCount_; }
    bool changeCountIsSessionWide() const override { return sessionWideCount; }
    void clearContents() override {
        ++changeCount_;
        hasContents_ = false;
        contents_ = {};
        ++clearCount_;
    }
    std::vector<std::string> types() const override { return contents_.types; }
    std::optional<std::string> string() const override { return contents_.string; }
    std::vector<std::filesystem::path> fileURLs() const override { return contents_.files; }
    bool setString(std::string_view text) override {
        if (failWrites) return false;
        simulateCopy(Contents{{"text/plain"}, std::string(text), {}});
        return true;
    }
    bool writeFileURLs(const std::vector<std::filesystem::path>& files,
                       PasteboardFileIntent intent = PasteboardFileIntent::copy) override {
        if (failWrites) return false;
        lastFileIntent = intent;
        simulateCopy(Contents{{"text/uri-list"}, std::nullopt, files});
        return true;
    }

    // Test side.
    // Some program put new contents on the pasteboard.
    void simulateCopy() { simulateCopy(Contents{}); }
    void simulateCopy(Contents contents) {
        ++changeCount_;
        hasContents_ = true;
        contents_ = std::move(contents);
    }
    // Some program copied and the session announced it, as X11 does.
    void simulateAnnouncedCopyText(std::string text) {
        simulateCopyText(std::move(text));
        if (const auto handler = changeHandler_) handler();
    }
    void setChangeHandler(std::function<void()> handler) override { changeHandler_ = std::move(handler); }
    PasteboardWatch watch() const override { return watchKind; }
    bool hasChangeHandler() const { return static_cast<bool>(changeHandler_); }
    void simulateCopyText(std::string text) { simulateCopy(Contents{{"text/plain"}, std::move(text), {}}); }
    void simulateCopyFiles(std::vector<std::filesystem::path> files) {
        simulateCopy(Contents{{"text/uri-list", "text/plain"}, std::string("(file names)"), std::move(files)});
    }
    void setChangeCount(std::int64_t count) { changeCount_ = count; }
    bool hasContents() const { return hasContents_; }
    // How many times the pasteboard was cleared.
    int clearCount() const { return clearCount_; }
    // Writes are refused (nothing changes, false is returned).
    bool failWrites = false;
    // How copies are heard of: by default only the count tells, as where nothing announces them.
    PasteboardWatch watchKind = PasteboardWatch::polled;
    // One count for every program, as the tests' extension and application share this pasteboard.
    bool sessionWideCount = true;
    // How the last file list was written.
    PasteboardFileIntent lastFileIntent = PasteboardFileIntent::copy;

private:
    std::int64_t changeCount_ = 1;
    bool hasContents_ = true;
    int clearCount_ = 0;
    Contents contents_;
    std::function<void()> changeHandler_;
};

}  // namespace velmo::platform::sim
