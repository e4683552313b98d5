#include "services/http/portal_stream_client.h"

#include "services/support/log_line.h"

#include "models/portal_event.h"
#include "services/http/http_transfer_client.h"

#include <QNetworkProxy>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace flurbeam {

namespace {

QFuture<bool> readyBool(bool value)
{
    QPromise<bool> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

} // namespace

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
        socket->disconnect(_context.get());
        socket->abort();
        socket->deleteLater();
    }
    _socket.clear();
    _connectedAddress.reset();
}

QFuture<bool> PortalStreamClient::connect(const QString& address, int port)
{
    if (isConnected() && _connectedAddress == address)
        return readyBool(true);
    _dropSocket();
    _connecting = true;
    const QString where = address + QLatin1Char(':') + QString::number(port);
    if (!HttpTransferClient::isIPv4Address(address) || port < 1 || port > 65535) {
        _connecting = false;
        logLine(QStringLiteral("[PortalClient] Failed to connect to portal stream at ") + where
            + QStringLiteral(" (not an IPv4 address and port)"));
        return readyBool(false);
    }

    const quint64 generation = ++_generation;
    auto attempt = std::make_shared<Attempt>();
    attempt->promise.start();
    _attempt = attempt;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, _context.get());
    socket->setProxy(QNetworkProxy::NoProxy);
    _socket = socket;
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);

    auto fail = [this, socket, generation, attempt, where](const QString& error) {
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
    timer->start(_connectTimeout);
    socket->open(url);
    return attempt->promise.future();
}

QFuture<void> PortalStreamClient::disconnect()
{
    _dropSocket();
    _connecting = false;
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

void PortalStreamClient::sendDragMove(const QString& fileName, double y, double penetration)
{
    if (!isConnected())
        return;
    const QByteArray frame = PortalEvent::dragMove(fileName, penetration, y).toJson().toBytes();
    if (_socket->sendTextMessage(QString::fromUtf8(frame)) <= 0)
        logLine(QStringLiteral("[PortalClient] sendDragMove error: ") + _socket->errorString());
}

void PortalStreamClient::sendDragCancel()
{
    if (isConnected())
        _socket->sendTextMessage(QString::fromUtf8(PortalEvent::dragCancel().toJson().toBytes()));
}

void PortalStreamClient::sendDragDrop(const QString& fileName)
{
    if (isConnected())
        _socket->sendTextMessage(QString::fromUtf8(PortalEvent::dragDrop(fileName).toJson().toBytes()));
}

} // namespace flurbeam
