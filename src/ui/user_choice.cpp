#include "ui/user_choice.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include "ui/widgets.hpp"

namespace zorvelin::ui {

namespace {

// A click on an option's text chooses it, as a click on a radio button's own text would.
class OptionText : public QLabel {
  public:
    OptionText(const QString& text, QRadioButton* option) : option_(option) {
        setText(breakable(text));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent*) override {
        option_->setChecked(true);
        option_->setFocus(Qt::MouseFocusReason);
    }

  private:
    QRadioButton* option_;
};

}  // namespace

UserChoice::UserChoice(const std::vector<fit::User>& users, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(1, 1);
    for (size_t i = 0; i < users.size(); ++i) {
        const QString text = userLabel(users[i]);
        // The button carries no text of its own, so a long name wraps in the label beside it
        // instead of widening the screen.
        auto* option = new QRadioButton;
        option->setProperty("userLabel", text);
        option->setObjectName("user-" + QString::fromStdString(users[i].ID));
        named(option, text);
        group_->addButton(option);
        positionByLabel_[text] = static_cast<int>(i);
        const int row = static_cast<int>(i);
        layout->addWidget(option, row, 0, Qt::AlignTop);
        layout->addWidget(new OptionText(text, option), row, 1);
    }
}

int UserChoice::selected() const {
    auto* button = group_->checkedButton();
    if (button == nullptr)
        return -1;
    return positionByLabel_.value(button->property("userLabel").toString(), -1);
}

void UserChoice::select(int position) {
    const auto buttons = group_->buttons();
    if (position >= 0 && position < buttons.size())
        buttons[position]->setChecked(true);
}

QRadioButton* UserChoice::first() const {
    const auto buttons = group_->buttons();
    return buttons.isEmpty() ? nullptr : static_cast<QRadioButton*>(buttons.first());
}

}  // namespace zorvelin::ui
