#pragma once
// Small widget makers every screen uses. Labels show their text as plain text: much of it
// comes from outside (e-mail addresses, folder and user names, the service's answers).
#include <QString>

#include "fit/fit.hpp"

class QLabel;
class QPushButton;
class QWidget;

namespace zorvelin::ui {

// The bold, leading-aligned, non-wrapping title of every screen and section.
QLabel* sectionTitle(const QString& text);
// A plain-text label, and one that wraps at word boundaries (and anywhere in a word too long
// for the line, such as a long name or path).
QLabel* plainLabel(const QString& text);
QLabel* wrappingLabel(const QString& text);
// `text` with a break opportunity (a zero-width space) between the letters of any word too
// long for a line, so a label wraps a long name or address instead of widening its screen.
QString breakable(const QString& text);
// Sets what assistive technology says of `widget`: its name, and a description where the
// name alone does not say what it does.
void named(QWidget* widget, const QString& name, const QString& description = QString());
// `content` in a frameless area that scrolls vertically when the window is too small for it.
QWidget* scrollingScreen(QWidget* content);
// Lays `child` over the whole of `parent`, without margins.
void fillWith(QWidget* parent, QWidget* child);
// Enter anywhere on `screen` presses the focused button, else `main`, as a dialog's default
// button would (outside dialogs Qt has none).
void enterPresses(QWidget* screen, QPushButton* main);
// "Name (ID)", or the ID alone when there is no name.
QString userLabel(const fit::User& user);

}  // namespace zorvelin::ui
