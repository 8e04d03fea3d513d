// velmo-installer PACKAGE PID: asks the user, then installs a downloaded update package into
// ~/Applications/Velmo.app and ends the instance PID that handed it over.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "InstallerAlerts.h"
#include "InstallerTrust.h"
#include "InstallerWindow.h"
#include "platform/Locations.h"
#include "platform/ProcessEnvironment.h"
#include "platform/linux/ApplicationIcon.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "support/UniqueFd.h"
#include "updater/UpdateInstaller.h"

namespace {

using Result = velmo::UpdateInstaller::Result;

constexpr auto kEndWait = std::chrono::seconds(30);

// What the alert says when the install did not happen: its title, then why.
std::pair<QString, QString> failureText(Result result) {
    switch (result) {
        case Result::notNewer:
            return {"Update nggak dipasang.", "Velmo yang terpasang udah versi ini atau yang lebih baru."};
        case Result::busy:
            return {"Update nggak dipasang.",
                    "Ada update Velmo lain yang lagi dipasang. Tunggu sampai selesai, ya."};
        case Result::failedAfterEnding:
            return {
                "Update belum bisa dipasang.",
                "Velmo yang lama nggak berubah, tapi udah ketutup dan nggak bisa dibuka lagi otomatis. Buka "
                "Velmo manual, ya."};
        default:
            return {"Update belum bisa dipasang.", "Velmo yang lama tetep aman."};
    }
}

// A handle on the requesting process taken at once: the id cannot come to name another process
// by the time it is signalled.
velmo::support::UniqueFd openProcess(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || pid <= 1) return {};
    return velmo::support::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
}

// The program the requesting process runs, read while the handle still names it; started again
// when an install that ended it fails.
std::optional<std::filesystem::path> programOf(const char* pidText, int pidfd) {
    if (pidfd < 0) return std::nullopt;
    std::error_code error;
    auto program = std::filesystem::read_symlink(std::string("/proc/") + pidText + "/exe", error);
    // The process still runs, so the id was not reused before the link was read.
    if (error || ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0) return std::nullopt;
    return program;
}

// Sends TERM and waits until the process has ended, at most kEndWait.
bool endProcess(int pidfd) {
    if (pidfd < 0) return false;
    if (::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0 && errno != ESRCH) return false;
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Starts the program again as a program of the session starts it, without arguments.
bool startAgain(const std::optional<std::filesystem::path>& program) {
    if (!program) return false;
    velmo::platform::DetachedRequest request;
    request.executable = program->string();
    request.environment = velmo::platform::currentProcessEnvironment();
    // Long enough to see a program that cannot start at all fail.
    request.wait = std::chrono::milliseconds(200);
    const auto started = velmo::platform::linux_impl::PosixProcessLauncher().startDetached(request);
    using Outcome = velmo::platform::DetachedResult::Outcome;
    return started.outcome == Outcome::running ||
           (started.outcome == Outcome::exited && started.exitStatus == 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The requester first, before anything else can take time.
    const velmo::support::UniqueFd requester = argc == 3 ? openProcess(argv[2]) : velmo::support::UniqueFd();
    const auto requesterProgram = argc == 3 ? programOf(argv[2], requester.get()) : std::nullopt;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmo Installer");
    QApplication::setDesktopFileName("com.quintel.Velmo.Installer");
    velmo::platform::linux_impl::installApplicationIcon();

    const std::filesystem::path package =
        argc >= 2 ? std::filesystem::absolute(argv[1]) : std::filesystem::path();
    const std::optional<std::string> version =
        argc == 3 ? velmo::UpdateInstaller::versionFromPackageName(package.filename().string())
                  : std::nullopt;

    InstallerWindow window(QString::fromStdString(version.value_or("?")));
    int status = 1;
    std::thread worker;
    window.onInstall = [&] {
        const auto locations = velmo::platform::Locations::fromProcess();
        // The check and the swap run off the window's thread; the wait for the old instance may last.
        worker = std::thread([&, locations] {
            Result result = Result::failed;
            if (version && requester) {
                const velmo::UpdateInstaller installer(installerTrust(),
                                                       velmo::UpdateInstaller::Places::of(locations));
                result = installer.install(package, *version,
                                           {[&] { return endProcess(requester.get()); },
                                            [&] { return startAgain(requesterProgram); }});
            }
            QMetaObject::invokeMethod(&window, [&, result] {
                if (result == Result::installed) {
                    status = 0;
                    window.accept();
                    return;
                }
                const auto [title, message] = failureText(result);
                const std::unique_ptr<QMessageBox> failure(
                    velmo::installer::makeFailure(&window, title, message));
                failure->exec();
                window.done(QDialog::Rejected);
            });
        });
    };
    window.show();
    window.exec();
    if (worker.joinable()) worker.join();
    return status;
}
