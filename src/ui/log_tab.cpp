#include "ui/log_tab.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/activity_log.hpp"
#include "ui/log_view.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {

LogTab::LogTab(ActivityLog& log, QWidget* parent) : QWidget(parent), log_(log) {
    setObjectName("logTab");
    view_ = new LogView;
    view_->setObjectName("log");
    named(view_, "Activity log");
    takeNew();

    auto* clear = new QPushButton("Clear log");
    clear->setObjectName("clearLog");
    named(clear, "Clear log", "Empties the activity log");
    connect(clear, &QPushButton::clicked, this, [this] {
        log_.clear();
        view_->setLines({});
        takeNew();  // lines logged before the clear are not shown again
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addWidget(clear);
    // The log takes lines from any thread and says so once per burst, here.
    connect(&log_, &ActivityLog::changed, this, &LogTab::takeNew);
}

void LogTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeNew();
}

void LogTab::takeNew() {
    if (!isVisible())
        return;
    ActivityLog::Fresh fresh = log_.takeNew(seen_);
    if (fresh.replace)
        view_->setLines(fresh.lines);
    else if (!fresh.lines.isEmpty())
        view_->appendLines(fresh.lines);
}

}  // namespace zorvelin::ui
