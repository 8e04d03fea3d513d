/*
 * Takes a screenshot by one of two routes and passes the result to a completion. With a capturer
 * set, the desktop writes the picture and moveToDesktop brings it to the Desktop folder; without
 * one, a worker runs the capture tool, which writes straight to the chosen name. Both routes
 * choose that name with freePath while holding one mutex, and both do their file work on a worker
 * thread. A failure there is thrown and reaches the completion as its error.
 */
#include "utilities/ScreenCaptureService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "utilities/UtilityError.h"

namespace velmo {

namespace {

// Held from the choice of the name until the tool has ended: the tool does not overwrite a file, so
// two captures under way at once would otherwise pick the same free name.
std::mutex& captureMutex() {
    // One mutex for the whole process, so several service objects also wait for each other.
    static std::mutex mutex;
    return mutex;
}

constexpr const char* kNoFileText = "File screenshot belum berhasil dibuat.";
constexpr const char* kNotMadeText = "Screenshot belum berhasil dibikin.";

// A missing Desktop folder is made (owner-only) rather than losing the screenshot.
void makeDesktop(const std::filesystem::path& folder) {
    std::error_code ignored;
    // True only when a folder was made, so the permissions of an existing Desktop stay as they
    // are.
    if (std::filesystem::create_directories(folder, ignored))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
}

// Copies into a new file; false when the name was taken meanwhile. Throws when the copy fails, leaving
// nothing of it behind.
bool copyNew(const std::filesystem::path& from, const std::filesystem::path& to) {
    const support::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) throw UtilityError::commandFailed(kNotMadeText);
    // O_EXCL makes the check and the creation one step: a name taken since freePath looked gives
    // EEXIST, and the caller chooses again.
    const support::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        if (errno == EEXIST) return false;
        throw UtilityError::commandFailed(kNotMadeText);
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        // A signal can interrupt the read before any data came, so it is repeated. After that, 0
        // is the end of the file and a negative count is a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (support::writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    // fsync runs only after a complete copy and must succeed too, because the caller removes the
    // source next.
    if (!ok || ::fsync(out.get()) != 0) {
        ::unlink(to.c_str());
        throw UtilityError::commandFailed(kNotMadeText);
    }
    return true;
}

}  // namespace

ScreenCaptureService::ScreenCaptureService(SystemCommandContext context, platform::Locations locations,
                                           std::string captureTool,
                                           std::shared_ptr<platform::ScreenCapturer> capturer)
    : context_(std::move(context)),
      locations_(std::move(locations)),
      captureTool_(std::move(captureTool)),
      capturer_(std::move(capturer)) {}

