#pragma once
// One ride's page inside the Activities tab: its name and date, its totals in a small table,
// and one chart of power, heart rate and cadence over the ride's time from its records. The
// file is read off the interface thread; a file that is gone or unreadable shows the totals
// last read and says so. Back, or Escape, returns to the list.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit/summary.hpp"
#include "state/config.hpp"

class QFormLayout;
class QLabel;

namespace zorvelin::ui {

// Power, heart rate and cadence over the ride's time, each on its own scale from zero to its
// largest value; a value the file never holds draws no curve. Painted, one point a pixel.
class RideChart : public QWidget {
  public:
    explicit RideChart(QWidget* parent = nullptr);
    void setSamples(std::vector<fit::RideSample> samples);
    const std::vector<fit::RideSample>& samples() const { return samples_; }
    // Which curves show: those the samples hold a value of.
    bool showsPower() const { return maxPower_ > 0; }
    bool showsHeartRate() const { return maxHeartRate_ > 0; }
    bool showsCadence() const { return maxCadence_ > 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<fit::RideSample> samples_;
    int maxPower_ = 0, maxHeartRate_ = 0, maxCadence_ = 0;
};

// The totals of a summary as rows of (label, value): only what the file tells.
std::vector<std::pair<QString, QString>> summaryTable(const fit::RideSummary& summary,
                                                      bool imperial);

class RidePage : public QWidget {
  public:
    // `known`: the summary last read from the ride's file, if any.
    RidePage(const state::Activity& ride, std::optional<fit::RideSummary> known,
             std::function<void()> back, QWidget* parent = nullptr);

    RideChart* chart() const { return chart_; }

  private:
    void showSummary(const std::optional<fit::RideSummary>& summary);

    std::function<void()> back_;
    QFormLayout* totals_;
    QLabel* note_;
    RideChart* chart_;
};

}  // namespace zorvelin::ui
