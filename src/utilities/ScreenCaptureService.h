#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Locations.h"
#include "platform/ScreenCapturer.h"
#include "support/Cancellation.h"
#include "utilities/ScreenCaptureMode.h"
#include "utilities/SystemCommand.h"

namespace velmo {

// Takes screenshots into new files on the Desktop with the system's capture tool, or, where the desktop
// takes them itself (a Wayland session), through its capturer, moving the file it wrote to the
// Desktop. Keeps no state of its own; captures of one process run one after another, so two never pick
// the same file name.
class ScreenCaptureService {
public:
    using Completion = std::function<void(std::exception_ptr error)>;

    static constexpr const char* kCaptureTool = "/usr/bin/scrot";
    // The capture tool is not installed: not the same as a cancel.
    static constexpr const char* kUnavailableText =
        "Screenshot nggak tersedia di komputer ini. Pasang scrot dulu, ya.";
    // The desktop that takes the screenshots (a Wayland one) takes none for programs.
    static constexpr const char* kSessionUnavailableText =
        "Nggak bisa di sesi desktop ini: desktop-nya nggak punya portal Screenshot buat ambil gambar layar.";

    ScreenCaptureService(SystemCommandContext context, platform::Locations locations,
                         std::string captureTool = kCaptureTool,
                         std::shared_ptr<platform::ScreenCapturer> capturer = nullptr);

    // Why no capture can be taken in this session, once the desktop said it takes none; nothing where
    // it does or has not answered yet.
    std::optional<std::string> sessionUnavailableText() const;

    // Starts a capture in the mode and returns at once. The completion runs on the main loop with
    // nothing on success, or the error: UtilityError (unavailable or commandFailed) by the tool's end,
    // or the system error when the tool cannot be started.
    void capture(ScreenCaptureMode mode, Completion completion) const;
    // Ends the captures under way, their tools terminated (at quit: an area capture waits for the user
    // for as long as the user takes). Their completions report that the capture stopped early.
    void stop();

    // "Screenshot from yyyy-MM-dd HH-mm-ss" of the time in the local time zone, whatever the locale, as
    // the desktop names its own screenshots.
    static std::string baseName(std::chrono::system_clock::time_point when);
    // The base name with ".png" in the folder, or, when that exists, with " 2", " 3"… before it.
    static std::filesystem::path freePath(const std::filesystem::path& folder, const std::string& baseName);
    // The capture tool's arguments for the mode and the file.
    static std::vector<std::string> arguments(ScreenCaptureMode mode, const std::filesystem::path& file);
    // The file as the tool must be told it: the tool reads "%" as a date code, "$" as one of its own
    // and drops a lone "\\", so each is doubled to stand for itself.
    static std::string toolFileName(const std::filesystem::path& file);
    // Moves the desktop's screenshot to the first free Desktop name, never over a file: renamed, or
    // copied and removed across file systems. Throws UtilityError: unavailable when the file is
    // missing or empty (an empty one is removed), commandFailed when it cannot be moved (it stays).
    static std::filesystem::path moveToDesktop(const std::filesystem::path& file, const std::filesystem::path& folder,
                                               const std::string& baseName);

private:
    SystemCommandContext context_;
    platform::Locations locations_;
    std::string captureTool_;
    std::shared_ptr<platform::ScreenCapturer> capturer_;
    support::CancellationFlag stopping_;  // shared by the captures started since the last stop
};

}  // namespace velmo
