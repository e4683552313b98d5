#include "services/http/http_transfer_server.h"

#include "services/support/log_line.h"

#include "services/http/file_handler.h"
#include "services/http/http_request_parser.h"
#include "services/http/peer_api_json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <exception>

namespace flurbeam {

namespace {

const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=utf-8");
constexpr qsizetype kReadChunk = 1 << 20;
constexpr qint64 kSocketReadBuffer = 4 << 20;
constexpr qsizetype kPeekLimit = 64 * 1024;
// JSON bodies (prepare, air routes) are small; a batch of thousands of files
// stays far below this.
constexpr qsizetype kMaxJsonBody = 32 << 20;
const QString kPortalPath = QStringLiteral("/api/v1/portal/stream");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 499:
        return "Client Closed Request";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

QByteArray errorBody(const QString& text)
{
    return OrderedJsonObject().insert(QStringLiteral("error"), text).toBytes();
}

bool hasToken(const std::optional<QByteArray>& value, const QByteArray& token)
{
    if (!value)
        return false;
    for (const QByteArray& part : value->split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isWebSocketUpgrade(const HttpRequestParser::Head& head)
{
    return head.method == "GET" && head.version >= 11 && hasToken(head.field("upgrade"), "websocket")
        && hasToken(head.field("connection"), "upgrade")
        && head.field("sec-websocket-version").value_or("").trimmed() == "13"
        && QByteArray::fromBase64(head.field("sec-websocket-key").value_or("").trimmed()).size() == 16;
}

enum class Route { None, Info, Prepare, Upload, Cancel, AirGrab, AirCancel, AirClaim, AirActive };

Route routeFor(const QByteArray& method, const QString& path)
{
    struct Entry {
        const char* method;
        const char* path;
        Route route;
    };
    static const Entry table[] = {
        { "GET", "/api/v1/info", Route::Info },
        { "POST", "/api/v1/prepare", Route::Prepare },
        { "POST", "/api/v1/upload", Route::Upload },
        { "POST", "/api/v1/cancel", Route::Cancel },
        { "POST", "/api/v1/air/grab", Route::AirGrab },
        { "POST", "/api/v1/air/cancel", Route::AirCancel },
        { "POST", "/api/v1/air/claim", Route::AirClaim },
        { "GET", "/api/v1/air/active", Route::AirActive },
    };
    for (const Entry& e : table) {
        if (method == e.method && path == QLatin1String(e.path))
            return e.route;
    }
    return Route::None;
}

} // namespace

// One accepted TCP connection: parses requests one after another, answers them
// in order, and streams an upload's body into its partial file.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpTransferServer* server, QTcpSocket* socket);

    QTcpSocket* socket() const { return _socket; }
    void failUpload(const QString& error);
    void abort();

private:
    enum class BodyMode { Discard, Collect, Upload };

    struct Upload {
        bool active = false;
        QString sessionId;
        QString fileId;
        QString key;
        QString fileName;
        qint64 total = 0;
        qint64 received = 0;
        std::unique_ptr<QFile> file;
        QString partialPath;
        QElapsedTimer watch;
        qint64 lastReport = 0;
    };

    void _process();
    void _onHeader(bool headerOnlyInSocket);
    void _onBody(const char* data, qsizetype size);
    void _onMessageDone();
    void _handleRequest();
    QByteArray _handleInfo();
    void _handlePrepare();
    void _startUpload();
    void _finishUpload();
    void _handleCancel();
    void _handleAirGrab();
    void _handleAirCancel();
    void _handleAirClaim();
    void _handleAirActive();
    void _reply(int status, const QByteArray& contentType, const QByteArray& body, bool close = false);
    void _onDisconnected();
    void _onStall();

    HttpTransferServer* _server;
    QTcpSocket* _socket;
    HttpRequestParser _parser;
    QByteArray _pending; // taken from the socket but not yet by the parser
    QByteArray _readBuffer;
    QByteArray _body;
    qint64 _bodyBytes = 0;
    BodyMode _mode = BodyMode::Discard;
    Route _route = Route::None;
    QString _path;
    bool _replied = false;
    bool _waiting = false;
    bool _closeAfterReply = false;
    bool _closed = false;
    QTimer _idleTimer;
    QTimer _stallTimer;
    Upload _upload;
};

HttpConnection::HttpConnection(HttpTransferServer* server, QTcpSocket* socket)
    : QObject(server)
    , _server(server)
    , _socket(socket)
{
    _socket->setParent(this);
    _socket->setReadBufferSize(kSocketReadBuffer);
    _parser.onBody = [this](const char* data, qsizetype size) { _onBody(data, size); };
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(server->_options.idleTimeout);
    _stallTimer.setSingleShot(true);
    _stallTimer.setInterval(server->_options.uploadStallTimeout);
    connect(&_idleTimer, &QTimer::timeout, this, [this] { abort(); });
    connect(&_stallTimer, &QTimer::timeout, this, [this] { _onStall(); });
    connect(_socket, &QTcpSocket::readyRead, this, [this] { _process(); });
    connect(_socket, &QTcpSocket::disconnected, this, [this] { _onDisconnected(); });
    _idleTimer.start();
    QMetaObject::invokeMethod(
        this, [this] { _process(); }, Qt::QueuedConnection);
}

void HttpConnection::abort()
{
    if (_closed)
        return;
    _socket->abort();
    if (!_closed)
        _onDisconnected();
}

void HttpConnection::_onDisconnected()
{
    if (_closed)
        return;
    _closed = true;
    _idleTimer.stop();
    _stallTimer.stop();
    failUpload(QStringLiteral("Connection closed before the upload finished"));
    _server->_connections.removeAll(QPointer<HttpConnection>(this));
    deleteLater();
}

void HttpConnection::_onStall()
{
    if (_upload.active) {
        failUpload(
            QStringLiteral("No data received for %1 s").arg(_server->_options.uploadStallTimeout.count() / 1000));
        _socket->disconnectFromHost();
    } else {
        abort();
    }
}

void HttpConnection::_process()
{
    QPointer<HttpConnection> alive(this);
    while (alive && !_closed && !_waiting) {
        const HttpRequestParser::State state = _parser.state();
        if (state == HttpRequestParser::State::Header) {
            QByteArray data = _pending;
            const qint64 available = _socket->bytesAvailable();
            if (available > 0)
                data += _socket->peek(std::min<qint64>(available, kPeekLimit));
            if (data.isEmpty())
                return;
            const qsizetype taken = _parser.feed(data.constData(), data.size());
            if (_parser.state() == HttpRequestParser::State::Error) {
                _reply(400, kTextType, "Bad Request", true);
                _socket->disconnectFromHost();
                return;
            }
            if (_parser.state() == HttpRequestParser::State::Header)
                return; // the rest of the header is still on its way
            const qsizetype fromPending = std::min(taken, _pending.size());
            const bool headerOnlyInSocket = fromPending == 0;
            _pending.remove(0, fromPending);
            _idleTimer.stop();
            _onHeader(headerOnlyInSocket);
            if (!alive || _closed || _socket->parent() != this)
                return; // handed over to the websocket server with its header unread, or gone
            if (taken > fromPending)
                _socket->skip(taken - fromPending);
            if (_parser.state() == HttpRequestParser::State::Done)
                _onMessageDone();
            continue;
        }
        if (state == HttpRequestParser::State::Body) {
            qsizetype taken = 0;
            if (!_pending.isEmpty()) {
                taken = _parser.feed(_pending.constData(), _pending.size());
                _pending.remove(0, taken);
                if (taken == 0 && _parser.state() == HttpRequestParser::State::Body) {
                    // A chunk header cut in two: wait for the rest of it.
                    const qint64 available = _socket->bytesAvailable();
                    if (available <= 0)
                        return;
                    _pending += _socket->read(std::min<qint64>(available, kReadChunk));
                    continue;
                }
            } else {
                qint64 want = std::min<qint64>(_socket->bytesAvailable(), kReadChunk);
                if (want <= 0)
                    return;
                // Never read past a known body end: what follows is the next request.
                if (const auto length = _parser.head().contentLength)
                    want = std::min<qint64>(want, qint64(*length) - _bodyBytes);
                if (_readBuffer.isEmpty())
                    _readBuffer.resize(kReadChunk);
                const qint64 got = _socket->read(_readBuffer.data(), std::max<qint64>(want, 1));
                if (got <= 0)
                    return;
                taken = _parser.feed(_readBuffer.constData(), got);
                if (taken < got)
                    _pending.append(_readBuffer.constData() + taken, got - taken);
            }
            if (!alive || _closed)
                return;
            if (_parser.state() == HttpRequestParser::State::Error) {
                failUpload(QStringLiteral("Malformed request body: ") + _parser.errorText());
                _reply(400, kTextType, "Bad Request", true);
                _socket->disconnectFromHost();
                return;
            }
            if (_parser.state() == HttpRequestParser::State::Done)
                _onMessageDone();
            continue;
        }
        if (state == HttpRequestParser::State::Done) {
            if (!_replied)
                return;
            if (_closeAfterReply) {
                _socket->disconnectFromHost();
                return;
            }
            _parser.reset();
            _body.clear();
            _bodyBytes = 0;
            _mode = BodyMode::Discard;
            _route = Route::None;
            _replied = false;
            _stallTimer.stop();
            _idleTimer.start();
            continue;
        }
        return;
    }
}

void HttpConnection::_reply(int status, const QByteArray& contentType, const QByteArray& body, bool close)
{
    if (_replied)
        return;
    _replied = true;
    const auto& head = _parser.head();
    if (close || !head.keepAlive)
        _closeAfterReply = true;
    if (_closed || _socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
           "Access-Control-Allow-Headers: *\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    if (status != 204)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += _closeAfterReply ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (status != 204)
        out += body;
    _socket->write(out);
}

void HttpConnection::_onHeader(bool headerOnlyInSocket)
{
    const auto& head = _parser.head();
    _path = head.path();
    _mode = BodyMode::Discard;
    _stallTimer.start();

    if (head.method == "OPTIONS") {
        _reply(200, QByteArray(), QByteArray());
        return;
    }
    // Peers never send Origin; a browser page must not drive this server.
    if (head.field("origin")) {
        _reply(403, kTextType, "Forbidden", head.upgrade);
        return;
    }
    if (_path == kPortalPath && isWebSocketUpgrade(head)) {
        if (!headerOnlyInSocket || !_pending.isEmpty()) {
            _reply(400, kTextType, "Bad Request", true);
            return;
        }
        _stallTimer.stop();
        _server->_handOverToWebSocket(this);
        return;
    }
    _route = routeFor(head.method, _path);
    if (_route == Route::None) {
        _reply(404, kTextType, "Not Found");
        return;
    }
    if (_route == Route::Upload) {
        _startUpload();
        return;
    }
    _mode = BodyMode::Collect;
}

void HttpConnection::_onBody(const char* data, qsizetype size)
{
    _bodyBytes += size;
    _stallTimer.start();
    switch (_mode) {
    case BodyMode::Discard:
        return;
    case BodyMode::Collect:
        if (_body.size() + size > kMaxJsonBody) {
            _mode = BodyMode::Discard;
            _body.clear();
            logLine(QStringLiteral("[HttpServer] Error handling request ") + _path
                + QStringLiteral(": Request body too large"));
            _reply(500, kTextType, errorBody(QStringLiteral("Request body too large")), true);
            _socket->disconnectFromHost();
            return;
        }
        _body.append(data, size);
        return;
    case BodyMode::Upload: {
        if (!_upload.active)
            return;
        _upload.received += size;
        if (_upload.received > _upload.total) {
            failUpload(QStringLiteral("Upload is longer than the announced size"));
            return;
        }
        if (!_upload.file || !_upload.file->isOpen() || _upload.file->write(data, size) != size) {
            failUpload(_upload.file && _upload.file->isOpen() ? _upload.file->errorString()
                                                              : QStringLiteral("The partial file was closed"));
            return;
        }
        const qint64 elapsed = _upload.watch.elapsed();
        if (elapsed - _upload.lastReport >= 100 || _upload.received == _upload.total) {
            const double speed = elapsed > 0 ? double(_upload.received) / (double(elapsed) / 1000.0) : 0.0;
            _upload.lastReport = elapsed;
            if (_server->onProgress)
                _server->onProgress(_upload.sessionId, _upload.fileId, _upload.received, _upload.total, speed);
        }
        return;
    }
    }
}

void HttpConnection::_onMessageDone()
{
    _stallTimer.stop();
    if (_mode == BodyMode::Upload) {
        _finishUpload();
        return;
    }
    if (_mode == BodyMode::Collect && !_replied)
        _handleRequest();
}

void HttpConnection::_handleRequest()
{
    try {
        switch (_route) {
        case Route::Info:
            _reply(200, kJsonType, _handleInfo());
            break;
        case Route::Prepare:
            _handlePrepare();
            break;
        case Route::Cancel:
            _handleCancel();
            break;
        case Route::AirGrab:
            _handleAirGrab();
            break;
        case Route::AirCancel:
            _handleAirCancel();
            break;
        case Route::AirClaim:
            _handleAirClaim();
            break;
        case Route::AirActive:
            _handleAirActive();
            break;
        case Route::Upload:
        case Route::None:
            _reply(404, kTextType, "Not Found");
            break;
        }
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        logLine(QStringLiteral("[HttpServer] Error handling request ") + _path + QStringLiteral(": ") + error);
        _reply(500, kTextType, errorBody(error));
    } catch (...) {
        logLine(QStringLiteral("[HttpServer] Error handling request ") + _path + QStringLiteral(": unknown error"));
        _reply(500, kTextType, errorBody(QStringLiteral("unknown error")));
    }
}

QByteArray HttpConnection::_handleInfo()
{
    const auto& device = _server->_localDevice;
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), device ? device->id() : QString());
    json.insert(QStringLiteral("name"), device ? device->name() : QStringLiteral("Flurbeam Device"));
    json.insert(QStringLiteral("port"), int(_server->port().value_or(kHttpPort)));
    json.insert(QStringLiteral("deviceType"), device ? device->deviceType() : QStringLiteral("windows"));
    json.insert(QStringLiteral("serviceId"), device ? device->serviceId() : kServiceId);
    json.insert(QStringLiteral("protocol"), kProtocolTag);
    return json.toBytes();
}

void HttpConnection::_handlePrepare()
{
    peer_api::PrepareRequest request = peer_api::readPrepare(_body);
    const QString sessionId = request.sessionId;
    const QHostAddress remote = _socket->peerAddress();
    auto rejected = [&sessionId] {
        return OrderedJsonObject()
            .insert(QStringLiteral("status"), QStringLiteral("rejected"))
            .insert(QStringLiteral("sessionId"), sessionId)
            .toBytes();
    };
    auto existing = _server->_sessions.constFind(sessionId);
    if (existing != _server->_sessions.cend() && !existing->remote.isEqual(remote, QHostAddress::TolerantConversion)) {
        // Another address must not take over a live session.
        _reply(403, kJsonType, rejected());
        return;
    }
    HttpTransferServer::Session session;
    session.remote = remote;
    session.generation = ++_server->_sessionGeneration;
    for (const FileTransfer& f : request.files) {
        session.order.append(f.id());
        session.files.insert_or_assign(f.id(), f);
    }
    const quint64 generation = session.generation;
    _server->_sessions.insert(sessionId, session);

    QPointer<HttpConnection> self(this);
    QPointer<HttpTransferServer> server(_server);
    auto finish = [self, server, sessionId, generation, rejected](bool accepted) {
        if (server) {
            auto it = server->_sessions.find(sessionId);
            if (it != server->_sessions.end() && it->generation == generation) {
                if (accepted)
                    it->accepted = true;
                else
                    server->_sessions.erase(it);
            }
        }
        if (!self)
            return;
        self->_waiting = false;
        if (accepted) {
            self->_reply(200, kJsonType,
                OrderedJsonObject()
                    .insert(QStringLiteral("status"), QStringLiteral("accepted"))
                    .insert(QStringLiteral("sessionId"), sessionId)
                    .toBytes());
        } else {
            self->_reply(403, kJsonType, rejected());
        }
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->_process();
            },
            Qt::QueuedConnection);
    };

    if (!_server->onTransferRequest) {
        finish(true);
        return;
    }
    QFuture<bool> answer = _server->onTransferRequest(
        sessionId, request.sender, request.files, peer_api::peerAddress(remote, QString()));
    if (answer.isFinished()) {
        finish(answer.resultCount() > 0 && answer.result());
        return;
    }
    _waiting = true;
    // Owned by the server: a refusal must still unregister the session when
    // the peer has hung up meanwhile.
    auto* watcher = new QFutureWatcher<bool>(_server);
    connect(watcher, &QFutureWatcher<bool>::finished, _server, [watcher, finish, self, sessionId] {
        watcher->deleteLater();
        bool accepted = false;
        try {
            accepted = watcher->future().resultCount() > 0 && watcher->future().result();
        } catch (const std::exception& e) {
            logLine(
                QStringLiteral("[HttpServer] Error handling request /api/v1/prepare: ") + QString::fromUtf8(e.what()));
            if (self) {
                self->_waiting = false;
                self->_reply(500, kTextType, errorBody(QString::fromUtf8(e.what())));
            }
        }
        if (self && self->_replied) {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->_process();
                },
                Qt::QueuedConnection);
            return;
        }
        finish(accepted);
    });
    watcher->setFuture(answer);
}

