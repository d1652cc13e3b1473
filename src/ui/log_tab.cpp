// The "Log" tab: the in-memory activity log, selectable so a rider can copy it for support.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/app.hpp"

namespace zorvelin::ui {

QWidget* App::logTab() {
    auto* label = new QLabel(QString::fromStdString(currentLogText()));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logLabel = label;

    // New lines are added at the bottom; the view stays where the rider left it.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(label);

    auto* clear = new QPushButton("Clear log");
    connect(clear, &QPushButton::clicked, this, [this] {
        clearLog();
        if (logLabel)
            logLabel->setText(QString());
    });

    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->addWidget(scroll, 1);
    layout->addWidget(clear);
    return root;
}

}  // namespace zorvelin::ui
