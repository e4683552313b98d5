/*
 * Keeps one websocket to a peer's portal stream and sends drag events over it. connect drops any
 * earlier socket, creates a new one under _context and arms a timeout. The connected, error and
 * timeout handlers act only while their generation is current and their Attempt is unsettled, so
 * an overtaken attempt settles false and leaves the newer one alone. Once connected, a drain takes
 * over the TCP socket's reading: it counts incoming bytes through a PingAnswerer and closes a peer
 * that sends too much or leaves output unread. _dropSocket closes an old socket gently, after its
 * queued frames.
 */
#include "services/http/portal_stream_client.h"

#include "services/support/log_line.h"

#include "models/portal_event.h"
#include "services/http/http_transfer_client.h"
#include "services/http/ping_answerer.h"
#include "services/http/tcp_liveness.h"

#include <QNetworkProxy>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace flurbeam {

namespace {

// The client never reads: what a peer sends is dropped as it arrives, and a
// peer that keeps sending, or leaves our frames unread, is closed.
constexpr qint64 kMaxIncoming = 4 * 1024;
// 1 MiB of our frames waiting in the write buffer.
constexpr qint64 kMaxUnreadOutput = 1 << 20;
// How long a closed socket may take to hand over its last frames.
constexpr std::chrono::milliseconds kCloseGrace { 1000 };
// A close makes the receiver drop its ghost card at once; after a drop the
// card shows its landing first (a second on the receiver).
constexpr std::chrono::milliseconds kCloseAfterDrop { 1500 };

// A future already finished with the value, for answers known without waiting.
QFuture<bool> readyBool(bool value)
{
    QPromise<bool> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

} // namespace

// Settles its promise once: the connected handler, fail and _dropSocket may each reach it, and
// later calls do nothing.
struct PortalStreamClient::Attempt {
    QPromise<bool> promise;
    bool settled = false;
    void settle(bool value)
    {
        if (settled)
            return;
        settled = true;
        promise.addResult(value);
        promise.finish();
    }
};

PortalStreamClient::PortalStreamClient(std::chrono::milliseconds connectTimeout)
    : _connectTimeout(connectTimeout)
    , _context(std::make_unique<QObject>())
{
}

PortalStreamClient::~PortalStreamClient()
{
    // Any pending attempt settles false before the socket goes.
    _dropSocket();
}

bool PortalStreamClient::isConnected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void PortalStreamClient::_dropSocket()
{
    if (_attempt) {
        _attempt->settle(false); // overtaken by a newer connect or a disconnect
        _attempt.reset();
    }
    if (_socket) {
        QWebSocket* socket = _socket;
        // Removes only the handlers tied to _context, so nothing on the old socket calls back into
        // this client.
        socket->disconnect(_context.get());
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // The frames already queued (the drop, the cancel) still go out.
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            // After a drop, the close waits 1.5 s so the receiver can show the landing; otherwise
            // it starts at once.
            const auto wait = _lastWasDrop ? kCloseAfterDrop : std::chrono::milliseconds(0);
            QTimer::singleShot(wait, socket, [socket] { socket->close(); });
            // If the close has not finished within the grace, the socket is aborted and deleted
            // anyway; the timers are its children, so they go with it.
            QTimer::singleShot(wait + kCloseGrace, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        } else {
            // A socket not yet connected has nothing to deliver and goes at once.
            socket->abort();
            socket->deleteLater();
        }
    }
    _socket.clear();
    _connectedAddress.reset();
}

void PortalStreamClient::_closeUnruly(QWebSocket* socket, const QString& where, const QString& why)
{
    logLine(QStringLiteral("[PortalClient] Portal stream to ") + where + QStringLiteral(" closed: ") + why);
    // Clears the client's state only for the current socket, so closing an older socket leaves a
    // newer connection in place.
    if (socket == _socket) {
        _socket.clear();
        _connectedAddress.reset();
    }
    socket->disconnect(_context.get());
    socket->abort();
    socket->deleteLater();
}

void PortalStreamClient::_ignoreIncoming(QWebSocket* socket, const QString& where)
{
    const QPointer<QWebSocket> guard(socket);
    // Shared by the drain and the frame handlers, so both sources add to one allowance of
    // kMaxIncoming bytes.
    auto received = std::make_shared<qint64>(0);
    auto count = [this, guard, received, where](qint64 n) {
        *received += n;
        // Once the socket is gone the count goes on, but nothing is closed.
        if (!guard)
            return;
        if (*received > kMaxIncoming)
            _closeUnruly(guard, where, QStringLiteral("it sends data"));
        else if (guard->bytesToWrite() > kMaxUnreadOutput)
            _closeUnruly(guard, where, QStringLiteral("it leaves our output unread"));
    };
    // Take the reading away from the websocket, so nothing is decoded or
    // kept, only pings answered; its own connection is the first socket it holds.
    if (auto* tcp = socket->findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        // With its readyRead slot removed, the websocket no longer reads, so it decodes and
        // buffers nothing.
        QObject::disconnect(tcp, &QIODevice::readyRead, socket, nullptr);
        auto pings = std::make_shared<PingAnswerer>();
        auto drain = [tcp, count, pings] {
            char buffer[4096];
            qint64 n;
            while ((n = tcp->read(buffer, sizeof buffer)) > 0)
                count(pings->take(tcp, buffer, qsizetype(n)));
        };
        QObject::connect(tcp, &QIODevice::readyRead, _context.get(), drain);
        // Bytes already waiting when the handler is attached are drained now rather than at the
        // next readyRead.
        if (tcp->bytesAvailable() > 0)
            drain();
    }
    // Whatever the websocket still decodes counts as well.
    QObject::connect(socket, &QWebSocket::textFrameReceived, _context.get(),
        [count](const QString& frame, bool) { count(frame.toUtf8().size()); });
    QObject::connect(socket, &QWebSocket::binaryFrameReceived, _context.get(),
        [count](const QByteArray& frame, bool) { count(frame.size()); });
}

QFuture<bool> PortalStreamClient::connect(const QString& address, int port)
{
    // A connected socket to the same address is reused and answers true at once, whatever the
    // port.
    if (isConnected() && _connectedAddress == address)
        return readyBool(true);
    _dropSocket();
    _lastWasDrop = false;
    _connecting = true;
    const QString where = address + QLatin1Char(':') + QString::number(port);
    // Only IPv4 text and ports 1..65535 go on; anything else answers false without a socket.
    if (!HttpTransferClient::isIPv4Address(address) || port < 1 || port > 65535) {
        _connecting = false;
        logLine(QStringLiteral("[PortalClient] Failed to connect to portal stream at ") + where
            + QStringLiteral(" (not an IPv4 address and port)"));
        return readyBool(false);
    }

    // The handlers capture this number; a newer connect raises it, so older handlers return
    // without effect.
    const quint64 generation = ++_generation;
    auto attempt = std::make_shared<Attempt>();
    attempt->promise.start();
    _attempt = attempt;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, _context.get());
    socket->setProxy(QNetworkProxy::NoProxy);
    // Frames, messages and the read buffer are all capped at kMaxIncoming, so the websocket holds
    // little of what a peer sends.
    socket->setMaxAllowedIncomingFrameSize(kMaxIncoming);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncoming);
    socket->setReadBufferSize(kMaxIncoming);
    _socket = socket;
    // The timer is parented to the socket, so it goes when the socket is deleted.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);

    auto fail = [this, socket, generation, attempt, where](const QString& error) {
        // Error and timeout can both fire, and a newer attempt may own _socket; these checks let
        // only the first failure of the current attempt tear down.
        if (attempt->settled || generation != _generation)
            return;
        logLine(QStringLiteral("[PortalClient] Failed to connect to portal stream at ") + where + QStringLiteral(" (")
            + error + QLatin1Char(')'));
        _attempt.reset();
        _connecting = false;
        socket->disconnect(_context.get());
        socket->abort();
        socket->deleteLater();
        _socket.clear();
        _connectedAddress.reset();
        attempt->settle(false);
    };
    QObject::connect(
        socket, &QWebSocket::connected, _context.get(), [this, generation, attempt, address, where, timer] {
            if (attempt->settled || generation != _generation)
                return;
            timer->stop();
            // Keepalive is set on the websocket's own TCP connection, so a vanished peer ends the
            // connection.
            if (auto* tcp = _socket->findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly))
                watchLiveness(tcp);
            _ignoreIncoming(_socket, where);
            _connectedAddress = address;
            _connecting = false;
            _attempt.reset();
            logLine(QStringLiteral("[PortalClient] Connected to portal stream at ") + where);
            attempt->settle(true);
        });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), _context.get(),
        [socket, fail](QAbstractSocket::SocketError) { fail(socket->errorString()); });
    QObject::connect(timer, &QTimer::timeout, _context.get(), [fail] { fail(QStringLiteral("timed out")); });

    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(address);
    url.setPort(port);
    url.setPath(QStringLiteral("/api/v1/portal/stream"));
    // Started before open, the timeout covers the TCP connect and the websocket handshake
    // together.
    timer->start(_connectTimeout);
    socket->open(url);
    return attempt->promise.future();
}