void HttpConnection::_startUpload()
{
    const auto& head = _parser.head();
    const QString sessionId = head.queryValue(QStringLiteral("sessionId")).value_or(QString());
    const QString fileId = head.queryValue(QStringLiteral("fileId")).value_or(QString());
    if (sessionId.isEmpty() || fileId.isEmpty()) {
        _reply(400, kTextType, errorBody(QStringLiteral("Missing sessionId or fileId")));
        return;
    }
    const auto session = _server->_sessions.constFind(sessionId);
    // Only the address that prepared the session may upload into it.
    if (session == _server->_sessions.cend() || !session->files.count(fileId)
        || !session->remote.isEqual(_socket->peerAddress(), QHostAddress::TolerantConversion)) {
        _reply(404, kTextType, errorBody(QStringLiteral("Transfer not registered")));
        return;
    }
    const QString key = HttpTransferServer::_entryKey(sessionId, fileId);
    if (_server->_openSinks.contains(key)) {
        _reply(500, kTextType, errorBody(QStringLiteral("Upload already in progress")));
        return;
    }
    const FileTransfer& transfer = session->files.at(fileId);
    _mode = BodyMode::Upload;
    _upload = Upload {};
    _upload.active = true;
    _upload.sessionId = sessionId;
    _upload.fileId = fileId;
    _upload.key = key;
    _upload.fileName = transfer.fileName();
    _upload.total = transfer.fileSize();
    if (head.contentLength && qint64(*head.contentLength) != _upload.total) {
        failUpload(QStringLiteral("Upload length %1 does not match the announced size %2")
                       .arg(qint64(*head.contentLength))
                       .arg(_upload.total));
        return;
    }
    _upload.file = FileHandler::openStagingFile(fileId, transfer.fileName());
    if (!_upload.file) {
        failUpload(QStringLiteral("Cannot create the partial file"));
        return;
    }
    _upload.partialPath = _upload.file->fileName();
    _server->_openSinks.insert(key, HttpTransferServer::OpenSink { this, _upload.partialPath });
    _server->_sessions[sessionId].failed.remove(fileId);
    _upload.watch.start();
}

