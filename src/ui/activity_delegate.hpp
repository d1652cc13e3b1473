#pragma once
// Paints each row of the Activities tab's list (name, date, coloured status, up to two lines
// saying why or what comes next, "View" and "Re-upload" buttons) instead of building widgets
// per row, so thousands of activities stay cheap.
#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace zorvelin::ui {

class RideList;

// The colour of a row's reason: between the text and the background colour, so it reads
// quieter than the text and still at 4.5:1 or more on the background.
QColor detailColor(const QPalette& palette);

// What one row shows and where each part sits.
struct activityRow {
    QString name;  // the external ID
    QString date;
    QString status;
    QColor statusColor;
    QString summary;  // what the ride was (one line), empty until its file was read
    QString detail;   // up to two lines (one under a summary), the last elided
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

}  // namespace zorvelin::ui
