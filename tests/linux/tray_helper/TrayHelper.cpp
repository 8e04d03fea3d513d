// A program with status items, for the tests of Menu Bar Access: one QSystemTrayIcon per tooltip given.
//
//   velmo_tray_helper FD [--answer-after MS] APPLICATION TOOLTIP...
//
// Writes "ready PID" to the descriptor FD once every icon is shown, and "activated TOOLTIP REASON" to
// standard output whenever an icon reports its activation. With --answer-after, it is a program slow to
// handle an activation: the activation's call is answered MS milliseconds after it came, and other calls
// wait meanwhile. Runs until it is ended.
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int first = 2;  // the application's argument
    unsigned long answerAfter = 0;
    if (argc > 3 && std::strcmp(argv[2], "--answer-after") == 0) {
        answerAfter = std::stoul(argv[3]);
        first = 4;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: velmo_tray_helper FD [--answer-after MS] APPLICATION TOOLTIP...\n");
        return 2;
    }
    const int readyFd = std::stoi(argv[1]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(argv[first]));
    QApplication::setApplicationDisplayName(QString::fromUtf8(argv[first]));

    std::vector<QSystemTrayIcon*> icons;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = first + 1; i < argc; ++i) {
        QPixmap pixmap(22, 22);
        pixmap.fill(colours[(i - first - 1) % 3]);
        auto* icon = new QSystemTrayIcon(QIcon(pixmap), &app);
        const QString tooltip = QString::fromUtf8(argv[i]);
        icon->setToolTip(tooltip);
        QObject::connect(icon, &QSystemTrayIcon::activated,
                         [tooltip, answerAfter](QSystemTrayIcon::ActivationReason reason) {
                             std::printf("activated %s %d\n", tooltip.toUtf8().constData(),
                                         static_cast<int>(reason));
                             std::fflush(stdout);
                             // The bus call is answered once this returns.
                             if (answerAfter > 0) QThread::msleep(answerAfter);
                         });
        icon->show();
        icons.push_back(icon);
    }
    const std::string ready = "ready " + std::to_string(::getpid()) + "\n";
    if (::write(readyFd, ready.data(), ready.size()) < 0) return 1;
    ::close(readyFd);
    return QApplication::exec();
}
