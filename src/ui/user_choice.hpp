#pragma once
// A single-choice list of users: one option per user, its display text wrapping when long,
// and the table from display text to list position (of two users with the same text, the
// later one). Up and Down move the choice, as in any group of options.
#include <QMap>
#include <QWidget>

#include <vector>

#include "fit/fit.hpp"

class QButtonGroup;
class QRadioButton;

namespace zorvelin::ui {

class UserChoice : public QWidget {
  public:
    explicit UserChoice(const std::vector<fit::User>& users, QWidget* parent = nullptr);

    // The chosen user's position, or -1 when nothing is chosen.
    int selected() const;
    void select(int position);
    // The first option, where the keyboard starts.
    QRadioButton* first() const;

  private:
    QButtonGroup* group_;
    QMap<QString, int> positionByLabel_;
};

}  // namespace zorvelin::ui
