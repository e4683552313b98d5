#pragma once

#include <QString>

namespace flurbeam {

// Text from a peer (a name, a path, an error it sent) as it goes into a log
// line: control and format characters of every plane (direction marks, tag
// characters), line and paragraph separators and backslashes escaped ("\n",
// "\u202e", "\U000e0001", "\\"), so that it can never start a line of its
// own, turn what follows around or hide text; cut at maxLength characters
// with "..." appended.
QString logQuoted(const QString& text, int maxLength = 120);

} // namespace flurbeam
