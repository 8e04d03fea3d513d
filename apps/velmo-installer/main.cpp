// velmo-installer PACKAGE PID: asks the user, then installs a downloaded update package into
// ~/Applications/Velmo.app and ends the instance PID that handed it over.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "InstallerTrust.h"
#include "platform/Locations.h"
#include "support/UniqueFd.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdateReceipt.h"

namespace {

constexpr auto kEndWait = std::chrono::seconds(30);
constexpr const char* kFailure = "Update belum bisa dipasang. Velmo yang lama tetep aman.";

// A handle on the requesting process taken at once: the id cannot come to name another process
// by the time it is signalled.
velmo::support::UniqueFd openProcess(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || pid <= 1) return {};
    return velmo::support::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
}

// Sends TERM and waits until the process has ended, at most kEndWait.
bool endProcess(int pidfd) {
    if (pidfd < 0) return false;
    if (::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0 && errno != ESRCH) return false;
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The requester first, before anything else can take time.
    const velmo::support::UniqueFd requester = argc == 3 ? openProcess(argv[2]) : velmo::support::UniqueFd();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmo Installer");
    QApplication::setDesktopFileName("com.quintel.Velmo.Installer");

    const std::filesystem::path package = argc >= 2 ? std::filesystem::absolute(argv[1]) : std::filesystem::path();
    const std::optional<std::string> version =
        argc == 3 ? velmo::UpdateInstaller::versionFromPackageName(package.filename().string()) : std::nullopt;

    QDialog window;
    window.setWindowTitle("Velmo Installer");
    auto* layout = new QVBoxLayout(&window);
    auto* question = new QLabel(QString::fromStdString("Pasang Velmo v" + version.value_or("?") + "?"));
    question->setTextFormat(Qt::PlainText);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    auto* detail = new QLabel("Velmo yang lagi jalan bakal ditutup, diganti versi baru, lalu dibuka lagi.");
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    layout->addWidget(question);
    layout->addWidget(detail);
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton("Batal", QDialogButtonBox::RejectRole);
    auto* install = buttons->addButton("Pasang", QDialogButtonBox::AcceptRole);
    install->setDefault(true);
    cancel->setAutoDefault(false);
    layout->addWidget(buttons);
    // Escape rejects the dialog, as "Batal" does.
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);

    int status = 1;
    std::thread worker;
    QObject::connect(install, &QPushButton::clicked, &window, [&] {
        install->setEnabled(false);
        cancel->setEnabled(false);
        const auto locations = velmo::platform::Locations::fromProcess();
        // The check and the swap run off the window's thread; the wait for the old instance may last.
        worker = std::thread([&, locations] {
            bool installed = false;
            if (version && requester) {
                const velmo::UpdateInstaller installer(
                    installerTrust(), {locations.applications(), velmo::UpdateReceipt::location(locations)});
                installed = installer.install(package, *version, [&] { return endProcess(requester.get()); });
            }
            QMetaObject::invokeMethod(&window, [&, installed] {
                if (installed) {
                    status = 0;
                    window.accept();
                    return;
                }
                QMessageBox failure(QMessageBox::Warning, "Velmo Installer", kFailure, QMessageBox::Ok, &window);
                failure.setTextFormat(Qt::PlainText);
                failure.exec();
                window.reject();
            });
        });
    });
    window.show();
    window.exec();
    if (worker.joinable()) worker.join();
    return status;
}