void HttpConnection::_finishUpload()
{
    if (!_upload.active)
        return;
    if (_upload.received != _upload.total) {
        failUpload(QStringLiteral("Upload is shorter than the announced size"));
        return;
    }
    if (!_upload.file->flush()) {
        failUpload(_upload.file->errorString());
        return;
    }
    _upload.file->close();
    if (_upload.file->error() != QFileDevice::NoError) {
        failUpload(_upload.file->errorString());
        return;
    }
    _server->_openSinks.remove(_upload.key);
    const auto saved = FileHandler::moveFileToDownloads(_upload.partialPath, _upload.fileName);
    if (!saved) {
        failUpload(QStringLiteral("Could not store the received file"));
        return;
    }
    _upload.active = false;
    _upload.file.reset();
    const QString sessionId = _upload.sessionId;
    const QString fileId = _upload.fileId;
    _server->_removeFileFromSession(sessionId, fileId);
    QPointer<HttpConnection> self(this);
    if (_server->onFileReceived)
        _server->onFileReceived(sessionId, fileId, *saved);
    if (!self)
        return;
    _reply(200, kJsonType,
        OrderedJsonObject()
            .insert(QStringLiteral("status"), QStringLiteral("completed"))
            .insert(QStringLiteral("fileId"), fileId)
            .insert(QStringLiteral("savedPath"), *saved)
            .toBytes());
}

