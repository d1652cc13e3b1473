// The anchor of the start-up and memory figures: the least a Qt 6 program with the same face
// does, a main window of three tabs and a tray icon, shown.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTabWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Ardvik Zorvelin");
    auto* tabs = new QTabWidget;
    for (const char* name : {"Settings", "Activities", "Log"})
        tabs->addTab(new QLabel(name), name);
    window.setCentralWidget(tabs);
    window.resize(400, 600);
    QPixmap dot(32, 32);
    dot.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(dot)};
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    window.show();
    return QApplication::exec();
}
