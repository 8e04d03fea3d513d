#include "utilities/ScreenCaptureService.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "utilities/UtilityError.h"

namespace velmo {

namespace {

// Held from the choice of the name until the tool has ended: the tool does not overwrite a file, so
// two captures under way at once would otherwise pick the same free name.
std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ScreenCaptureService::ScreenCaptureService(SystemCommandContext context, platform::Locations locations,
                                           std::string captureTool)
    : context_(std::move(context)), locations_(std::move(locations)), captureTool_(std::move(captureTool)) {}

std::string ScreenCaptureService::baseName(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::tzset();
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "Screenshot %04d-%02d-%02d at %02d.%02d.%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::filesystem::path ScreenCaptureService::freePath(const std::filesystem::path& folder,
                                                     const std::string& baseName) {
    auto path = folder / (baseName + ".png");
    std::error_code error;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n)
        path = folder / (baseName + " " + std::to_string(n) + ".png");
    return path;
}

std::string ScreenCaptureService::toolFileName(const std::filesystem::path& file) {
    std::string escaped;
    for (const char c : file.string()) {
        if (c == '%' || c == '$' || c == '\\') escaped += c;
        escaped += c;
    }
    return escaped;
}

std::vector<std::string> ScreenCaptureService::arguments(ScreenCaptureMode mode,
                                                         const std::filesystem::path& file) {
    const std::string name = toolFileName(file);
    switch (mode) {
        case ScreenCaptureMode::area:
            return {"-s", name};
        case ScreenCaptureMode::window:
            return {"-s", "-b", name};
        case ScreenCaptureMode::fullScreen:
            break;
    }
    return {name};
}

void ScreenCaptureService::stop() {
    stopping_.cancel();
    stopping_ = support::CancellationFlag();
}

void ScreenCaptureService::capture(ScreenCaptureMode mode, Completion completion) const {
    // The name is the time of the request, not of the moment an earlier capture lets this one go.
    const std::string base = baseName(context_.mainLoop->now());
    runOnWorker(
        context_.mainLoop,
        [folder = locations_.desktop(), base, tool = captureTool_, mode, launcher = context_.launcher,
         environment = context_.environment, stopping = stopping_] {
            std::lock_guard lock(captureMutex());
            std::error_code ignored;
            // A missing Desktop folder is made (owner-only) rather than losing the screenshot.
            if (std::filesystem::create_directories(folder, ignored))
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
            const auto path = freePath(folder, base);

            platform::ProcessRequest request;
            request.executable = tool;
            request.arguments = arguments(mode, path);
            request.environment = environment;
            request.standardOutput = platform::OutputRoute::discard;
            request.standardError = platform::OutputRoute::discard;
            request.timeout = platform::ProcessRequest::kNoTimeLimit;
            request.cancellation = stopping;
            const auto result = launcher->run(request);

            using Outcome = platform::ProcessResult::Outcome;
            if (result.outcome == Outcome::launchFailed)
                throw std::system_error(result.launchError, std::generic_category());
            if (result.outcome != Outcome::exited)
                throw UtilityError::unavailable("Screenshot berhenti sebelum beres.");
            if (result.exitStatus != 0) {
                if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
                    throw UtilityError::commandFailed("Screenshot belum berhasil dibikin.");
                throw UtilityError::unavailable("Screenshot dibatalin atau belum bisa disimpan.");
            }
            const auto size = std::filesystem::file_size(path, ignored);
            if (ignored || size == 0) {
                std::filesystem::remove(path, ignored);
                throw UtilityError::unavailable("File screenshot belum berhasil dibuat.");
            }
        },
        std::move(completion));
}

}  // namespace velmo