void HttpConnection::failUpload(const QString& error)
{
    if (!_upload.active)
        return;
    _upload.active = false;
    _mode = BodyMode::Discard;
    logLine(QStringLiteral("[HttpServer] Upload stream error: ") + error);
    auto sink = _server->_openSinks.constFind(_upload.key);
    if (sink != _server->_openSinks.cend() && sink->connection == this)
        _server->_openSinks.remove(_upload.key);
    if (_upload.file) {
        _upload.file->close();
        QFile::remove(_upload.partialPath);
        _upload.file.reset();
    } else if (!_upload.partialPath.isEmpty()) {
        QFile::remove(_upload.partialPath);
    }
    const bool cancelled = _server->_cancelledKeys.remove(_upload.key);
    if (cancelled) {
        _reply(499, kTextType, errorBody(error));
        return;
    }
    // A failed file is no longer pending (until the sender tries it again).
    auto failedIn = _server->_sessions.find(_upload.sessionId);
    if (failedIn != _server->_sessions.end())
        failedIn->failed.insert(_upload.fileId);
    QPointer<HttpConnection> self(this);
    if (_server->onFileError)
        _server->onFileError(_upload.sessionId, _upload.fileId, error);
    if (self)
        _reply(500, kTextType, errorBody(error));
}

void HttpConnection::_handleCancel()
{
    const auto& head = _parser.head();
    const QString sessionId = head.queryValue(QStringLiteral("sessionId")).value_or(QString());
    const QString fileId = head.queryValue(QStringLiteral("fileId")).value_or(QString());
    const QByteArray reply
        = OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("cancelled")).toBytes();
    const auto session = _server->_sessions.constFind(sessionId);
    // Only the address that prepared the session may cancel it; the reply never tells.
    if (sessionId.isEmpty() || session == _server->_sessions.cend()
        || !session->remote.isEqual(_socket->peerAddress(), QHostAddress::TolerantConversion)) {
        _reply(200, kJsonType, reply);
        return;
    }
    QPointer<HttpConnection> self(this);
    if (!fileId.isEmpty()) {
        if (session->files.count(fileId)) {
            _server->_cleanupCancelledEntry(sessionId, fileId);
            _server->_removeFileFromSession(sessionId, fileId);
        }
    } else {
        const QList<QString> ids = session->order;
        for (const QString& id : ids)
            _server->_cleanupCancelledEntry(sessionId, id);
        _server->_sessions.remove(sessionId);
    }
    if (self)
        _reply(200, kJsonType, reply);
}

