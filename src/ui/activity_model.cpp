/*
 * Answers a view's questions about rides directly from the RideList, keeping no rows or texts of
 * its own. The list's signals become the model's begin and end calls or dataChanged, after which
 * the view asks rowCount and data again. The list therefore has to signal both before and after it
 * resets or inserts, with its rows changing in between. The free functions format single values
 * for data.
 */
#include "ui/activity_model.hpp"

#include "sync/engine.hpp"
#include "ui/plain_text.hpp"
#include "ui/ride_list.hpp"
#include "ui/ride_state.hpp"

namespace zorvelin::ui {

QColor statusColor(const std::string& status) {
    if (status == state::StatusFailed)
        return QColor(224, 58, 58, 255);
    if (status == state::StatusUploaded)
        return QColor(18, 185, 129, 255);
    return QColor(224, 138, 0, 255);
}

QString rideSummaryText(const RideList& rides, int row) {
    // A negative row would become a huge one in this cast, so the row has to exist; data() asks
    // only after rowAt has found a ride there.
    const fit::CachedSummary* cached = rides.summaryAtRow(static_cast<std::size_t>(row));
    if (cached == nullptr || !cached->summary)
        return {};  // not read yet, or the file holds no ride
    return summaryLine(*cached->summary, imperialDistances());
}

QString activityDate(const state::Instant& start) {
    if (start.IsZero())
        return QString();
    state::CivilTime t = state::ToCivil(start.Local());
    // Padding keeps the dates aligned: 7 March 2024 at 9:05 gives "2024-03-07 09:05". The cast
    // makes the year match %lld whatever its own type.
    return QString::asprintf("%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year), t.month,
                             t.day, t.hour, t.minute);
}

ActivityListModel::ActivityListModel(const RideList& rides, QObject* parent)
    : QAbstractListModel(parent), rides_(rides) {
    connect(&rides_, &RideList::aboutToReset, this, [this] { beginResetModel(); });
    connect(&rides_, &RideList::wasReset, this, [this] { endResetModel(); });
    // First and last are both inclusive, so passing the row twice announces exactly one new row.
    connect(&rides_, &RideList::aboutToInsertRow, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(&rides_, &RideList::rowInserted, this, [this] { endInsertRows(); });
    connect(&rides_, &RideList::rowsChanged, this, &ActivityListModel::rowsChanged);
    // The engine's status changes what every row's second line says.
    connect(&rides_, &RideList::statusChanged, this, [this] {
        // With no rows the last row would be -1, which has no valid index.
        if (rowCount() > 0)
            rowsChanged(0, rowCount() - 1);
    });
}

// Both ends are inclusive. DisplayRole, ExternalIDRole and DateRole are left out, so a value that
// starts to change in place needs its role added here.
void ActivityListModel::rowsChanged(int first, int last) {
    // Named roles, none of them the size hint: every row has the same height, and a change
    // without roles would make the view lay out all rows again.
    emit dataChanged(
        index(first, 0), index(last, 0),
        {StatusRole, StatusColorRole, DetailRole, RideStateRole, Qt::AccessibleTextRole,
         SummaryRole, ReuploadEnabledRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

int ActivityListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root index has rows beneath it.
    if (parent.isValid())
        return 0;
    return static_cast<int>(rides_.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or a row the list has no ride for, yields an empty value for every role.
    const state::Activity* activity = index.isValid() ? rides_.rowAt(index.row()) : nullptr;
    if (activity == nullptr)
        return {};
    const state::Instant& watermark = rides_.watermark();
    const sync::EngineStatus& engine = rides_.engine();
    switch (role) {
        case Qt::DisplayRole:
        case ExternalIDRole:
            return QString::fromStdString(activity->ExternalID);
        case DateRole:
            return activityDate(activity->StartTime);
        case StatusRole:
            return QString::fromStdString(activity->Status);
        case StatusColorRole:
            return statusColor(activity->Status);
        case RideStateRole:
            return static_cast<int>(rideState(*activity, watermark, engine));
        case Qt::AccessibleTextRole: {
            const QString summary = rideSummaryText(rides_, index.row());
            return QString::fromStdString(activity->ExternalID) + ", " +
                   activityDate(activity->StartTime) + ", " +
                   (summary.isEmpty() ? QString() : summary + ", ") +
                   QString::fromStdString(activity->Status);
        }
        case SummaryRole:
            return rideSummaryText(rides_, index.row());
        case Qt::AccessibleDescriptionRole: {
            QString detail = rideDetail(*activity, rideState(*activity, watermark, engine), engine);
            return (detail.isEmpty() ? QString() : detail + ". ") +
                   "Tab moves between View and Re-upload; Space presses.";
        }
        case DetailRole:
        case Qt::ToolTipRole: {
            RideState state = rideState(*activity, watermark, engine);
            QString detail = rideDetail(*activity, state, engine);
            // The empty value reads as an empty string in ActivityListView::mouseReleaseEvent,
            // which then shows no tooltip.
            if (detail.isEmpty())
                return {};
            // The detail may hold the service's answer: the tooltip shows it as it is.
            return role == Qt::ToolTipRole ? plainToolTip(detail) : detail;
        }
        case ReuploadEnabledRole:
            return rides_.reuploadEnabled(activity->ExternalID);
        default:
            return {};
    }
}

}  // namespace zorvelin::ui
