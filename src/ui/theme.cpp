#include "ui/theme.hpp"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

// Resources of a static library are registered by hand; this must sit outside any namespace.
static void initUiResources() {
    Q_INIT_RESOURCE(zorvelin_ui);
}

namespace zorvelin::ui {

QPalette ardvikTheme(QPalette base) {
    // Selection, the current item and focus frames are all drawn in Highlight by Qt's styles.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Highlight, AccentColor());
    }
    return base;
}

void InstallArdvikTheme(QApplication& app) {
    initUiResources();
    app.setPalette(ardvikTheme(app.palette()));
}

QByteArray IconPng() {
    initUiResources();
    QFile file(":/zorvelin/icon.png");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QIcon TrayIcon() {
    initUiResources();
    // Read as the PNG it is, with no guessing: a guess loads every image-format plugin there
    // is to ask each whether it can read the file.
    QImageReader reader(":/zorvelin/icon.png", "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

QIcon WaitingTrayIcon() {
    QPixmap base = TrayIcon().pixmap(64, 64);
    QPainter p(&base);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(QColor(224, 138, 0));  // the colour of "pending"
    p.drawEllipse(QRectF(34, 34, 28, 28));
    p.end();
    return QIcon(base);
}

}  // namespace zorvelin::ui
