/*
 * Builds the page of one ride and paints its chart. The constructor lays out the widgets, shows
 * the summary it was handed, and starts a read of the ride's file through RunOffUi. The first
 * callback there reads and parses the file into a FileRead; the second puts the result into the
 * same totals and chart, or, when there is an error, only shows the note and leaves the earlier
 * totals standing. setSamples keeps the samples together with their largest values, and paintEvent
 * takes from those which curves to draw and at what scale.
 */
#include "ui/ride_page.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "fit/fit.hpp"
#include "platform/paths.hpp"
#include "ui/activity_model.hpp"
#include "ui/off_ui.hpp"
#include "ui/ride_state.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {
namespace {

// The curves' colours, readable on a light and a dark background alike.
const QColor kPower(230, 120, 20);
const QColor kHeartRate(210, 50, 60);
const QColor kCadence(40, 120, 210);

// The part of a second is cut off, not rounded, and hours run on past 24: 3725900 ms is 3725 s and
// reads "1:02:05".
QString duration(std::uint64_t ms) {
    const std::uint64_t s = ms / 1000;
    return QString::asprintf("%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                             static_cast<unsigned long long>(s / 60 % 60),
                             static_cast<unsigned long long>(s % 60));
}

// What the worker read of the ride's file: its summary and its records, or why it could not.
struct FileRead {
    // Stays empty when the file cannot be read or its summary cannot be parsed; `error` then says
    // why.
    std::optional<fit::RideSummary> summary;
    std::vector<fit::RideSample> samples;
    // Empty means success: the callback that shows the result tests this text alone, so a failure
    // must leave words here.
    std::string error;
};

}  // namespace

RideChart::RideChart(QWidget* parent) : QWidget(parent) {
    setObjectName("rideChart");
    named(this, "Ride chart", "Power, heart rate and cadence over the ride's time");
}

// The maxima start at zero and a missing value counts as zero, so a maximum of 0 stands for "no
// value, or only zeros" and leaves that curve out of both legend and plot. They are worked out
// here once, because paintEvent runs on every repaint and only reads them.
void RideChart::setSamples(std::vector<fit::RideSample> samples) {
    samples_ = std::move(samples);
    maxPower_ = maxHeartRate_ = maxCadence_ = 0;
    for (const auto& s : samples_) {
        maxPower_ = std::max(maxPower_, static_cast<int>(s.powerW.value_or(0)));
        maxHeartRate_ = std::max(maxHeartRate_, static_cast<int>(s.heartRateBpm.value_or(0)));
        maxCadence_ = std::max(maxCadence_, static_cast<int>(s.cadenceRpm.value_or(0)));
    }
    update();
}

// Measured in text lines, so the chart grows with the font: a line of 20 pixels asks for 800 by
// 280.
QSize RideChart::sizeHint() const {
    const int line = fontMetrics().height();
    return {40 * line, 14 * line};
}

QSize RideChart::minimumSizeHint() const {
    const int line = fontMetrics().height();
    return {16 * line, 7 * line};
}

void RideChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int line = fontMetrics().height();

    // The legend above the plot: the curves drawn, each with its largest value.
    struct Curve {
        QString name;
        QColor color;
        int max;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each turns its
        // own field into an optional int, so one loop can draw all three curves.
        std::optional<int> (*value)(const fit::RideSample&);
    };
    const Curve curves[] = {
        {"Power", kPower, maxPower_,
         [](const fit::RideSample& s) -> std::optional<int> {
             return s.powerW ? std::optional<int>(*s.powerW) : std::nullopt;
         }},
        {"Heart rate", kHeartRate, maxHeartRate_,
         [](const fit::RideSample& s) -> std::optional<int> {
             return s.heartRateBpm ? std::optional<int>(*s.heartRateBpm) : std::nullopt;
         }},
        {"Cadence", kCadence, maxCadence_,
         [](const fit::RideSample& s) -> std::optional<int> {
             return s.cadenceRpm ? std::optional<int>(*s.cadenceRpm) : std::nullopt;
         }},
    };
    // In the same order as `curves`: the legend loop uses one index for both, so a curve added or
    // moved there needs its unit moved here.
    const QString units[] = {"W", "bpm", "rpm"};
    // The legend wraps onto as many lines as the width needs; the plot takes the rest.
    int x = line / 2, y = line / 2;
    for (int i = 0; i < 3; ++i) {
        const Curve& c = curves[i];
        if (c.max <= 0)
            continue;
        const QString text = c.name + " (up to " + QString::number(c.max) + " " + units[i] + ")";
        // The room of one legend entry: a line and a half for the colour swatch and its gap, the
        // text itself, and two pixels to spare.
        const int width = line * 3 / 2 + fontMetrics().horizontalAdvance(text) + 2;
        // The first test keeps an entry that already starts a line from wrapping again; without
        // it, an entry wider than the widget would leave an empty line above itself.
        if (x > line / 2 && x + width > this->width() - line / 2) {
            x = line / 2;
            y += line;
        }
        p.fillRect(QRect(x, y + line / 4, line, line / 2), c.color);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(x + line * 3 / 2, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width + line;
    }
    // `y` is still the top of the last legend line, so the plot starts half a line below that
    // text. With 20-pixel lines and a legend of one line, y is 10 and the plot's top is 40. The
    // line and a half left at the bottom holds the time labels.
    const QRect plot = rect().adjusted(line / 2, y + line * 3 / 2, -line / 2, -line * 3 / 2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot);
    // Everything below relies on this return: back() needs a sample, and a negative width, as a
    // very small widget gives, would become a huge size for the column vector.
    if (samples_.empty() || plot.width() < 2 || plot.height() < 2) {
        p.setPen(palette().color(QPalette::Text));
        p.drawText(plot, Qt::AlignCenter, "No records to draw");
        return;
    }
    // The last sample's time is the length of the axis. It is at least 1, so a ride whose only
    // sample is at second 0 does not divide by zero.
    const double seconds = std::max<double>(1, samples_.back().second);
    // The time axis under the plot: start and end.
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignLeft, "0:00:00");
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignRight,
               duration(static_cast<std::uint64_t>(seconds) * 1000));

    // Each curve: the largest value of the samples that fall on one pixel column.
    for (const Curve& c : curves) {
        // This also keeps the division by c.max below from dividing by zero.
        if (c.max <= 0)
            continue;
        // -1 marks a column without a value. A measured 0 is different: it is a point on the
        // bottom line.
        std::vector<int> column(static_cast<std::size_t>(plot.width()), -1);
        for (const auto& s : samples_) {
            const auto v = c.value(s);
            if (!v)
                continue;
            // Scales time to a column: with a plot 601 pixels wide and a ride of 3600 s, second
            // 1800 falls on column 300. The cap keeps a sample later than the last one inside the
            // vector.
            const auto at = static_cast<std::size_t>(
                std::min<double>(plot.width() - 1, s.second / seconds * (plot.width() - 1)));
            column[at] = std::max(column[at], *v);
        }
        QPainterPath path;
        bool open = false;
        for (std::size_t i = 0; i < column.size(); ++i) {
            if (column[i] < 0) {
                open = false;  // no value here: the curve breaks
                continue;
            }
            // QRect's bottom() is top() + height() - 1, so the largest value lands exactly on the
            // top edge and 0 on the bottom one. With a height of 201 and a maximum of 400, a value
            // of 200 is drawn 100 pixels up.
            const QPointF point(
                plot.left() + static_cast<double>(i),
                plot.bottom() - column[i] / static_cast<double>(c.max) * (plot.height() - 1));
            if (open)
                path.lineTo(point);
            else
                path.moveTo(point);
            open = true;
        }
        p.setPen(QPen(c.color, 1.5));
        p.drawPath(path);
    }
}

// A total the summary lacks gets no row, while one that is present and zero does. Averages are
// rounded to whole numbers, halves away from zero, so 187.5 reads 188.
std::vector<std::pair<QString, QString>> summaryTable(const fit::RideSummary& s, bool imperial) {
    std::vector<std::pair<QString, QString>> rows;
    const auto whole = [](double v) { return QString::number(std::lround(v)); };
    if (s.elapsedMs)
        rows.emplace_back("Duration", duration(*s.elapsedMs));
    if (s.timerMs)
        rows.emplace_back("Moving time", duration(*s.timerMs));
    if (s.distanceCm)
        rows.emplace_back("Distance", distanceText(*s.distanceCm, imperial, 2));
    if (s.avgPowerW)
        rows.emplace_back("Average power", whole(*s.avgPowerW) + " W");
    if (s.maxPowerW)
        rows.emplace_back("Maximum power", QString::number(*s.maxPowerW) + " W");
    if (s.avgHeartRateBpm)
        rows.emplace_back("Average heart rate", whole(*s.avgHeartRateBpm) + " bpm");
    if (s.maxHeartRateBpm)
        rows.emplace_back("Maximum heart rate", QString::number(*s.maxHeartRateBpm) + " bpm");
    if (s.avgCadenceRpm)
        rows.emplace_back("Average cadence", whole(*s.avgCadenceRpm) + " rpm");
    if (s.caloriesKcal)
        rows.emplace_back("Calories", QString::number(*s.caloriesKcal) + " kcal");
    if (s.ascentM) {
        // Metres become feet by dividing by 0.3048: 305 m reads 1001 ft.
        rows.emplace_back("Ascent", imperial ? whole(*s.ascentM / 0.3048) + " ft"
                                             : QString::number(*s.ascentM) + " m");
    }
    if (s.fromRecords)
        rows.emplace_back("Worked out", "from the records: the file has no session");
    return rows;
}

