#pragma once
// What assistive technology (a screen reader, through AT-SPI on Linux or UI Automation on
// Windows) finds in the Activities list. The rows are painted, not widgets, so Qt alone would
// offer each as a childless item: here each ride is a list item named by its date, summary,
// status and reason, whose children are its "View" and "Re-upload" push buttons, each with a
// press action that does what a click does.
#include "ui/activity_delegate.hpp"

class QAccessibleInterface;

namespace zorvelin::ui {

class ActivityListView;

// Once per process, before the first list is shown; later calls do nothing.
void InstallActivityListAccessibility();

// For the list itself. Rows are known by position: when its model changes shape they are made
// anew.
void ForgetAccessibleRows(ActivityListView* view);
// The accessible `button` of the row at `row`, for focus events; null while no assistive
// technology listens.
QAccessibleInterface* AccessibleButtonOf(ActivityListView* view, int row,
                                         ActivityRowDelegate::Button button);

}  // namespace zorvelin::ui
