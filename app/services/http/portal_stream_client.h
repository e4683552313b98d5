#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;

namespace flurbeam {

class PortalEvent;

// Streams portal frames to one peer over its "/api/v1/portal/stream" websocket.
// Holds at most one socket; a connect to another address replaces it, and the
// socket of the address asked last wins when attempts overlap. It reads
// nothing: a peer that sends more than a few KiB, or leaves our frames
// unread, is closed. A socket let go of still delivers its last frames.
class PortalStreamClient {
public:
    explicit PortalStreamClient(std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(2500));
    ~PortalStreamClient();
    PortalStreamClient(const PortalStreamClient&) = delete;
    PortalStreamClient& operator=(const PortalStreamClient&) = delete;

    QFuture<bool> connect(const QString& address, int port);
    QFuture<void> disconnect();
    bool isConnected() const;

    // Never wait, never fail to the caller; nothing is sent without an open socket.
    void sendDragMove(const QString& fileName, double y, double penetration);
    void sendDragCancel();
    void sendDragDrop(const QString& fileName);

private:
    struct Attempt;
    void _dropSocket();
    void _ignoreIncoming(QWebSocket* socket, const QString& where);
    void _closeUnruly(QWebSocket* socket, const QString& where, const QString& why);
    bool _send(const PortalEvent& event);

    std::chrono::milliseconds _connectTimeout;
    std::unique_ptr<QObject> _context; // owns the socket and the connections
    QPointer<QWebSocket> _socket;
    std::optional<QString> _connectedAddress;
    bool _connecting = false;
    bool _lastWasDrop = false;
    quint64 _generation = 0;
    std::shared_ptr<Attempt> _attempt;
};

} // namespace flurbeam
