/*
 * Puts outside text, escaped, into fixed markup; empty text stays empty, since the wrapper alone
 * would make a non-empty tooltip.
 */
#include "ui/plain_text.hpp"

namespace zorvelin::ui {

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    return "<qt><p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p></qt>";
}

}  // namespace zorvelin::ui
