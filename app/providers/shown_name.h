#pragma once

#include <QString>

namespace flurbeam {

// A name that came from a peer, as the screens show it: direction and other
// control characters stripped, at most 120 characters (the last one an
// ellipsis when cut), in a left-to-right isolate. The stored name stays as sent.
QString shownPeerName(const QString& name, int maxLength = 120);

} // namespace flurbeam
