#pragma once
// The Activities tab's list as Qt model/view: the model reads the shown rides (RideList) and
// the delegate paints each row (name, date, coloured status, up to two lines saying why or
// what comes next, "View" and "Re-upload" buttons) instead of building widgets per row, so
// thousands of activities stay cheap. The view makes the row buttons reachable from the
// keyboard.
#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <string>

#include "state/config.hpp"

namespace zorvelin::ui {

class RideList;

// The colour of a status text: failed red, uploaded green, anything else orange.
QColor statusColor(const std::string& status);
// The colour of a row's reason: between the text and the background colour, so it reads
// quieter than the text and still at 4.5:1 or more on the background.
QColor detailColor(const QPalette& palette);
// Local "YYYY-MM-DD HH:MM", or the empty text for the zero time.
QString activityDate(const state::Instant& start);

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
    };

    explicit ActivityListModel(const RideList& rides, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void rowsChanged(int first, int last);
    const RideList& rides_;
};

// What one row shows and where each part sits.
struct activityRow {
    QString name;  // the external ID
    QString date;
    QString status;
    QColor statusColor;
    QString detail;  // up to two lines, the second elided
    bool reuploadEnabled = true;
    bool filled = false;  // false: the index lies outside the list; nothing is painted
    QRect nameRect, dateRect, statusRect, detailRect, viewRect, reuploadRect;
};

class ActivityRowDelegate : public QStyledItemDelegate {
  public:
    enum class Button { None, View, Reupload };

    explicit ActivityRowDelegate(const RideList& rides, QObject* parent = nullptr);

    // The row's layout inside `rect`: the text lines on the left (the reason over two), the
    // two buttons side by side at the right edge.
    activityRow createActivityRow(const QStyleOptionViewItem& option) const;
    // Fills the texts and colour of `row` from the activity at `index`.
    void updateActivityRow(const QModelIndex& index, activityRow& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where `button` of the row at `index` sits in `view`'s viewport (for tests and tools
    // that click it).
    QRect buttonRect(QAbstractItemView* view, const QModelIndex& index, Button button) const;

    // The button of the row at `index` under `at` (viewport coordinates), or None.
    Button buttonAt(QAbstractItemView* view, const QModelIndex& index, const QPoint& at) const;

  private:
    QSize buttonSize(const QStyleOptionViewItem& option, const QString& text) const;
    void paintButtons(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, const activityRow& row) const;

    const RideList& rides_;
};

// The list view of the Activities tab. A row button acts when pressed and released on it,
// also when the list was reset in between (a ride added or moved). Tab
// moves into the list onto the current row's "View", then its "Re-upload", then on to the
// next widget (Shift+Tab backwards); the arrow keys change the row; Space or Enter presses
// the focused button. The current row is kept by ride across the model's resets.
class ActivityListView : public QListView {
  public:
    using Button = ActivityRowDelegate::Button;

    explicit ActivityListView(QWidget* parent = nullptr);

    // Runs when a row's button is pressed (by mouse or keyboard) for the ride named.
    std::function<void(Button, const std::string& externalID)> onButton;

    // The button that has the keyboard focus inside the current row (None when the list
    // does not have the focus).
    Button focusedButton() const;
    // Whether `button` of the row at `row` is held down by the mouse now.
    bool isPressed(int row, Button button) const;

    void setModel(QAbstractItemModel* model) override;

  protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    ActivityRowDelegate* rowDelegate() const;
    std::string rideAt(const QModelIndex& index) const;
    void ensureCurrent();
    void updateCurrent();
    void activate(Button button, const std::string& externalID);
    // Tells assistive technology which button of which ride has the focus.
    void describeFocus();

    Button focused_ = Button::View;  // inside the current row, while the list has the focus
    // The press in progress: the row position and its ride, not a model index, which a
    // reset would invalidate.
    int pressedRow_ = -1;
    std::string pressedID_;
    Button pressedButton_ = Button::None;
    // Kept across a reset of the model.
    std::string currentID_;
    int scrollBeforeReset_ = 0;
};

}  // namespace zorvelin::ui
