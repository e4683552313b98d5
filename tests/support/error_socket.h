#pragma once

// A real UDP socket (bound, sending and receiving as usual) that a test can
// make fail the way the system makes sockets fail: an error raised while it is
// open, or a close that nobody asked for.
#include <QUdpSocket>

namespace flurbeam::test {

class ErrorUdpSocket : public QUdpSocket {
    Q_OBJECT
public:
    using QUdpSocket::QUdpSocket;

    // Reports `error` with `text` (errorOccurred), as a failed read or write would.
    void raiseError(QAbstractSocket::SocketError error = QAbstractSocket::NetworkError,
        const QString& text = QStringLiteral("Network is down"));
    // Closes the socket under its owner's feet (stateChanged to UnconnectedState).
    void dropByTheSystem();
};

} // namespace flurbeam::test
