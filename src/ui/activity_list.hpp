#pragma once
// The Activities tab's list as Qt model/view: the model reads App::activities and the
// delegate paints each row (name, date, coloured status, a line saying why or what comes
// next, "View" and "Re-upload" buttons) instead of building widgets per row, so thousands of
// activities stay cheap. The view makes the row buttons reachable from the keyboard.
#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <string>

#include "state/config.hpp"

namespace zorvelin::ui {

class App;

// The colour of a status text: failed red, uploaded green, anything else orange.
QColor statusColor(const std::string& status);
// Local "YYYY-MM-DD HH:MM", or the empty text for the zero time.
QString activityDate(const state::Instant& start);

// One row of App::activities, newest first. Reset whenever the controller rebuilds the list.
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

    explicit ActivityListModel(App* app, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Call after App::activities changed.
    void reload();

  private:
    App* app_;
};

// What one row shows and where each part sits.
struct activityRow {
    QString name;  // the external ID
    QString date;
    QString status;
    QColor statusColor;
    QString detail;
    bool reuploadEnabled = true;
    bool filled = false;  // false: the index lies outside the list; nothing is painted
    QRect nameRect, dateRect, statusRect, detailRect, viewRect, reuploadRect;
};

class ActivityRowDelegate : public QStyledItemDelegate {
  public:
    enum class Button { None, View, Reupload };

    explicit ActivityRowDelegate(App* app, QObject* parent = nullptr);

    // The row's layout inside `rect`: four text lines on the left, the two buttons side by
    // side at the right edge.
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

    // Runs `button` for the ride `externalID`, when the list still holds it and the button is
    // enabled for it.
    void activate(Button button, const std::string& externalID);

  private:
    QSize buttonSize(const QStyleOptionViewItem& option, const QString& text) const;

    App* app_;
};

// The list view of the Activities tab. A row button acts when pressed and released on it,
// also when the list was rebuilt in between (the list is reset on every store change). Tab
// moves into the list onto the current row's "View", then its "Re-upload", then on to the
// next widget (Shift+Tab backwards); the arrow keys change the row; Space or Enter presses
// the focused button. The current row is kept by ride across the model's resets.
class ActivityListView : public QListView {
  public:
    using Button = ActivityRowDelegate::Button;

    explicit ActivityListView(QWidget* parent = nullptr);

    // The button that has the keyboard focus inside the current row (None when the list
    // does not have the focus).
    Button focusedButton() const;
    // Whether `button` of the row at `row` is held down by the mouse now.
    bool isPressed(int row, Button button) const;

    void setModel(QAbstractItemModel* model) override;

  protected:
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
