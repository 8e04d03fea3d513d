// A program with status items, for the tests of Menu Bar Access: one QSystemTrayIcon per tooltip given.
//
//   velmo_tray_helper FD APPLICATION TOOLTIP...
//
// Writes "ready PID" to the descriptor FD once every icon is shown, and "activated TOOLTIP REASON" to
// standard output whenever an icon reports its activation. Runs until it is ended.
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velmo_tray_helper FD APPLICATION TOOLTIP...\n");
        return 2;
    }
    const int readyFd = std::stoi(argv[1]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(argv[2]));
    QApplication::setApplicationDisplayName(QString::fromUtf8(argv[2]));

    std::vector<QSystemTrayIcon*> icons;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 3; i < argc; ++i) {
        QPixmap pixmap(22, 22);
        pixmap.fill(colours[(i - 3) % 3]);
        auto* icon = new QSystemTrayIcon(QIcon(pixmap), &app);
        const QString tooltip = QString::fromUtf8(argv[i]);
        icon->setToolTip(tooltip);
        QObject::connect(
            icon, &QSystemTrayIcon::activated, [tooltip](QSystemTrayIcon::ActivationReason reason) {
                std::printf("activated %s %d\n", tooltip.toUtf8().constData(), static_cast<int>(reason));
                std::fflush(stdout);
            });
        icon->show();
        icons.push_back(icon);
    }
    const std::string ready = "ready " + std::to_string(::getpid()) + "\n";
    if (::write(readyFd, ready.data(), ready.size()) < 0) return 1;
    ::close(readyFd);
    return QApplication::exec();
}
