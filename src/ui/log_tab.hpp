#pragma once
// The "Log" tab: the activity log in a read-only view that a rider can select and copy for
// support, and "Clear log".
#include <QWidget>

#include <cstdint>

namespace zorvelin::ui {

class ActivityLog;
class LogView;

class LogTab : public QWidget {
  public:
    explicit LogTab(ActivityLog& log, QWidget* parent = nullptr);

    LogView* view() const { return view_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Brings the view up to the log; while the tab is out of sight the lines wait in the log,
    // so a store change does not lay out text nobody sees.
    void takeNew();

    ActivityLog& log_;
    LogView* view_;
    std::uint64_t seen_ = 0;  // the log's line count when the view last took its lines
};

}  // namespace zorvelin::ui
