#include "ui/activity_list.hpp"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include "ui/activity_accessible.hpp"

namespace zorvelin::ui {

ActivityListView::ActivityListView(QWidget* parent) : QListView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row has the same height, so the view need not measure each one.
    setUniformItemSizes(true);
    InstallActivityListAccessibility();
}

ActivityRowDelegate* ActivityListView::rowDelegate() const {
    return static_cast<ActivityRowDelegate*>(itemDelegate());
}

std::string ActivityListView::rideAt(const QModelIndex& index) const {
    return index.data(ActivityListModel::ExternalIDRole).toString().toStdString();
}

void ActivityListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        currentID_ = currentIndex().isValid() ? rideAt(currentIndex()) : std::string();
        scrollBeforeReset_ = verticalScrollBar()->value();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (!currentID_.empty()) {
            const QModelIndexList found =
                this->model()->match(this->model()->index(0, 0), ActivityListModel::ExternalIDRole,
                                     QString::fromStdString(currentID_), 1, Qt::MatchExactly);
            // Setting the current row must not move the list the rider is looking at.
            const bool scrolls = hasAutoScroll();
            setAutoScroll(false);
            if (!found.isEmpty())
                selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
            setAutoScroll(scrolls);
        }
        verticalScrollBar()->setValue(scrollBeforeReset_);
    });
    // Assistive technology knows rows by position: when they move, it meets them anew.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { ForgetAccessibleRows(this); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ForgetAccessibleRows(this); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ForgetAccessibleRows(this); });
    connect(model, &QAbstractItemModel::layoutChanged, this,
            [this] { ForgetAccessibleRows(this); });
}

void ActivityListView::press(Button button, int row) {
    if (model() != nullptr && row >= 0 && row < model()->rowCount())
        activate(button, rideAt(model()->index(row, 0)));
}

void ActivityListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Every row has the same height, and a ride changed in place keeps it: repainting the rows
    // is enough. QListView's own handler would lay out all rows again, thousands of them.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): skipping QListView's handler is the point
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

ActivityListView::Button ActivityListView::focusedButton() const {
    return hasFocus() ? focused_ : Button::None;
}

bool ActivityListView::isPressed(int row, Button button) const {
    return pressedButton_ != Button::None && pressedRow_ == row && pressedButton_ == button;
}

void ActivityListView::ensureCurrent() {
    if (!currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0) {
        // The first row in sight, so the focus does not jump the list to its top.
        QModelIndex first = indexAt(QPoint(1, 1));
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        setCurrentIndex(first.isValid() ? first : model()->index(0, 0));
        setAutoScroll(scrolls);
    }
}

void ActivityListView::updateCurrent() {
    if (currentIndex().isValid())
        update(currentIndex());
    describeFocus();
}

void ActivityListView::activate(Button button, const std::string& externalID) {
    if (onButton && button != Button::None)
        onButton(button, externalID);
}

void ActivityListView::describeFocus() {
    QString focus;
    if (hasFocus() && currentIndex().isValid()) {
        const QString ride = QString::fromStdString(rideAt(currentIndex()));
        if (focused_ == Button::None)
            focus = ride + ": Enter opens the ride";
        else
            focus = (focused_ == Button::View ? QString("View ") : QString("Re-upload ")) + ride;
    }
    // A screen reader follows the focus onto the button itself.
    if (hasFocus() && currentIndex().isValid()) {
        if (QAccessibleInterface* button =
                AccessibleButtonOf(this, currentIndex().row(), focused_)) {
            QAccessibleEvent moved(button, QAccessible::Focus);
            QAccessible::updateAccessibility(&moved);
        }
    }
    if (accessibleDescription() == focus)
        return;
    setAccessibleDescription(focus);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void ActivityListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    ensureCurrent();
    if (event->reason() == Qt::TabFocusReason)
        focused_ = Button::None;
    else if (event->reason() == Qt::BacktabFocusReason)
        focused_ = Button::Reupload;
    updateCurrent();
}

void ActivityListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    updateCurrent();
}

// Tab and Shift+Tab step between the two buttons of the current row before they leave the
// list, so each is reachable without the mouse.
bool ActivityListView::focusNextPrevChild(bool next) {
    if (hasFocus() && currentIndex().isValid()) {
        // The row, its "View", its "Re-upload", in that order.
        const Button after = focused_ == Button::None   ? Button::View
                             : focused_ == Button::View ? Button::Reupload
                                                        : Button::None;
        const Button before = focused_ == Button::Reupload ? Button::View
                              : focused_ == Button::View   ? Button::None
                                                           : Button::Reupload;
        if (next && focused_ != Button::Reupload) {
            focused_ = after;
            updateCurrent();
            return true;
        }
        if (!next && focused_ != Button::None) {
            focused_ = before;
            updateCurrent();
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void ActivityListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (currentIndex().isValid() && focused_ != Button::None) {
                activate(focused_, rideAt(currentIndex()));
                event->accept();
                return;
            }
            if (currentIndex().isValid() && event->key() != Qt::Key_Space && onOpen) {
                onOpen(rideAt(currentIndex()));
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void ActivityListView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const Button hit = rowDelegate()->buttonAt(this, index, at);
    if (event->button() != Qt::LeftButton || hit == Button::None) {
        if (event->button() == Qt::LeftButton && index.isValid())
            focused_ = Button::None;  // the row itself
        QListView::mousePressEvent(event);
        return;
    }
    pressedRow_ = index.row();
    pressedID_ = rideAt(index);
    pressedButton_ = hit;
    focused_ = hit;  // the keyboard goes on from the button clicked
    setCurrentIndex(index);
    update(index);
    event->accept();
}

void ActivityListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // The second click of a double click on a button is a press like the first; on the rest
    // of the row it opens the ride.
    if (event->button() == Qt::LeftButton && index.isValid() &&
        rowDelegate()->buttonAt(this, index, at) == Button::None && onOpen) {
        event->accept();
        onOpen(rideAt(index));
        return;
    }
    mousePressEvent(event);
}

void ActivityListView::showRide(const std::string& externalID) {
    if (model() == nullptr)
        return;
    const QModelIndexList found =
        model()->match(model()->index(0, 0), ActivityListModel::ExternalIDRole,
                       QString::fromStdString(externalID), 1, Qt::MatchExactly);
    if (!found.isEmpty()) {
        setCurrentIndex(found.first());
        scrollTo(found.first());
    }
    focused_ = Button::None;
    setFocus(Qt::OtherFocusReason);
    updateCurrent();
}

void ActivityListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedButton_ == Button::None || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        // A click on a row's text shows its whole reason (after the release, which would
        // hide a tooltip shown before it).
        const QModelIndex index = indexAt(event->position().toPoint());
        const QString whole = index.data(Qt::ToolTipRole).toString();
        if (event->button() == Qt::LeftButton && !whole.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), whole, viewport(),
                               visualRect(index));
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const Button hit = rowDelegate()->buttonAt(this, index, at);
    const Button pressed = pressedButton_;
    const std::string id = pressedID_;
    const bool sameButton = hit == pressed && index.row() == pressedRow_;
    pressedRow_ = -1;
    pressedButton_ = Button::None;
    pressedID_.clear();
    viewport()->update();
    event->accept();
    // The ride that was pressed, even if the list was rebuilt under the pointer meanwhile.
    if (sameButton)
        activate(pressed, id);
}

}  // namespace zorvelin::ui
