// The reference of the launch benchmark: the least a Qt Widgets program does to put a window of the
// main window's size on screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare Qt window");
    window.resize(820, 560);
    window.show();
    return QApplication::exec();
}
