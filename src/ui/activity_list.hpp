#pragma once
// The Activities tab's list as Qt model/view: the model (activity_model.hpp) reads the shown
// rides, the delegate (activity_delegate.hpp) paints each row, and this view makes the row
// buttons reachable from the keyboard.
#include <QListView>

#include <functional>
#include <string>

#include "ui/activity_delegate.hpp"
#include "ui/activity_model.hpp"

namespace zorvelin::ui {

// The list view of the Activities tab. A row button acts when pressed and released on it,
// also when the list was reset in between (a ride added or moved). Tab moves into the list
// onto the current row itself, then its "View", then its "Re-upload", then on to the next
// widget (Shift+Tab backwards); the arrow keys change the row; Enter on the row, or a double
// click on it, opens the ride; Space or Enter presses the focused button. The current row is
// kept by ride across the model's resets.
class ActivityListView : public QListView {
  public:
    using Button = ActivityRowDelegate::Button;

    explicit ActivityListView(QWidget* parent = nullptr);

    // Runs when a row's button is pressed (by mouse or keyboard) for the ride named.
    std::function<void(Button, const std::string& externalID)> onButton;
    // Runs when a row is opened (Enter on it, a double click) for the ride named.
    std::function<void(const std::string& externalID)> onOpen;

    // The button that has the keyboard focus inside the current row (None when the list
    // does not have the focus, or the row itself has it).
    Button focusedButton() const;
    // Whether the current row itself, not one of its buttons, has the keyboard focus.
    bool rowFocused() const { return hasFocus() && focused_ == Button::None; }
    // Makes the row of `externalID` current, in sight, with the focus on the row itself.
    void showRide(const std::string& externalID);
    // Presses `button` of the row at `row`, as a click on it would (assistive technology's
    // press action).
    void press(Button button, int row);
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

    Button focused_ = Button::None;  // inside the current row (None: the row itself)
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
