/*
 * Builds the objects through which assistive technology sees the painted list: one for the list,
 * one per ride and two buttons under each ride. Qt asks the factory for the list's object, and
 * from there child() makes rows and buttons on demand and registers them with QAccessible. Whoever
 * registered an Id also deletes it, so dropping a row takes its buttons along. Rows and buttons
 * store no ride data: they keep a guarded view pointer and a row number and ask the model at each
 * query. A change in the model's shape therefore has to be followed by ForgetAccessibleRows.
 */
#include "ui/activity_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <array>
#include <map>

#include "ui/activity_list.hpp"
#include "ui/activity_model.hpp"

namespace zorvelin::ui {

namespace {

using Button = ActivityListView::Button;

// Null is a normal answer: for a view that is gone, and for a top-level widget whose native window
// has not been created yet.
QWindow* windowOf(const QWidget* widget) {
    const QWidget* top = widget != nullptr ? widget->window() : nullptr;
    return top != nullptr ? top->windowHandle() : nullptr;
}

// Asked of a row that may be gone: the list's model changed meanwhile.
bool rowExists(const ActivityListView* view, int row) {
    // This proves that some ride sits at that position, not that it is still the ride the object
    // was made for.
    return view != nullptr && view->model() != nullptr && row >= 0 &&
           row < view->model()->rowCount();
}

// A rectangle of the list's viewport in screen coordinates, as assistive technology wants it.
QRect onScreen(const ActivityListView* view, const QRect& local) {
    // The view is used unchecked, so callers test isValid() first. Only the corner needs mapping,
    // as the size stays the same.
    return {view->viewport()->mapToGlobal(local.topLeft()), local.size()};
}

// The state both a row and its buttons start from: gone, or focusable and shown or not.
QAccessible::State baseState(const ActivityListView* view, int row) {
    QAccessible::State s;
    if (!rowExists(view, row)) {
        s.invalid = true;
        return s;
    }
    s.focusable = true;
    // Partial overlap counts as shown. In a viewport 400 pixels high, a row starting at 380 is
    // visible and one starting at 400 is not.
    s.invisible =
        !view->viewport()->rect().intersects(view->visualRect(view->model()->index(row, 0)));
    return s;
}

// One of a row's two buttons.
class RowButton : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The parent row is held by Id, not by pointer, so parent() finds nothing once the row is
    // deleted instead of following a dangling pointer.
    RowButton(ActivityListView* view, int row, Button button, QAccessible::Id rowID)
        : view_(view), row_(row), button_(button), rowID_(rowID) {}

