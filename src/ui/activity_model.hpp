#pragma once
// The Activities tab's rides as a Qt list model: one row per shown ride (RideList), with the
// texts and colours each row shows as roles.
#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <string>

#include "state/config.hpp"

namespace zorvelin::ui {

class RideList;

// The colour of a status text: failed red, uploaded green, anything else orange.
QColor statusColor(const std::string& status);
// Local "YYYY-MM-DD HH:MM", or the empty text for the zero time.
QString activityDate(const state::Instant& start);
// The summary line (summaryLine) of the ride in `row` once its file was read; empty before,
// and for a file that holds no ride.
QString rideSummaryText(const RideList& rides, int row);

// One row per shown ride, newest first. Rides that change in place update their rows; a ride
// added, removed or moved resets the model.
class ActivityListModel : public QAbstractListModel {
  public:
    enum Role {
        DateRole = Qt::UserRole + 1,
        StatusRole,
        StatusColorRole,
        DetailRole,           // the line under the status: why it failed, what comes next
        RideStateRole,        // RideState, as int
        ReuploadEnabledRole,  // false while this ride is being uploaded
        ExternalIDRole,
        SummaryRole,  // what the ride was (rideSummaryText)
    };

    explicit ActivityListModel(const RideList& rides, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void rowsChanged(int first, int last);
    const RideList& rides_;
};

}  // namespace zorvelin::ui
