#pragma once
// Text that comes from outside the program (the service's answers, file and folder names, user
// names, paths) is shown as it is, never read as markup: an <img> in a service's error page
// would otherwise make the toolkit load a file (from /dev/zero it never stops), and a link
// or a table would change what the rider sees.
#include <QString>

namespace zorvelin::ui {

// A tooltip that shows `text` exactly, line breaks and spaces kept. Qt guesses whether a
// tooltip is rich text, so plain text cannot be forced; this escapes it inside rich text.
QString plainToolTip(const QString& text);

}  // namespace zorvelin::ui