QFuture<void> PortalStreamClient::disconnect()
{
    // Any pending connect settles false; the returned future is already finished.
    _dropSocket();
    _connecting = false;
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

bool PortalStreamClient::_send(const PortalEvent& event)
{
    QWebSocket* socket = _socket;
    if (socket->bytesToWrite() > kMaxUnreadOutput) {
        _closeUnruly(socket, socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort()),
            QStringLiteral("it leaves our output unread"));
        // Callers treat true as nothing to report, since the close has been logged already.
        return true; // closed, not failed
    }
    // Remembered so that _dropSocket delays the close after a drop.
    _lastWasDrop = event.type() == PortalEvent::Type::dragDrop;
    // sendTextMessage answers the bytes queued, and zero counts as a failure.
    return socket->sendTextMessage(QString::fromUtf8(event.toJson().toBytes())) > 0;
}

void PortalStreamClient::sendDragMove(const QString& fileName, double y, double penetration)
{
    if (!isConnected())
        return;
    if (!_send(PortalEvent::dragMove(fileName, penetration, y)))
        logLine(QStringLiteral("[PortalClient] sendDragMove error: ") + _socket->errorString());
}

void PortalStreamClient::sendDragCancel()
{
    // The result is ignored; _send logs an unruly close itself.
    if (isConnected())
        _send(PortalEvent::dragCancel());
}

void PortalStreamClient::sendDragDrop(const QString& fileName)
{
    if (isConnected())
        _send(PortalEvent::dragDrop(fileName));
}

} // namespace flurbeam