void HttpConnection::_handleAirGrab()
{
    const QDateTime now = QDateTime::currentDateTime();
    peer_api::AirGrabRequest request = peer_api::readAirGrab(_body, now);
    const QByteArray ok = OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes();
    if (!request.session) {
        _reply(200, kJsonType, ok);
        return;
    }
    const NearbyDevice& declared = request.session->sender();
    const NearbyDevice sender = declared.copyWith({ .ip = peer_api::peerAddress(_socket->peerAddress(), declared.ip()),
        .lastSeen = now,
        .connectionType = QStringLiteral("lan") });
    std::optional<QDateTime> expiry;
    if (request.ttlMs)
        expiry = now.addMSecs(std::clamp<qint64>(*request.ttlMs, 1000, 60000));
    const AirGrabSession session = request.session->copyWith(sender, expiry);
    QPointer<HttpConnection> self(this);
    if (!session.isExpired(now) && _server->onAirGrabReceived)
        _server->onAirGrabReceived(session);
    if (self)
        _reply(200, kJsonType, ok);
}

void HttpConnection::_handleAirCancel()
{
    const auto token = peer_api::readAirCancel(_body);
    QPointer<HttpConnection> self(this);
    if (token && _server->onAirCancelReceived)
        _server->onAirCancelReceived(*token, peer_api::peerAddress(_socket->peerAddress(), QString()));
    if (self)
        _reply(200, kJsonType, OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes());
}

