// The "Log" tab: the in-memory activity log in a read-only view that a rider can select and
// copy for support, and "Clear log".
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/app.hpp"
#include "ui/log_view.hpp"

namespace zorvelin::ui {

QWidget* App::logTab() {
    auto* view = new LogView;
    view->setObjectName("log");
    QStringList lines;
    {
        std::lock_guard lock(logMu);
        for (const auto& line : logLines)
            lines.push_back(QString::fromStdString(line));
        logShown_ = logCount;
    }
    view->setLines(lines);
    logLabel = view;

    auto* clear = new QPushButton("Clear log");
    connect(clear, &QPushButton::clicked, this, [this] { clearLog(); });

    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->addWidget(view, 1);
    layout->addWidget(clear);
    return root;
}

}  // namespace zorvelin::ui