// `back` is called without a test, so it must hold a function. The note, the totals and the chart
// are created before showSummary and the read of the file, since both use them.
RidePage::RidePage(const state::Activity& ride, std::optional<fit::RideSummary> known,
                   std::function<void()> back, QWidget* parent)
    : QWidget(parent), back_(std::move(back)) {
    setObjectName("ridePage");
    auto* backButton = new QPushButton("Back");
    backButton->setObjectName("rideBack");
    named(backButton, "Back", "Returns to the list of rides");
    connect(backButton, &QPushButton::clicked, this, [this] { back_(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while the focus is on this page or a widget inside it, so it keeps its own
    // meaning elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { back_(); });

    auto* title = new QLabel;
    title->setObjectName("rideTitle");
    // Without this, QLabel guesses the format from the text and could show a name or status as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    title->setText(QString::fromStdString(ride.ExternalID));
    // A long name is cut at the window's edge rather than widening the window; whole here.
    title->setToolTip(title->text());
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    title->setFont(big);
    auto* date = new QLabel(activityDate(ride.StartTime));
    date->setObjectName("rideDate");

    // Its status, and the whole reason of a ride not up: read and copied by keyboard too.
    auto* status = new QLabel;
    status->setObjectName("rideStatus");
    status->setTextFormat(Qt::PlainText);
    status->setText(QString::fromStdString(ride.Status));
    QLabel* reason = nullptr;
    if (!ride.Error.empty()) {
        reason = wrappingLabel(QString::fromStdString(ride.Error));
        reason->setObjectName("rideReason");
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Set after the interaction flags, because keyboard selection makes QLabel choose click
        // focus by itself, and Tab would then pass over the reason.
        reason->setFocusPolicy(Qt::StrongFocus);
        named(reason, "Reason", QString::fromStdString(ride.Error));
    }
    note_ = wrappingLabel(QString());
    note_->setObjectName("rideNote");
    note_->hide();
    totals_ = new QFormLayout;
    chart_ = new RideChart;

    auto* top = new QHBoxLayout;
    top->addWidget(backButton);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(title);
    layout->addWidget(date);
    layout->addWidget(status);
    if (reason != nullptr)
        layout->addWidget(reason);
    layout->addWidget(note_);
    layout->addLayout(totals_);
    layout->addWidget(chart_, 1);
    // Focus given to the page goes to the Back button, which also brings Escape within reach.
    setFocusProxy(backButton);

    showSummary(known);
    // The first callback works on its own copy of the path and touches no widget, as widgets
    // belong to the interface thread. `known` is copied into the second for the wording of the
    // note.
    RunOffUi(
        this,
        [path = ride.FilePath] {
            FileRead read;
            auto bytes = platform::ReadRegularFile(path, fit::kMaxRideBytes);
            if (!bytes.ok()) {
                read.error = std::move(bytes.error);
                return read;
            }
            if (auto summary = fit::parseSummary(bytes.value); summary.ok())
                read.summary = summary.value;
            else
                read.error = std::move(summary.error);
            read.samples = fit::parseSamples(bytes.value);
            return read;
        },
        [this, known](FileRead read) {
            // On failure the totals from `known` and the chart stay as they are. The note calls
            // the totals old only when there were any to show.
            if (!read.error.empty()) {
                note_->setText(known ? "The ride's file is not there or cannot be read (" +
                                           QString::fromStdString(read.error) +
                                           "): these totals are from its last reading."
                                     : "The ride's file is not there or cannot be read: " +
                                           QString::fromStdString(read.error));
                note_->show();
                return;
            }
            showSummary(read.summary);
            chart_->setSamples(std::move(read.samples));
        });
}

// Runs once with the known summary and again with the fresh one, so it first empties the table;
// removeRow also deletes the row's labels. No summary leaves the table empty.
void RidePage::showSummary(const std::optional<fit::RideSummary>& summary) {
    while (totals_->rowCount() > 0)
        totals_->removeRow(0);
    if (!summary)
        return;
    for (const auto& [label, value] : summaryTable(*summary, imperialDistances())) {
        auto* shown = new QLabel(value);
        shown->setTextFormat(Qt::PlainText);
        named(shown, label, value);
        totals_->addRow(label + ":", shown);
    }
}

}  // namespace zorvelin::ui