// tzset comes first because localtime_r need not read the time zone setting itself.
std::string ScreenCaptureService::baseName(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::tzset();
    ::localtime_r(&seconds, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 125 and 0 print as 2025-01.
    std::snprintf(text, sizeof text, "Screenshot from %04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::filesystem::path ScreenCaptureService::freePath(const std::filesystem::path& folder,
                                                     const std::string& baseName) {
    auto path = folder / (baseName + ".png");
    std::error_code error;
    // The link itself is looked at, so a dangling link also counts as taken. With "X.png" and "X
    // 2.png" present, n goes from 2 to 3 and "X 3.png" is returned. Another program can still take
    // the name afterwards, so the result is no reservation.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n)
        path = folder / (baseName + " " + std::to_string(n) + ".png");
    return path;
}

std::string ScreenCaptureService::toolFileName(const std::filesystem::path& file) {
    std::string escaped;
    for (const char c : file.string()) {
        // "50%.png" becomes "50%%.png"; other characters pass unchanged.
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
    // Running captures hold copies of this flag, so it must be cancelled before it is replaced;
    // the other way round the new flag would be cancelled and the tools would run on. The fresh
    // flag lets later captures start.
    stopping_.cancel();
    stopping_ = support::CancellationFlag();
}

std::filesystem::path ScreenCaptureService::moveToDesktop(const std::filesystem::path& file,
                                                          const std::filesystem::path& folder,
                                                          const std::string& baseName) {
    std::error_code error;
    // Links are not followed, so a link is refused just like a missing file or a folder.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) || error)
        throw UtilityError::unavailable(kNoFileText);
    const auto size = std::filesystem::file_size(file, error);
    if (error || size == 0) {
        std::filesystem::remove(file, error);
        throw UtilityError::unavailable(kNoFileText);
    }
    std::lock_guard lock(captureMutex());
    makeDesktop(folder);
    for (;;) {
        const auto path = freePath(folder, baseName);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return path;
        if (errno == EEXIST) continue;  // taken since the name was chosen: the next one
        // Another file system (the portal may write to /dev/shm), or one without the flag.
        if (errno != EXDEV && errno != EINVAL) throw UtilityError::commandFailed(kNotMadeText);
        // False means that the name was taken before the copy could create it, so the loop chooses
        // another.
        if (!copyNew(file, path)) continue;
        // The copy is complete by now, so a failed removal is not an error; it only leaves the
        // source behind.
        std::filesystem::remove(file, error);
        return path;
    }
}

std::optional<std::string> ScreenCaptureService::sessionUnavailableText() const {
    // Only a definite no counts. An empty answer is not equal to false, so a desktop that has not
    // answered yet is still asked for the capture.
    if (!capturer_ || capturer_->isAvailableInSession() != false) return std::nullopt;
    return kSessionUnavailableText;
}

void ScreenCaptureService::capture(ScreenCaptureMode mode, Completion completion) const {
    // The name is the time of the request, not of the moment an earlier capture lets this one go.
    const std::string base = baseName(context_.mainLoop->now());
    if (const auto reason = sessionUnavailableText()) {
        context_.mainLoop->post([completion = std::move(completion), reason = *reason] {
            completion(std::make_exception_ptr(UtilityError::unavailable(reason)));
        });
        return;
    }
    if (capturer_) {
        // The desktop has no modes: full screen is taken at once, area and window in its own dialog.
        capturer_->capture(
            mode != ScreenCaptureMode::fullScreen,
            [mainLoop = context_.mainLoop, folder = locations_.desktop(), base,
             completion = std::move(completion)](platform::ScreenCapturer::Outcome outcome) mutable {
                using Failure = platform::ScreenCapturer::Failure;
                if (const auto* failure = std::get_if<Failure>(&outcome)) {
                    const char* text = *failure == Failure::cancelled
                                           ? "Screenshot dibatalin atau belum bisa disimpan."
                                       : *failure == Failure::noFile ? kNoFileText
                                                                     : kSessionUnavailableText;
                    completion(std::make_exception_ptr(UtilityError::unavailable(text)));
                    return;
                }
                runOnWorker(
                    mainLoop,
                    [file = std::get<std::filesystem::path>(outcome), folder, base] {
                        moveToDesktop(file, folder, base);
                    },
                    std::move(completion));
            });
        return;
    }
    // The work takes copies and calls static helpers only, so it does not depend on this object
    // staying alive. Its copy of the flag is the one that stop cancels.
    runOnWorker(
        context_.mainLoop,
        [folder = locations_.desktop(), base, tool = captureTool_, mode, launcher = context_.launcher,
         environment = context_.environment, stopping = stopping_] {
            // Held while the tool runs, so the next capture waits until the user has finished this
            // one.
            std::lock_guard lock(captureMutex());
            std::error_code ignored;
            makeDesktop(folder);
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
            if (result.outcome == Outcome::launchFailed) {
                if (result.launchError == ENOENT) throw UtilityError::unavailable(kUnavailableText);
                throw std::system_error(result.launchError, std::generic_category());
            }
            if (result.outcome != Outcome::exited)
                throw UtilityError::unavailable("Screenshot berhenti sebelum beres.");
            // The file tells two failures apart: if it exists, the tool got as far as creating it
            // and the capture failed; if not, the end is reported as a cancel or a picture that
            // could not be saved.
            if (result.exitStatus != 0) {
                if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
                    throw UtilityError::commandFailed(kNotMadeText);
                throw UtilityError::unavailable("Screenshot dibatalin atau belum bisa disimpan.");
            }
            // Exit status 0 is not enough. A missing file sets the error code, and an empty one is
            // removed so that it does not keep the name occupied.
            const auto size = std::filesystem::file_size(path, ignored);
            if (ignored || size == 0) {
                std::filesystem::remove(path, ignored);
                throw UtilityError::unavailable(kNoFileText);
            }
        },
        std::move(completion));
}

}  // namespace velmo
