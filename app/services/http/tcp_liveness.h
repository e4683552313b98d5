#pragma once

#include <QtGlobal>

class QAbstractSocket;

namespace flurbeam {

// A connection to a peer notices a dead link: after 10 s without traffic the
// kernel sends a keep-alive probe every 5 s, and data or probes that stay
// unanswered for about 30 s end the connection with an error. A peer that
// merely pauses (its kernel still answers) is never cut by it. Call it once
// the socket is connected; false when the system refused an option.
bool watchLiveness(QAbstractSocket* socket);
bool watchLiveness(qintptr descriptor);

} // namespace flurbeam
