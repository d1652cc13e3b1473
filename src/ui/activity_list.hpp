#pragma once
// The Activities tab's list as Qt model/view: the model reads App::activities and the
// delegate paints each row (name, date, coloured status, "View" and "Re-upload" buttons)
// instead of building widgets per row, so thousands of activities stay cheap.
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QColor>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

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
    enum Role { DateRole = Qt::UserRole + 1, StatusRole, StatusColorRole };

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
    bool filled = false;  // false: the index lies outside the list; nothing is painted
    QRect nameRect, dateRect, statusRect, viewRect, reuploadRect;
};

class ActivityRowDelegate : public QStyledItemDelegate {
  public:
    enum class Button { None, View, Reupload };

    explicit ActivityRowDelegate(App* app, QObject* parent = nullptr);

    // The row's layout inside `rect`: three text lines on the left, the two buttons side by
    // side at the right edge.
    activityRow createActivityRow(const QStyleOptionViewItem& option) const;
    // Fills the texts and colour of `row` from the activity at `index`.
    void updateActivityRow(const QModelIndex& index, activityRow& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where `button` of the row at `index` sits in `view`'s viewport (for tests and tools
    // that click it).
    QRect buttonRect(QAbstractItemView* view, const QModelIndex& index, Button button) const;

  private:
    QSize buttonSize(const QStyleOptionViewItem& option, const QString& text) const;
    void press(Button button, int row);

    App* app_;
    QPersistentModelIndex pressedIndex_;
    Button pressedButton_ = Button::None;
};

}  // namespace zorvelin::ui
