#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/AppSettingsSnapshot.h"
#include "platform/FilePanels.h"

namespace velmo {

// Why no backup document reaches the caller. The text is the user message.
class SettingsBackupError : public std::runtime_error {
public:
    enum class Case { cancelled, invalidFile };

    explicit SettingsBackupError(Case errorCase) : std::runtime_error(text(errorCase)), case_(errorCase) {}

    Case errorCase() const { return case_; }
    static std::string text(Case errorCase);

private:
    Case case_;
};

// Saves the settings document to a file the user picks, and reads one back with strict limits: only a
// regular file (never a link, a folder or a special file) of at most 1 MiB. Main thread only; the
// panels are modal.
class SettingsBackupService {
public:
    static constexpr std::size_t maximumFileSize = 1048576;

    explicit SettingsBackupService(std::shared_ptr<platform::FilePanels> panels) : panels_(std::move(panels)) {}

    // Asks for the target, writes the document atomically (owner-only) and returns the target. Links in
    // the chosen path are followed: a chosen file that is a link is written where the link leads, and
    // the link stays. Throws SettingsBackupError::cancelled, std::runtime_error when the chosen link
    // leads to no place a file could be, or std::system_error when writing fails.
    std::filesystem::path exportSnapshot(const AppSettingsSnapshot& snapshot);
    // Asks for a file and reads the document from it, without judging its values. Throws
    // SettingsBackupError (cancelled, invalidFile) or std::system_error when the file cannot be
    // looked at or opened.
    AppSettingsSnapshot importSnapshot();

    // Test seam: runs after the file's attributes were judged and before it is opened.
    std::function<void(const std::filesystem::path&)> beforeOpening;

private:
    AppSettingsSnapshot read(const std::filesystem::path& file);

    std::shared_ptr<platform::FilePanels> panels_;
};

}  // namespace velmo