void HttpConnection::_handleAirClaim()
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto claim = peer_api::readAirClaim(_body, now);
    QPointer<HttpConnection> self(this);
    if (claim && _server->onAirClaimReceived) {
        const NearbyDevice claimer
            = claim->claimer.copyWith({ .ip = peer_api::peerAddress(_socket->peerAddress(), claim->claimer.ip()),
                .lastSeen = now,
                .connectionType = QStringLiteral("lan") });
        _server->onAirClaimReceived(claim->token, claimer);
    }
    if (self)
        _reply(200, kJsonType, OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes());
}

void HttpConnection::_handleAirActive()
{
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<AirGrabSession> session;
    if (_server->activeAirSessionProvider)
        session = _server->activeAirSessionProvider();
    if (!session || session->isExpired(now)) {
        _reply(204, QByteArray(), QByteArray());
        return;
    }
    _reply(200, kJsonType,
        OrderedJsonObject()
            .insert(QStringLiteral("air"), session->toJson())
            .insert(QStringLiteral("ttlMs"), qint64(session->remainingDuration(now).count()))
            .toBytes());
}

// ---------------------------------------------------------------------------

HttpTransferServer::HttpTransferServer(QObject* parent)
    : HttpTransferServer(Options {}, parent)
{
}

HttpTransferServer::HttpTransferServer(Options options, QObject* parent)
    : QObject(parent)
    , _options(options)
{
    _webSockets = new QWebSocketServer(QStringLiteral("Flurbeam"), QWebSocketServer::NonSecureMode, this);
    _webSockets->setHandshakeTimeout(std::chrono::milliseconds(10000));
    connect(_webSockets, &QWebSocketServer::newConnection, this, &HttpTransferServer::_onPortalSocket);
    connect(_webSockets, &QWebSocketServer::serverError, this, [this](QWebSocketProtocol::CloseCode) {
        logLine(QStringLiteral("[HttpServer] WebSocket upgrade failed: ") + _webSockets->errorString());
    });
}

