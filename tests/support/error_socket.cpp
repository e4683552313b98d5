/*
 * Fails a live UDP socket on demand, recording the error before errorOccurred is emitted so
 * handlers can read it.
 */
#include "support/error_socket.h"

namespace flurbeam::test {

void ErrorUdpSocket::raiseError(QAbstractSocket::SocketError error, const QString& text)
{
    setSocketError(error);
    setErrorString(text);
    emit errorOccurred(error);
}

void ErrorUdpSocket::dropByTheSystem()
{
    abort();
}

} // namespace flurbeam::test
