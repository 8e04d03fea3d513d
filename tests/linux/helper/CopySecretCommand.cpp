#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>

#include <cstdio>

#include "HelperCommand.h"

namespace {

// copy-secret <text>
// Owns the X clipboard with the text marked as a password manager marks its secrets
// ("x-kde-passwordManagerHint": "secret"), prints "copied" and serves the clipboard until its
// standard input closes (or 30 s pass). Needs DISPLAY.
int copySecret(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    int argc = 1;
    char name[] = "velmo_test_helper";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(args[0]));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::printf("copied\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace

VELMO_HELPER_COMMAND("copy-secret", copySecret);