HttpTransferServer::~HttpTransferServer()
{
    // No callbacks into an owner that is going away.
    onTransferRequest = nullptr;
    onProgress = nullptr;
    onFileReceived = nullptr;
    onFileError = nullptr;
    onFileCancelled = nullptr;
    onPortalEvent = nullptr;
    onAirGrabReceived = nullptr;
    onAirCancelReceived = nullptr;
    onAirClaimReceived = nullptr;
    activeAirSessionProvider = nullptr;
    if (_listener)
        stopServer();
}

QString HttpTransferServer::_entryKey(const QString& sessionId, const QString& fileId)
{
    return sessionId + QLatin1Char('-') + fileId;
}

std::optional<quint16> HttpTransferServer::port() const
{
    if (!_listener || !_listener->isListening())
        return std::nullopt;
    return _listener->serverPort();
}

bool HttpTransferServer::_listen(quint16 port, QString* error)
{
    auto* listener = new QTcpServer(this);
    if (!listener->listen(_options.bindAddress, port)) {
        *error = listener->errorString();
        delete listener;
        return false;
    }
    connect(listener, &QTcpServer::newConnection, this, &HttpTransferServer::_onNewConnection);
    connect(listener, &QTcpServer::acceptError, this, [listener](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("[HttpServer] Server error: ") + listener->errorString());
    });
    _listener = listener;
    return true;
}

std::optional<quint16> HttpTransferServer::startServer(const NearbyDevice& device)
{
    _localDevice = device;
    if (_listener)
        return port();
    FileHandler::removeStalePartialFiles();
    QString error;
    if (_listen(_options.port, &error)) {
        logLine(QStringLiteral("[HttpServer] Running on port ") + QString::number(_listener->serverPort()));
        return _listener->serverPort();
    }
    logLine(QStringLiteral("[HttpServer] Failed to bind to port ") + QString::number(_options.port)
        + QStringLiteral(", trying ephemeral port...: ") + error);
    if (_listen(0, &error)) {
        logLine(QStringLiteral("[HttpServer] Running on fallback port ") + QString::number(_listener->serverPort()));
        return _listener->serverPort();
    }
    logLine(QStringLiteral("[HttpServer] Critical server start error: ") + error);
    return std::nullopt;
}

void HttpTransferServer::stopServer()
{
    _openSinks.clear();
    _cancelledKeys.clear();
    _sessions.clear();
    if (_listener) {
        _listener->close();
        _listener->deleteLater();
        _listener = nullptr;
    }
    // Uploads cut off here fail the usual way: partial file deleted, onFileError.
    const auto connections = _connections;
    for (const auto& c : connections) {
        if (c)
            c->abort();
    }
    _connections.clear();
    const auto portals = _portalSockets;
    for (const auto& s : portals) {
        if (s)
            s->abort();
    }
    _portalSockets.clear();
    logLine(QStringLiteral("[HttpServer] Server stopped"));
}