    bool isValid() const override { return rowExists(view_, row_); }
    // No QObject stands behind a painted button, so Qt cannot look one up by object; it is
    // registered by hand and found by Id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(view_); }
    QAccessibleInterface* parent() const override {
        return QAccessible::accessibleInterface(rowID_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return button_ == Button::View ? QString("View") : QString("Re-upload");
        // index() goes through the view and its model without a check, so isValid() has to come
        // first.
        if (t == QAccessible::Description && isValid()) {
            const QString ride = index().data(ActivityListModel::ExternalIDRole).toString();
            return button_ == Button::View ? "Opens the page of " + ride + " on Ardvik"
                                           : "Uploads " + ride + " again";
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // The cast is unchecked: the view's delegate must be an ActivityRowDelegate. It computes
        // the rectangle with the layout code that painting uses.
        auto* delegate = static_cast<ActivityRowDelegate*>(view_->itemDelegate());
        return onScreen(view_, delegate->buttonRect(view_, index(), button_));
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s = baseState(view_, row_);
        if (s.invalid)
            return s;
        s.focused = view_->hasFocus() && view_->currentIndex().row() == row_ &&
                    view_->focusedButton() == button_;
        // Only "Re-upload" can be disabled; the model's role decides, read anew at each query.
        s.disabled = button_ == Button::Reupload &&
                     !index().data(ActivityListModel::ReuploadEnabledRole).toBool();
        return s;
    }
    // Qt reaches the press action through this call. The cast matters because the action interface
    // is the second base class, whose address differs from that of the object itself.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The action can arrive after the row has vanished or the button was disabled. Both tests
        // are needed, because state() of a vanished row returns early with `disabled` still false.
        if (name == pressAction() && isValid() && !state().disabled)
            view_->press(button_, row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QModelIndex index() const { return view_->model()->index(row_, 0); }

    QPointer<ActivityListView> view_;
    const int row_;
    const Button button_;
    const QAccessible::Id rowID_;
};

// One ride's row.
class Row : public QAccessibleInterface {
  public:
    Row(ActivityListView* view, int row) : view_(view), row_(row) {}
    ~Row() override {
        // An Id of 0 marks a button that was never asked for, so there is nothing to delete.
        for (QAccessible::Id id : buttons_) {
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        }
    }
    // A copy would hold the same button Ids and delete them a second time.
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    bool isValid() const override { return rowExists(view_, row_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(view_); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index > 1 || !isValid())
            return nullptr;
        // The slot is filled on first request, and later calls return the same object. Index 0 is
        // "View" and 1 is "Re-upload"; focusChild() and AccessibleButtonOf() count on this order.
        QAccessible::Id& id = buttons_[static_cast<std::size_t>(index)];
        if (id == 0) {
            const QAccessible::Id self =
                QAccessible::uniqueId(const_cast<Row*>(this));  // registered by the list
            id = QAccessible::registerAccessibleInterface(
                new RowButton(view_, row_, index == 0 ? Button::View : Button::Reupload, self));
        }
        return QAccessible::accessibleInterface(id);
    }
    int childCount() const override { return isValid() ? 2 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < 2; ++i) {
            // Buttons not made yet are skipped rather than created, since `child` cannot be one of
            // them.
            if (buttons_[static_cast<std::size_t>(i)] != 0 &&
                QAccessible::accessibleInterface(buttons_[static_cast<std::size_t>(i)]) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // childCount() is 0 for a vanished row, so the loop then does nothing. The point and the
        // button rectangles are both in screen coordinates.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* button = child(i);
            if (button != nullptr && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const QModelIndex at = view_->model()->index(row_, 0);
        if (t == QAccessible::Name) {
            // What the row shows: the ride, its date, what it was, its status and why.
            QString name = at.data(Qt::AccessibleTextRole).toString();
            const QString reason = at.data(ActivityListModel::DetailRole).toString();
            if (!reason.isEmpty())
                name += ", " + reason;
            return name;
        }
        if (t == QAccessible::Description)
            return at.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        return onScreen(view_, view_->visualRect(view_->model()->index(row_, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s = baseState(view_, row_);
        // Unlike a button's state, this asks rowFocused(), so that a row and one of its buttons
        // are not both reported as focused.
        if (!s.invalid)
            s.focused = view_->rowFocused() && view_->currentIndex().row() == row_;
        return s;
    }

  private:
    QPointer<ActivityListView> view_;
    const int row_;
    // Mutable because the const child() fills it; 0 means not made yet.
    mutable std::array<QAccessible::Id, 2> buttons_{0, 0};
};

}  // namespace

// The list: its rows are its children. Rows are made when first asked for and kept by
// position until the model changes shape.
class ActivityListAccessible : public QAccessibleWidget {
  public:
    explicit ActivityListAccessible(ActivityListView* view)
        : QAccessibleWidget(view, QAccessible::List), view_(view) {}
    ~ActivityListAccessible() override { forgetRows(); }
    ActivityListAccessible(const ActivityListAccessible&) = delete;
    ActivityListAccessible& operator=(const ActivityListAccessible&) = delete;

    void forgetRows() {
        // Deleting a row runs its destructor, which deletes its buttons. The map must be emptied
        // afterwards, or child() would look up Ids that no longer exist.
        for (const auto& [row, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    // Counts rides, in place of the child widgets that the base class would report.
    int childCount() const override {
        return view_ != nullptr && view_->model() != nullptr ? view_->model()->rowCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The range was checked against the current row count first, so an entry kept for a
        // position beyond the end is not handed out.
        auto found = rows_.find(index);
        if (found == rows_.end()) {
            const QAccessible::Id id =
                QAccessible::registerAccessibleInterface(new Row(view_, index));
            found = rows_.emplace(index, id).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : rows_) {
            if (QAccessible::accessibleInterface(id) == child)
                return row;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (view_ == nullptr)
            return nullptr;
        // indexAt() expects viewport coordinates, hence the mapping from the screen. The answer is
        // the row; its own childAt() then finds a button under the point.
        const QModelIndex at = view_->indexAt(view_->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (view_ == nullptr || !view_->hasFocus() || !view_->currentIndex().isValid())
            return nullptr;
        QAccessibleInterface* row = child(view_->currentIndex().row());
        if (row == nullptr)
            return nullptr;
        // The innermost focused object is returned: the button if one has the focus, otherwise the
        // row itself.
        const Button focused = view_->focusedButton();
        if (focused == Button::View)
            return row->child(0);
        if (focused == Button::Reupload)
            return row->child(1);
        return row;
    }

  private:
    QPointer<ActivityListView> view_;
    mutable std::map<int, QAccessible::Id> rows_;
};

namespace {

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // The class name is ignored and the object's real type decides. Null lets Qt go on to its
    // other factories.
    if (auto* view = dynamic_cast<ActivityListView*>(object))
        return new ActivityListAccessible(view);
    return nullptr;
}

}  // namespace

void InstallActivityListAccessibility() {
    // A static local is initialised once, even with several threads calling, so the factory is not
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void ForgetAccessibleRows(ActivityListView* view) {
    // The query can itself create the list's object, which then has no rows to drop. Any other
    // kind of interface, or null, fails the cast and is left alone.
    if (auto* list =
            dynamic_cast<ActivityListAccessible*>(QAccessible::queryAccessibleInterface(view)))
        list->forgetRows();
}

QAccessibleInterface* AccessibleButtonOf(ActivityListView* view, int row, Button button) {
    // Checked first so that no rows or buttons are built while nobody listens. A row outside the
    // list needs no test here, as child() answers null for it.
    if (!QAccessible::isActive() || button == Button::None)
        return nullptr;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* shown = list != nullptr ? list->child(row) : nullptr;
    return shown != nullptr ? shown->child(button == Button::View ? 0 : 1) : nullptr;
}

}  // namespace zorvelin::ui
