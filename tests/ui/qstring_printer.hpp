#pragma once
// Failed comparisons of QString show the text, not its bytes. Every test file of a target
// includes it (through tabs_world.hpp), so that all agree on how a QString prints.
#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