void HttpTransferServer::_onNewConnection()
{
    if (!_listener)
        return;
    while (QTcpSocket* socket = _listener->nextPendingConnection())
        _connections.append(new HttpConnection(this, socket));
}

void HttpTransferServer::_handOverToWebSocket(HttpConnection* connection)
{
    QTcpSocket* socket = connection->socket();
    socket->disconnect(connection);
    // The websocket server reads the upgrade request itself, still unread here.
    socket->setParent(_webSockets);
    _connections.removeAll(QPointer<HttpConnection>(connection));
    connection->deleteLater();
    _webSockets->handleConnection(socket);
}

void HttpTransferServer::_onPortalSocket()
{
    while (_webSockets->hasPendingConnections()) {
        if (QWebSocket* socket = _webSockets->nextPendingConnection())
            _handlePortalSocket(socket);
    }
}

void HttpTransferServer::_handlePortalSocket(QWebSocket* socket)
{
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(1 << 20);
    socket->setMaxAllowedIncomingFrameSize(1 << 20);
    _portalSockets.append(socket);
    auto ended = std::make_shared<bool>(false);
    auto end = [this, socket, ended] {
        if (*ended)
            return;
        *ended = true;
        _portalSockets.removeAll(QPointer<QWebSocket>(socket));
        socket->deleteLater();
        // The sender vanished: the receiver must not keep its ghost card.
        if (onPortalEvent)
            onPortalEvent(QJsonObject { { QStringLiteral("type"), QStringLiteral("DRAG_CANCEL") } });
    };
    connect(socket, &QWebSocket::textMessageReceived, this, [this, ended](const QString& message) {
        if (*ended)
            return;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            logLine(QStringLiteral("[HttpServer] Portal socket parse error: ")
                + (error.error != QJsonParseError::NoError ? error.errorString()
                                                           : QStringLiteral("not a JSON object")));
            return;
        }
        if (onPortalEvent)
            onPortalEvent(doc.object());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [](const QByteArray&) { logLine(QStringLiteral("[HttpServer] Portal socket parse error: binary frame")); });
    connect(socket, &QWebSocket::disconnected, this, end);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [socket, end](QAbstractSocket::SocketError) {
            end();
            socket->abort();
        });
}

bool HttpTransferServer::hasActiveIncomingFiles() const
{
    for (const Session& session : _sessions) {
        if (session.accepted && qsizetype(session.files.size()) > session.failed.size())
            return true;
    }
    return false;
}

void HttpTransferServer::cancelIncomingFile(const QString& sessionId, const QString& fileId)
{
    const auto session = _sessions.constFind(sessionId);
    if (session == _sessions.cend() || !session->files.count(fileId))
        return;
    _cleanupCancelledEntry(sessionId, fileId);
    _removeFileFromSession(sessionId, fileId);
}

void HttpTransferServer::_removeFileFromSession(const QString& sessionId, const QString& fileId)
{
    auto it = _sessions.find(sessionId);
    if (it == _sessions.end())
        return;
    it->files.erase(fileId);
    it->failed.remove(fileId);
    it->order.removeAll(fileId);
    if (it->files.empty())
        _sessions.erase(it);
}

void HttpTransferServer::_cleanupCancelledEntry(const QString& sessionId, const QString& fileId)
{
    const QString key = _entryKey(sessionId, fileId);
    _cancelledKeys.insert(key);
    const auto sink = _openSinks.constFind(key);
    if (sink != _openSinks.cend()) {
        const QPointer<HttpConnection> connection = sink->connection;
        const QString partial = sink->partialPath;
        _openSinks.remove(key);
        // Ends the upload now with 499 rather than at its next chunk, which a
        // paused sender might never send.
        if (connection)
            connection->failUpload(QStringLiteral("Upload cancelled by the sender"));
        if (QFile::exists(partial))
            QFile::remove(partial);
    }
    if (onFileCancelled)
        onFileCancelled(sessionId, fileId);
}

} // namespace flurbeam
