#pragma once

#include <QString>

namespace flurbeam {

// Text from a peer (a name, a path, an error it sent) as it goes into a log
// line: control characters, line and paragraph separators, direction marks
// and backslashes escaped ("\n", "\u202e", "\\"), so that it can never start
// a line of its own or turn what follows around; cut at maxLength characters
// with "..." appended.
QString logQuoted(const QString& text, int maxLength = 120);

} // namespace flurbeam
