#pragma once

#include <QString>

namespace flurbeam {

// A device or file name from outside, as the screens show it: direction and
// other control characters and line separators stripped, at most 120
// characters (the last one an ellipsis when cut), in a left-to-right isolate.
// The stored name stays as sent.
QString shownPeerName(const QString& name, int maxLength = 120);

// The same name stripped of those characters only: neither cut nor isolated.
QString plainPeerName(const QString& name);

} // namespace flurbeam
