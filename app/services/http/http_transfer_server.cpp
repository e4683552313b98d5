/*
 * Serves the peer HTTP API on the receiving side. The listener takes connections a batch per loop
 * turn, each HttpConnection calls back into the handler methods here with its header, body chunks,
 * completion, stall or close, and routeFor picks the handler. A prepare registers a Session (files
 * by id, their order, failed and hung-up sets) under its sessionId; uploads stream into a staging
 * file tracked in _uploads by connection and in _openSinks by entry key, and end in _finishUpload
 * or _failUpload. Sessions, connections and portal websockets are capped per address and overall,
 * and an older idle holder may be evicted for a newcomer. A periodic sweep expires idle sessions,
 * a zero-interval timer reports dropped files in slices, and large records are freed on the
 * single-thread parse pool.
 */
#include "services/http/http_transfer_server.h"

#include "services/support/log_line.h"
#include "services/support/log_quote.h"

#include "services/http/fair_share.h"
#include "services/http/file_handler.h"
#include "services/http/http_request_parser.h"
#include "services/http/peer_api_json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <type_traits>

namespace flurbeam {

namespace {

// Content types passed to reply; kTextType goes with bare status words such as "Not Found" as well
// as with the error bodies below.
const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=utf-8");
// Only this path, together with a valid WebSocket upgrade head, is handed to the websocket server;
// any other request on it falls through to routeFor and gets 404.
const QString kPortalPath = QStringLiteral("/api/v1/portal/stream");
// Not "in a minute": the transfers that hold the places may run for hours.
const QString kTooManyTransfers = QStringLiteral("The receiving device has too many transfers open; try again later");
// This side stopped receiving: said to the senders of the sessions it ends,
// with a mark that tells them their whole batch is over.
const QString kStoppedReceiving = QStringLiteral("The receiving device stopped receiving");
// Ended session ids are kept so that a late upload into one gets the stopped body instead of
// "Transfer not registered"; adding a 65th forgets the oldest.
constexpr int kRememberedEndedSessions = 64;
// A reply still on its way when the server stops gets this long to leave.
constexpr int kStopLingerMs = 2000;
// Per-file reports of dropped sessions made in one turn of the loop by _reportDropped.
constexpr int kReportsPerTurn = 500;
// Pending connections the listener keeps before it stops accepting; one queued _onNewConnection
// call drains them all.
constexpr int kAcceptsPerTurn = 32;

// JSON body {"error": text}, used with the 400, 404, 499 and 500 replies.
QByteArray errorBody(const QString& text)
{
    return OrderedJsonObject().insert(QStringLiteral("error"), text).toBytes();
}

// The extra "session":"stopped" member lets a sender tell that its whole batch is over, not only
// the file; it is sent with 404 for an upload into an ended session and with 499 for an upload
// ended by endIncomingSessions.
QByteArray stoppedBody()
{
    return OrderedJsonObject()
        .insert(QStringLiteral("error"), kStoppedReceiving)
        .insert(QStringLiteral("session"), QStringLiteral("stopped"))
        .toBytes();
}

// Whether a comma-separated header list holds token, ignoring case and the spaces around each
// part: "keep-alive, Upgrade" holds "upgrade". An absent field holds nothing.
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

// Checks the RFC 6455 handshake fields before the socket is handed over: GET on HTTP/1.1 or later
// (version 11 and up), Upgrade listing websocket, Connection listing upgrade, version 13, and a
// key that decodes from base64 to exactly 16 bytes.
bool isWebSocketUpgrade(const HttpRequestParser::Head& head)
{
    return head.method == "GET" && head.version >= 11 && hasToken(head.field("upgrade"), "websocket")
        && hasToken(head.field("connection"), "upgrade")
        && head.field("sec-websocket-version").value_or("").trimmed() == "13"
        && QByteArray::fromBase64(head.field("sec-websocket-key").value_or("").trimmed()).size() == 16;
}

// None stands for every method and path pair missing from routeFor's table.
enum class Route { None, Info, Prepare, Upload, Cancel, AirGrab, AirCancel, AirClaim, AirActive };

// Exact, case-sensitive match on both method and path: a HEAD request or a path with a trailing
// slash maps to None and gets 404. Uploads are routed by this path alone, their ids being read
// from the query in _startUpload.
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

// --- requests, through the connection's handler interface ---

void HttpTransferServer::onRequestHeader(HttpConnection* c, bool canHandOver)
{
    // Decides at the header what becomes of the request: OPTIONS and requests that carry Origin
    // are answered at once, the portal upgrade leaves the HTTP path, uploads start streaming, and
    // every other known route has its body collected for onRequestDone.
    const auto& head = c->head();
    const QString path = c->path();

    // Answered 200 with an empty body, before the Origin check below.
    if (head.method == "OPTIONS") {
        c->reply(200, QByteArray(), QByteArray());
        return;
    }
    // Peers never send Origin; a browser page must not drive this server.
    if (head.field("origin")) {
        c->reply(403, kTextType, "Forbidden", head.upgrade);
        return;
    }
    if (path == kPortalPath && isWebSocketUpgrade(head)) {
        // When the connection reports that it cannot hand over its socket, the upgrade is refused
        // with 400.
        if (!canHandOver) {
            c->reply(400, kTextType, "Bad Request", true);
            return;
        }
        // Counted over the live portal sockets; _handlePortalSocket checks again, since several
        // upgrades from one address can pass here before any handshake ends.
        if (_portalSocketsFrom(c->peerAddress()) >= _options.maxPortalSocketsPerAddress) {
            c->reply(403, kTextType, "Forbidden", true);
            return;
        }
        _handOverToWebSocket(c);
        return;
    }
    const Route route = routeFor(head.method, path);
    if (route == Route::None) {
        c->reply(404, kTextType, "Not Found");
        return;
    }
    // No body collection for uploads: _startUpload switches the connection to Stream mode and each
    // chunk goes to onRequestBody.
    if (route == Route::Upload) {
        _startUpload(c);
        return;
    }
    // Collect mode buffers the whole body, within the budget shared through _connectionLimits, and
    // onRequestDone then dispatches it through _handleRequest.
    c->setBodyMode(HttpConnection::BodyMode::Collect);
}

void HttpTransferServer::onRequestBody(HttpConnection* c, const char* data, qsizetype size)
{
    // A chunk for a connection with no Upload, such as one that already failed and now discards
    // its body, is ignored.
    const auto it = _uploads.find(c);
    if (it == _uploads.end())
        return;
    Upload& upload = it->second;
    // received is counted before the write, so a body longer than total fails before the extra
    // bytes reach the file: total 1000, received 990, then a 20-byte chunk gives 1010 and the
    // upload fails.
    upload.received += size;
    if (upload.received > upload.total) {
        _failUpload(c, QStringLiteral("Upload is longer than the announced size"));
        return;
    }
    if (!upload.file || !upload.file->isOpen()) {
        _failUpload(c, QStringLiteral("The partial file was closed"));
        return;
    }
    // errno is cleared so that writeErrorText sees only the error of this write, such as a full
    // disk.
    errno = 0;
    if (upload.file->write(data, size) != size) {
        _failUpload(c, FileHandler::writeErrorText(*upload.file, errno));
        return;
    }
    // The pace window moves on every chunk; the progress report that follows may itself fail the
    // upload when the staging folder has a problem.
    _advancePace(upload, _nowMs());
    _reportProgress(c, upload);
}

// Throttles progress callbacks to one per 100 ms per upload, keeps at most one timer pending for
// held-back bytes, and checks the staging folder each time it does report.
void HttpTransferServer::_reportProgress(HttpConnection* c, Upload& upload)
{
    if (upload.received == upload.reported)
        return;
    const qint64 elapsed = upload.watch.elapsed();
    // The first bytes are told at once and later ones at most every 100 ms;
    // bytes held back are told when that gap is over, even if nothing follows
    // them (a sender that pauses or stalls right after).
    const qint64 wait = upload.reported == 0 ? 0 : 100 - (elapsed - upload.lastReport);
    // Example: last report at 250 ms and now 310 ms give wait 40, so a timer fires at about 350
    // ms. The final chunk (received == total) skips the wait, so the full count is never held
    // back.
    if (wait > 0 && upload.received != upload.total) {
        if (!upload.reportPending) {
            upload.reportPending = true;
            // The timer is parented to the connection and dies with it; the fresh lookup covers an
            // upload that finished or failed meanwhile.
            QTimer::singleShot(wait, c, [this, c] {
                const auto it = _uploads.find(c);
                if (it == _uploads.end())
                    return;
                it->second.reportPending = false;
                _reportProgress(c, it->second);
            });
        }
        return;
    }
    // The receive folder moved, deleted or made read-only under the upload:
    // said now, not after the last byte.
    if (const auto problem = upload.staging.problem(upload.file.get())) {
        _failUpload(c, *problem);
        return;
    }
    // Average speed over the whole upload in bytes per second: 5,000,000 bytes after 2,000 ms
    // gives 2,500,000.
    const double speed = elapsed > 0 ? double(upload.received) / (double(elapsed) / 1000.0) : 0.0;
    upload.lastReport = elapsed;
    upload.reported = upload.received;
    if (onProgress)
        onProgress(upload.sessionId, upload.fileId, upload.received, upload.total, speed);
}

// Stream mode means an upload whose body has fully arrived; any other body was collected and is
// dispatched by route.
void HttpTransferServer::onRequestDone(HttpConnection* c)
{
    if (c->bodyMode() == HttpConnection::BodyMode::Stream) {
        _finishUpload(c);
        return;
    }
    _handleRequest(c);
}

// Ends the connection's upload, if it has one; for any other request _failUpload finds nothing and
// returns.
void HttpTransferServer::onRequestFailed(HttpConnection* c, const QString& error)
{
    _failUpload(c, error);
}

// Only an upload is failed and disconnected for a stall. The message shows whole seconds: a 30,000
// ms timeout reads "No data received for 30 s".
void HttpTransferServer::onRequestStalled(HttpConnection* c)
{
    if (_uploads.count(c)) {
        _failUpload(c, QStringLiteral("No data received for %1 s").arg(_options.uploadStallTimeout.count() / 1000));
        c->disconnectFromHost();
    }
}

void HttpTransferServer::onConnectionClosed(HttpConnection* c)
{
    // The link went away under the upload (no answer to data or keep-alive
    // probes), as opposed to a sender that hung up.
    const QTcpSocket* socket = c->socket();
    // A closed socket's error tells a lost link from a hang-up: RemoteHostClosedError, or no
    // socket at all, counts as the sender hanging up, which is reported only after the hang-up
    // grace; any other error fails the upload at once.
    const auto error = socket ? socket->error() : QAbstractSocket::UnknownSocketError;
    if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::UnknownSocketError) {
        _failUpload(c, QStringLiteral("Connection lost: ") + socket->errorString());
    } else {
        _failUpload(c, QStringLiteral("Connection closed before the upload finished"), true);
    }
    // Runs for every closed connection, upload or not, and frees its slot and its per-address
    // count.
    _forgetConnection(c);
}

// Dispatches a collected request by route. An exception from any handler is logged and answered
// 500 with its message, so it does not reach the event loop; Upload and None get 404 here.
void HttpTransferServer::_handleRequest(HttpConnection* c)
{
    try {
        switch (routeFor(c->head().method, c->path())) {
        case Route::Info:
            c->reply(200, kJsonType, _handleInfo());
            break;
        case Route::Prepare:
            _handlePrepare(c);
            break;
        case Route::Cancel:
            _handleCancel(c);
            break;
        case Route::AirGrab:
            _handleAirGrab(c);
            break;
        case Route::AirCancel:
            _handleAirCancel(c);
            break;
        case Route::AirClaim:
            _handleAirClaim(c);
            break;
        case Route::AirActive:
            _handleAirActive(c);
            break;
        case Route::Upload:
        case Route::None:
            c->reply(404, kTextType, "Not Found");
            break;
        }
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        const QString source = peer_api::peerAddress(c->peerAddress(), QString());
        _peerLog.log(source, c->path() + error,
            QStringLiteral("[HttpServer] Error handling request ") + logQuoted(c->path()) + QStringLiteral(": ")
                + logQuoted(error));
        c->reply(500, kTextType, errorBody(error));
    } catch (...) {
        logLine(QStringLiteral("[HttpServer] Error handling request ") + logQuoted(c->path())
            + QStringLiteral(": unknown error"));
        c->reply(500, kTextType, errorBody(QStringLiteral("unknown error")));
    }
}

// Builds the info JSON once and caches it in _infoReply; _listen, setLocalDevice, startServer and
// stopServer clear the cache, because the answer carries the device and the port.
const QByteArray& HttpTransferServer::_handleInfo()
{
    // A flood of info requests must not rebuild the same answer each time.
    if (!_infoReply.isEmpty())
        return _infoReply;
    const auto& device = _localDevice;
    OrderedJsonObject json;
    // With no local device set, the id is empty and the name, type and service id fall back to the
    // constants given here.
    json.insert(QStringLiteral("id"), device ? device->id() : QString());
    json.insert(QStringLiteral("name"), device ? device->name() : QStringLiteral("Flurbeam Device"));
    // port() is empty while not listening; kHttpPort is shown then.
    json.insert(QStringLiteral("port"), int(port().value_or(kHttpPort)));
    json.insert(QStringLiteral("deviceType"), device ? device->deviceType() : QStringLiteral("windows"));
    json.insert(QStringLiteral("serviceId"), device ? device->serviceId() : kServiceId);
    json.insert(QStringLiteral("protocol"), kProtocolTag);
    _infoReply = json.toBytes();
    return _infoReply;
}

namespace {

// Frees a record of many thousand files on the parse thread, not on the loop.
template <typename T> void freeOffTheLoop(QThreadPool& pool, std::shared_ptr<T> doomed)
{
    // The lambda holds the last reference, so the destructor runs on the pool's thread; as the
    // pool has one thread, frees queue behind prepare parsing.
    pool.start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
}

template <typename T> void freeOffTheLoop(QThreadPool& pool, T&& value)
{
    // Moves a value such as a Session into a shared_ptr so the same path can free it; the move
    // itself runs on the calling thread.
    freeOffTheLoop(pool, std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

// status "rejected" and the session id, plus an error member only when one is given; a plain
// rejection carries no reason.
QByteArray rejectedBody(const QString& sessionId, const QString& error = QString())
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("status"), QStringLiteral("rejected")).insert(QStringLiteral("sessionId"), sessionId);
    if (!error.isEmpty())
        body.insert(QStringLiteral("error"), error);
    return body.toBytes();
}

} // namespace

// Parses the prepare body on _parsePool, then back on the loop answers a failed parse with 500 or
// an empty file list with 400, or passes the session to _registerPrepare. The connection is marked
// waiting meanwhile, and a QPointer covers a peer that hangs up before the parse ends.
void HttpTransferServer::_handlePrepare(HttpConnection* c)
{
    // A batch of many thousand files takes a while to read: off the loop,
    // one at a time, so that neither the loop nor the memory runs away.
    struct Parsed {
        std::optional<peer_api::PrepareRequest> request;
        Session session;
        QString error;
    };
    // Handed over behind a pointer: the future would copy a record it cannot
    // move without a chance of throwing, 100,000 files on the loop.
    using ParsedPtr = std::shared_ptr<Parsed>;
    auto promise = std::make_shared<QPromise<ParsedPtr>>();
    promise->start();
    // Copied into the task, since the connection may be gone before the parse runs.
    const QByteArray body = c->body();
    // Passed by value so that the worker reads no member of the server.
    const qsizetype maxFiles = _options.maxFilesPerPrepare;
    _parsePool.start([promise, body, maxFiles] {
        auto parsed = std::make_shared<Parsed>();
        try {
            parsed->request = peer_api::readPrepare(body, maxFiles);
            // order keeps the announced sequence for later reports; insert_or_assign keeps the
            // last record for a repeated id.
            for (const FileTransfer& f : parsed->request->files) {
                parsed->session.order.append(f.id());
                parsed->session.files.insert_or_assign(f.id(), f);
            }
        } catch (const std::exception& e) {
            parsed->error = QString::fromUtf8(e.what());
        }
        promise->addResult(std::move(parsed));
        promise->finish();
    });
    // Each reply path below clears the waiting state again, here or in _registerPrepare.
    c->setWaiting(true);
    QPointer<HttpConnection> self(c);
    auto* watcher = new QFutureWatcher<ParsedPtr>(this);
    // The watcher is parented to the server, so the result is still taken when the connection has
    // closed; its record is then freed on the pool.
    connect(watcher, &QFutureWatcher<ParsedPtr>::finished, this, [this, watcher, self] {
        watcher->deleteLater();
        ParsedPtr parsed = watcher->future().takeResult();
        if (!self) {
            freeOffTheLoop(_parsePool, std::move(parsed));
            return;
        }
        if (!parsed->request) {
            const QString source = peer_api::peerAddress(self->peerAddress(), QString());
            _peerLog.log(source, QStringLiteral("prepare:") + parsed->error,
                QStringLiteral("[HttpServer] Error handling request /api/v1/prepare: ") + logQuoted(parsed->error));
            self->setWaiting(false);
            self->reply(500, kTextType, errorBody(parsed->error));
            self->resume();
            return;
        }
        if (parsed->request->files.isEmpty()) {
            // No upload could ever end such a session: it would hold its place for nothing.
            const QString source = peer_api::peerAddress(self->peerAddress(), QString());
            _peerLog.log(source, QStringLiteral("prepare:empty"),
                QStringLiteral("[HttpServer] Refused a prepare from ") + source
                    + QStringLiteral(": it lists no files"));
            self->setWaiting(false);
            self->reply(400, kTextType, errorBody(QStringLiteral("The prepare lists no files")));
            self->resume();
            return;
        }
        // The session moves into the call; what is left of parsed, the request's file list among
        // it, is freed on the pool.
        _registerPrepare(self, std::move(parsed->session), *parsed->request);
        freeOffTheLoop(_parsePool, std::move(parsed));
    });
    watcher->setFuture(promise->future());
}

// Linear scan of open uploads; a session with any entry in _uploads counts as fed.
bool HttpTransferServer::_uploadRunning(const QString& sessionId) const
{
    for (const auto& [connection, upload] : _uploads) {
        if (upload.sessionId == sessionId)
            return true;
    }
    return false;
}

// Restarts the idle clock that _expireIdleSessions measures; an unknown id is ignored.
void HttpTransferServer::_touchSession(const QString& sessionId)
{
    auto it = _sessions.find(sessionId);
    if (it != _sessions.end())
        it->idleSinceMs = _nowMs();
}

// Returns whether a new prepare for sessionId from remote may take a session place, dropping one
// session when needed; a re-prepare of sessionId never counts against itself. First the
// per-address cap, then the global cap, where fairShareVictim picks the session that makes way;
// false refuses the prepare.
bool HttpTransferServer::_makeRoomForSession(const QString& sessionId, const QHostAddress& remote)
{
    QStringList fromRemote;
    qsizetype others = 0;
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        if (it.key() == sessionId)
            continue; // replaced by the new prepare, as ever
        ++others;
        if (it->remote.isEqual(remote, QHostAddress::TolerantConversion))
            fromRemote.append(it.key());
    }
    // With a cap of 4 and the address already holding 4 other sessions, its session with the
    // smallest generation and no upload running is dropped, and others falls by one for the global
    // check; when every one is fed, the prepare is refused.
    if (fromRemote.size() >= _options.maxSessionsPerAddress) {
        // The oldest of that address that no upload is feeding makes way.
        std::optional<QString> oldest;
        for (const QString& id : fromRemote) {
            // operator[] finds existing entries here, since each id in fromRemote came from
            // _sessions.
            if (!_uploadRunning(id) && (!oldest || _sessions[id].generation < _sessions[*oldest].generation))
                oldest = id;
        }
        if (!oldest)
            return false;
        _dropSession(*oldest, QString());
        --others;
    }
    if (others < _options.maxLiveSessions)
        return true;
    // A full table: a session with no upload running makes way for an address
    // below its fair share, by the rule the connection slots follow.
    QList<QString> oldestFirst;
    // Session places per IPv4 key, the key the connection slots use; addresses with no IPv4 form
    // all share key 0.
    QHash<quint32, int> held;
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        if (it.key() == sessionId)
            continue;
        oldestFirst.append(it.key());
        ++held[it->remote.toIPv4Address()];
    }
    // Sorted by generation, lowest first; generation grows with every registered prepare, so the
    // oldest sessions come first.
    std::sort(oldestFirst.begin(), oldestFirst.end(),
        [this](const QString& a, const QString& b) { return _sessions[a].generation < _sessions[b].generation; });
    // An upload held open that moves almost nothing holds its place for
    // nothing too; one that moves keeps it. A genuine paused batch is safe
    // while its address holds fewer places than the flood's.
    const qint64 now = _nowMs();
    // The callbacks give each candidate's address key and whether it may be taken: a session with
    // no upload running, or whose uploads all crawl below the pace floor. A negative index means
    // none may go.
    const qsizetype victim = fairShareVictim(
        oldestFirst, held, remote.toIPv4Address(), _options.maxLiveSessions,
        [this](const QString& id) { return _sessions[id].remote.toIPv4Address(); },
        [this, now](const QString& id) { return !_uploadRunning(id) || _uploadsCrawl(id, now); });
    if (victim < 0)
        return false;
    const QString victimId = oldestFirst.at(victim);
    const QString victimSource = peer_api::peerAddress(_sessions[victimId].remote, QString());
    // An idle session is dropped with no upload error; a crawling one is dropped with a message
    // that its uploads fail with, naming the window.
    if (!_uploadRunning(victimId)) {
        _peerLog.log(victimSource, QStringLiteral("session make room"),
            QStringLiteral("[HttpServer] Dropped session ") + logQuoted(victimId) + QStringLiteral(" from ")
                + victimSource + QStringLiteral(" to make room: no upload was running"));
        _dropSession(victimId, QString());
        return true;
    }
    // Shown in whole seconds and at least 1: a 500 ms window reads 1 s.
    const qint64 seconds = std::max<qint64>(1, _options.slowUploadWindow.count() / 1000);
    _peerLog.log(victimSource, QStringLiteral("session make room slow"),
        QStringLiteral("[HttpServer] Dropped session ") + logQuoted(victimId) + QStringLiteral(" from ") + victimSource
            + QStringLiteral(" to make room: its upload moved almost nothing for %1 s").arg(seconds));
    _dropSession(victimId, QString(),
        QStringLiteral("Dropped to make room for another transfer: almost nothing arrived for %1 s").arg(seconds));
    return true;
}

// Keeps two marks a window apart: once a whole slowUploadWindow has passed since markMs, the mark
// becomes the earlier one and a new mark is set now. Window 10 s, mark (0 ms, 0 bytes), a chunk at
// 10,200 ms with 50,000 bytes received: earlier becomes (0, 0) and mark (10,200, 50,000).
void HttpTransferServer::_advancePace(Upload& upload, qint64 nowMs) const
{
    if (nowMs - upload.markMs < _options.slowUploadWindow.count())
        return;
    upload.earlierMs = upload.markMs;
    upload.earlierBytes = upload.markBytes;
    upload.markMs = nowMs;
    upload.markBytes = upload.received;
}

// True only when the session has at least one upload and each has had a full window since its
// earlier mark yet moved fewer than slowUploadFloor bytes since it; a single young or fast upload
// keeps the session's place.
bool HttpTransferServer::_uploadsCrawl(const QString& sessionId, qint64 nowMs)
{
    bool any = false;
    for (auto& [connection, upload] : _uploads) {
        if (upload.sessionId != sessionId)
            continue;
        _advancePace(upload, nowMs);
        // A young upload has had no window yet to show its pace.
        if (nowMs - upload.earlierMs < _options.slowUploadWindow.count()
            || upload.received - upload.earlierBytes >= _options.slowUploadFloor)
            return false;
        any = true;
    }
    return any;
}

// Milliseconds since construction; with an injected TimerSource, time since its start instead, so
// its clock drives session idle, pace and hang-up times.
qint64 HttpTransferServer::_nowMs() const
{
    return _options.timers ? _timersStart.msecsTo(_options.timers->now()) : _clock.elapsed();
}

// Removes a session and reports each file that had not failed: its open uploads fail first with
// uploadError, or a generic text, and are disconnected, then the remaining ids are queued for
// _reportDropped. An empty error reports the files as cancelled, a non-empty one as failed.
void HttpTransferServer::_dropSession(const QString& sessionId, const QString& error, const QString& uploadError)
{
    const auto it = _sessions.find(sessionId);
    if (it == _sessions.end())
        return;
    // Its uploads end first, each reported failed once and told why; the
    // sender of a flood gets its error and loses its connection.
    QList<QPointer<HttpConnection>> feeding;
    // Collected first because _failUpload erases from _uploads; the QPointers cover a connection
    // destroyed by a callback.
    for (const auto& [connection, upload] : _uploads) {
        if (upload.sessionId == sessionId)
            feeding.append(connection);
    }
    const QString why = uploadError.isEmpty() ? QStringLiteral("The transfer was dropped") : uploadError;
    QPointer<HttpTransferServer> self(this);
    for (const QPointer<HttpConnection>& c : std::as_const(feeding)) {
        if (!c)
            continue;
        _failUpload(c, why);
        // A callback may have destroyed the server; nothing below may run then.
        if (!self)
            return;
        if (c)
            c->disconnectFromHost();
    }
    // Looked up again: a callback run from _failUpload may have removed or replaced the session.
    const auto found = _sessions.find(sessionId);
    if (found == _sessions.end())
        return;
    Session session = std::move(found.value());
    _sessions.erase(found);
    // Files whose upload failed were reported then.
    if (!session.failed.isEmpty())
        session.order.removeIf([&session](const QString& id) { return session.failed.contains(id); });
    // A batch of 100,000 files is reported a slice per turn of the loop, and
    // its records are freed off the loop.
    if (!session.order.isEmpty())
        _droppedReports.push_back(DroppedReports { sessionId, std::move(session.order), 0, error });
    // order has been moved out; the rest of the session, its file map above all, is freed on the
    // pool.
    freeOffTheLoop(_parsePool, std::move(session));
    // The zero-interval timer runs _reportDropped on each following turn until the queue is empty.
    if (!_reportTimer->isActive())
        _reportTimer->start();
}

// Reports queued dropped files in turns of at most kReportsPerTurn. Per-file listeners get up to
// 500 ids per turn across batches: batches of 300 and 1,000 give 300 plus 200 in the first turn,
// then 500, then 300. A batch listener, onFilesCancelled for cancels or onFilesFailed for errors,
// takes a whole batch, which fills the turn.
void HttpTransferServer::_reportDropped()
{
    QPointer<HttpTransferServer> self(this);
    for (int n = 0; n < kReportsPerTurn && !_droppedReports.empty();) {
        DroppedReports& batch = _droppedReports.front();
        const QString sessionId = batch.sessionId;
        const QString error = batch.error;
        // A listener for whole batches hears the rest at once; per-file
        // listeners a slice per turn of the loop.
        const bool whole = error.isEmpty() ? bool(onFilesCancelled) : bool(onFilesFailed);
        const qsizetype left = batch.fileIds.size() - batch.next;
        const qsizetype take = whole ? left : std::min<qsizetype>(kReportsPerTurn - n, left);
        const QStringList slice = batch.fileIds.mid(batch.next, take);
        // A whole batch counts as a full turn, so at most one whole batch is reported per turn.
        n += whole ? kReportsPerTurn : int(take);
        batch.next += take;
        // The id, the error and the slice are copied and the queue advanced before any callback
        // runs, because a callback may add drops to the queue.
        if (batch.next >= batch.fileIds.size())
            _droppedReports.pop_front();
        // An empty error means the files were cancelled; _reportCancelled picks onFilesCancelled
        // or per-file onFileCancelled.
        if (error.isEmpty()) {
            _reportCancelled(sessionId, slice);
        } else if (whole) {
            onFilesFailed(sessionId, slice, error);
        } else {
            for (const QString& fileId : slice) {
                if (!self || !onFileError)
                    break;
                onFileError(sessionId, fileId, error);
            }
        }
        if (!self)
            return;
    }
    if (_droppedReports.empty())
        _reportTimer->stop();
}

// Run by the periodic sweep; a session with an upload running is skipped. A session idle for
// sessionIdleTimeout expires; an accepted one that has waited unstartedSessionTimeout since the
// later of its acceptance and its last activity is dropped as unstarted, or as stopped when an
// upload had begun. Ids are gathered first because _dropSession changes _sessions.
void HttpTransferServer::_expireIdleSessions()
{
    const qint64 now = _nowMs();
    // An upload that sends nothing is measured here, between its chunks.
    for (auto& [connection, upload] : _uploads)
        _advancePace(upload, now);
    QStringList expired;
    QStringList unstarted;
    QStringList stopped;
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        if (_uploadRunning(it.key()))
            continue;
        if (now - it->idleSinceMs >= _options.sessionIdleTimeout.count()) {
            expired.append(it.key());
            continue;
        }
        // An accepted batch waits for its next upload as long as for its
        // first: a sender that gave up without a word leaves it here.
        if (it->accepted
            && now - std::max(it->acceptedAtMs, it->idleSinceMs) >= _options.unstartedSessionTimeout.count())
            (it->uploadStarted ? stopped : unstarted).append(it.key());
    }
    for (const QString& id : expired) {
        logLine(QStringLiteral("[HttpServer] Session ") + logQuoted(id)
            + QStringLiteral(" expired: no upload for %1 s").arg(_options.sessionIdleTimeout.count() / 1000));
        // The minutes shown are whole and at least 1: a 90,000 ms timeout reads 1.
        _dropSession(id,
            QStringLiteral("The sender sent nothing for %1 minutes")
                .arg(std::max<qint64>(1, _options.sessionIdleTimeout.count() / 60000)));
    }
    const qint64 unstartedSeconds = std::max<qint64>(1, _options.unstartedSessionTimeout.count() / 1000);
    for (const QString& id : unstarted) {
        logLine(QStringLiteral("[HttpServer] Session ") + logQuoted(id)
            + QStringLiteral(" expired: no upload started within %1 s").arg(unstartedSeconds));
        _dropSession(id, QStringLiteral("The sender started no upload within %1 s").arg(unstartedSeconds));
    }
    for (const QString& id : stopped) {
        logLine(QStringLiteral("[HttpServer] Session ") + logQuoted(id)
            + QStringLiteral(" expired: no upload within %1 s of the last one").arg(unstartedSeconds));
        _dropSession(id, QStringLiteral("The sender stopped sending"));
    }
}

// Admits or refuses a parsed prepare. It refuses a sessionId held by another address, a receive
// folder with a problem and a full table; otherwise it stores the session under a new generation,
// asks onTransferRequest and, on the answer, marks the session accepted or removes it. With no
// listener the batch is accepted at once.
void HttpTransferServer::_registerPrepare(HttpConnection* c, Session session, const peer_api::PrepareRequest& request)
{
    const QString sessionId = request.sessionId;
    const QHostAddress remote = c->peerAddress();
    c->setWaiting(false);
    auto existing = _sessions.constFind(sessionId);
    // TolerantConversion lets an IPv4 address match its IPv4-mapped IPv6 form, so the same peer
    // seen both ways is one owner.
    if (existing != _sessions.cend() && !existing->remote.isEqual(remote, QHostAddress::TolerantConversion)) {
        // Another address must not take over a live session.
        c->reply(403, kJsonType, rejectedBody(sessionId));
        c->resume();
        freeOffTheLoop(_parsePool, std::move(session));
        return;
    }
    // Refused now rather than file by file once the uploads come.
    if (const auto problem = FileHandler::receiveFolderProblem()) {
        const QString source = peer_api::peerAddress(remote, QString());
        _peerLog.log(source, QStringLiteral("folder"),
            QStringLiteral("[HttpServer] Refused a prepare from ") + source + QStringLiteral(": ") + problem->text);
        c->reply(403, kJsonType, rejectedBody(sessionId, problem->peerText));
        c->resume();
        freeOffTheLoop(_parsePool, std::move(session));
        if (onTransferRefused)
            onTransferRefused(request.sender, problem->text);
        return;
    }
    if (!_makeRoomForSession(sessionId, remote)) {
        const QString source = peer_api::peerAddress(remote, QString());
        _peerLog.log(source, QStringLiteral("sessions"),
            QStringLiteral("[HttpServer] Refused a prepare from ") + source + QStringLiteral(": too many transfers"));
        c->reply(403, kJsonType, rejectedBody(sessionId, kTooManyTransfers));
        c->resume();
        freeOffTheLoop(_parsePool, std::move(session));
        return;
    }
    // A new generation on every prepare, replacing or not, lets finish tell whether the entry it
    // answers for is still this prepare's.
    session.remote = remote;
    session.generation = ++_sessionGeneration;
    session.idleSinceMs = _nowMs();
    const quint64 generation = session.generation;
    // A replaced session's record is moved out to the pool before emplace overwrites its slot.
    if (auto replaced = _sessions.find(sessionId); replaced != _sessions.end())
        freeOffTheLoop(_parsePool, std::move(replaced.value()));
    _sessions.emplace(sessionId, std::move(session)); // insert() would copy all its files

    QPointer<HttpConnection> self(c);
    QPointer<HttpTransferServer> server(this);
    // Captures only QPointers and the generation, so it can run after the connection or the server
    // is gone. A refusal erases the session only while the generation matches: a later prepare
    // with the same id keeps its own entry.
    auto finish = [self, server, sessionId, generation](bool accepted) {
        if (server) {
            auto it = server->_sessions.find(sessionId);
            if (it != server->_sessions.end() && it->generation == generation) {
                if (accepted) {
                    it->accepted = true;
                    it->acceptedAtMs = server->_nowMs();
                } else {
                    server->_sessions.erase(it);
                }
            }
        }
        if (!self)
            return;
        self->setWaiting(false);
        if (accepted) {
            self->reply(200, kJsonType,
                OrderedJsonObject()
                    .insert(QStringLiteral("status"), QStringLiteral("accepted"))
                    .insert(QStringLiteral("sessionId"), sessionId)
                    .toBytes());
        } else {
            self->reply(403, kJsonType, rejectedBody(sessionId));
        }
        self->resume();
    };

    if (!onTransferRequest) {
        finish(true);
        return;
    }
    QFuture<bool> answer;
    // A listener that throws counts as a refusal.
    try {
        answer = onTransferRequest(sessionId, request.sender, request.files, peer_api::peerAddress(remote, QString()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[HttpServer] Error handling request /api/v1/prepare: ") + QString::fromUtf8(e.what()));
        finish(false);
        return;
    }
    // An answer already known is applied at once; a finished future with no result counts as no.
    if (answer.isFinished()) {
        finish(answer.resultCount() > 0 && answer.result());
        return;
    }
    c->setWaiting(true);
    // Owned by the server: a refusal must still unregister the session when
    // the peer has hung up meanwhile.
    auto* watcher = new QFutureWatcher<bool>(this);
    // A future that throws on result is answered 500 here, and finish is then skipped since the
    // connection has replied, so the session is neither accepted nor removed by this answer.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [watcher, finish, self] {
        watcher->deleteLater();
        bool accepted = false;
        try {
            accepted = watcher->future().resultCount() > 0 && watcher->future().result();
        } catch (const std::exception& e) {
            logLine(
                QStringLiteral("[HttpServer] Error handling request /api/v1/prepare: ") + QString::fromUtf8(e.what()));
            if (self) {
                self->setWaiting(false);
                self->reply(500, kTextType, errorBody(QString::fromUtf8(e.what())));
            }
        }
        if (self && self->replied()) {
            self->resume();
            return;
        }
        finish(accepted);
    });
    watcher->setFuture(answer);
}

// Checks an upload's ids against a session registered from the same address, refuses a second
// upload of a file while one is open, and sets up the Upload record and its staging file. Refusals
// before the Upload exists reply directly; later ones go through _failUpload, which answers and
// cleans up.
void HttpTransferServer::_startUpload(HttpConnection* c)
{
    const auto& head = c->head();
    const QString sessionId = head.queryValue(QStringLiteral("sessionId")).value_or(QString());
    const QString fileId = head.queryValue(QStringLiteral("fileId")).value_or(QString());
    if (sessionId.isEmpty() || fileId.isEmpty()) {
        c->reply(400, kTextType, errorBody(QStringLiteral("Missing sessionId or fileId")));
        return;
    }
    const auto session = _sessions.constFind(sessionId);
    // A session ended by endIncomingSessions answers with the stopped body, so the sender ends its
    // whole batch.
    if (session == _sessions.cend() && _endedSessions.contains(sessionId)) {
        c->reply(404, kTextType, stoppedBody());
        return;
    }
    // Only the address that prepared the session may upload into it.
    if (session == _sessions.cend() || !session->files.count(fileId)
        || !session->remote.isEqual(c->peerAddress(), QHostAddress::TolerantConversion)) {
        c->reply(404, kTextType, errorBody(QStringLiteral("Transfer not registered")));
        return;
    }
    const QString key = _entryKey(sessionId, fileId);
    // _openSinks holds one entry per file being written; a duplicate gets 500 while the first
    // keeps writing.
    if (_openSinks.contains(key)) {
        c->reply(500, kTextType, errorBody(QStringLiteral("Upload already in progress")));
        return;
    }
    const FileTransfer& transfer = session->files.at(fileId);
    c->setBodyMode(HttpConnection::BodyMode::Stream);
    Upload& upload = _uploads[c];
    upload = Upload {};
    upload.sessionId = sessionId;
    upload.fileId = fileId;
    upload.key = key;
    upload.fileName = transfer.fileName();
    // total is the size from the prepare; a Content-Length, when sent, must equal it, so 2048
    // announced and 4096 declared fails here before any byte is stored.
    upload.total = transfer.fileSize();
    // Marked before the checks below, so the session counts as started for the sweep even when
    // this upload fails.
    if (auto it = _sessions.find(sessionId); it != _sessions.end())
        it->uploadStarted = true;
    if (head.contentLength && qint64(*head.contentLength) != upload.total) {
        _failUpload(c,
            QStringLiteral("Upload length %1 does not match the announced size %2")
                .arg(qint64(*head.contentLength))
                .arg(upload.total));
        return;
    }
    // Refused before a byte is sent rather than after the disk ran full.
    if (const auto staging = FileHandler::stagingDirectory();
        staging && FileHandler::lacksSpace(*staging, upload.total)) {
        _failUpload(c, FileHandler::noSpaceText());
        return;
    }
    upload.file = FileHandler::openStagingFile(fileId, transfer.fileName());
    if (!upload.file) {
        // The folder may have gone read-only (or away) since the prepare.
        const auto problem = FileHandler::receiveFolderProblem();
        _failUpload(c, problem ? problem->peerText : QStringLiteral("Cannot create the partial file"));
        return;
    }
    upload.partialPath = upload.file->fileName();
    // Records the directory the partial file went into, so later checks and removal follow that
    // folder.
    upload.staging = FileHandler::StagingFolder(QFileInfo(upload.partialPath).absolutePath());
    // Lets a cancel find the connection and the partial path of a file from its session and file
    // id.
    _openSinks.insert(key, OpenSink { c, upload.partialPath });
    upload.watch.start();
    // Both marks start now: a whole window has to pass before the upload can count as crawling.
    upload.markMs = upload.earlierMs = _nowMs();
    if (auto it = _sessions.find(sessionId); it != _sessions.end()) {
        // A new attempt clears the file's failed mark and any hang-up awaiting report, so neither
        // is told for an attempt that has been superseded.
        it->failed.remove(fileId); // a retry
        it->hungUp.remove(fileId);
    }
}

// Completes an upload whose body has fully arrived: checks the length, flushes, checks the folder,
// closes, moves the file into downloads, then forgets the upload and the file, reports it received
// and answers 200 with the saved path. A step that fails goes through _failUpload, which removes
// the partial file.
void HttpTransferServer::_finishUpload(HttpConnection* c)
{
    const auto it = _uploads.find(c);
    if (it == _uploads.end())
        return;
    Upload& upload = it->second;
    // A sender that announced 1000 bytes and ended its body at 800 fails here.
    if (upload.received != upload.total) {
        _failUpload(c, QStringLiteral("Upload is shorter than the announced size"));
        return;
    }
    errno = 0;
    if (!upload.file->flush()) {
        _failUpload(c, FileHandler::writeErrorText(*upload.file, errno));
        return;
    }
    if (const auto problem = upload.staging.problem(upload.file.get())) {
        _failUpload(c, *problem);
        return;
    }
    errno = 0;
    upload.file->close();
    // close() flushes what remains, so its error is read as a write error too.
    if (upload.file->error() != QFileDevice::NoError) {
        _failUpload(c, FileHandler::writeErrorText(*upload.file, errno));
        return;
    }
    _openSinks.remove(upload.key);
    const auto saved = FileHandler::moveFileToDownloads(upload.partialPath, upload.fileName);
    if (!saved) {
        // When the move fails, the folder's problem, if one is found, is the reason given.
        _failUpload(c, upload.staging.problem(nullptr).value_or(QStringLiteral("Could not store the received file")));
        return;
    }
    const QString sessionId = upload.sessionId;
    const QString fileId = upload.fileId;
    // Erased before the callback, so a callback that ends the session meets no running upload for
    // this file.
    _uploads.erase(it);
    // A file that arrived leaves the session; the last one removes the session itself.
    _removeFileFromSession(sessionId, fileId);
    _touchSession(sessionId);
    QPointer<HttpConnection> self(c);
    if (onFileReceived)
        onFileReceived(sessionId, fileId, *saved);
    // onFileReceived may close the connection; the reply is skipped then.
    if (!self)
        return;
    c->reply(200, kJsonType,
        OrderedJsonObject()
            .insert(QStringLiteral("status"), QStringLiteral("completed"))
            .insert(QStringLiteral("fileId"), fileId)
            .insert(QStringLiteral("savedPath"), *saved)
            .toBytes());
}

// Ends an open upload with error: forgets it, discards the rest of the body, releases its sink,
// closes and removes the partial file and restarts the session's idle clock. A cancelled key is
// answered 499; a sender hang-up is held for hangUpGrace in case a cancel follows; anything else
// marks the file failed, calls onFileError and answers 500. With no upload for c it does nothing.
void HttpTransferServer::_failUpload(HttpConnection* c, const QString& error, bool senderHungUp)
{
    const auto it = _uploads.find(c);
    if (it == _uploads.end())
        return;
    // Moved out and erased first, so a call that comes back in, from _dropSession for example,
    // finds no upload for c and returns.
    Upload upload = std::move(it->second);
    _uploads.erase(it);
    c->setBodyMode(HttpConnection::BodyMode::Discard);
    logLine(QStringLiteral("[HttpServer] Upload stream error: ") + logQuoted(error));
    auto sink = _openSinks.constFind(upload.key);
    // Removed only when the sink is this connection's; a cancel may already have removed it.
    if (sink != _openSinks.cend() && sink->connection == c)
        _openSinks.remove(upload.key);
    if (upload.file) {
        upload.file->close();
        upload.file.reset();
    }
    // Where the file is now: its folder may have been moved or covered.
    if (!upload.partialPath.isEmpty())
        upload.staging.remove(upload.partialPath);
    // The wait for the session's next upload starts now, whatever ended this one.
    _touchSession(upload.sessionId);
    // The key is consumed here: _cleanupCancelledEntry or endIncomingSessions inserts it just
    // before calling this. A 499 calls no onFileError, as the caller reports the cancel its own
    // way.
    const bool cancelled = _cancelledKeys.remove(upload.key);
    if (cancelled) {
        c->reply(499, kTextType, _endedSessions.contains(upload.sessionId) ? stoppedBody() : errorBody(error));
        return;
    }
    // The file stays registered: the sender may upload it again, or cancel
    // it (it aborts first and cancels afterwards).
    auto session = _sessions.find(upload.sessionId);
    const bool registered = session != _sessions.end() && session->files.count(upload.fileId);
    // Kept in hungUp with its time; a cancel of the file within hangUpGrace goes through
    // _removeFileFromSession, which removes the entry, and no error is told.
    if (registered && senderHungUp) {
        // Told once it is clear that no cancel explains it.
        session->hungUp.insert(upload.fileId, _nowMs());
        // One timer serves every pending hang-up; _reportHangUps sets the next one.
        if (!_hangUpCheck || !_hangUpCheck->isActive()) {
            _hangUpCheck = (_options.timers ? _options.timers : TimerSource::system())
                               ->singleShot(int(_options.hangUpGrace.count()), [this] { _reportHangUps(); });
        }
        return;
    }
    // Marked failed so that later drops, cancels and stops do not report the file a second time.
    if (registered)
        session->failed.insert(upload.fileId);
    QPointer<HttpConnection> self(c);
    if (onFileError)
        onFileError(upload.sessionId, upload.fileId, error);
    if (self)
        c->reply(500, kTextType, errorBody(error));
}

// Reports hang-ups older than hangUpGrace as errors and marks their files failed, then schedules
// itself for the soonest one left. Grace 3000 ms, entries at 1000 and 2500 ms, checked at 4000 ms:
// the first is due, the second gets a timer of 1500 ms.
void HttpTransferServer::_reportHangUps()
{
    const qint64 now = _nowMs();
    const qint64 grace = _options.hangUpGrace.count();
    QList<QStringList> due; // session, file
    qint64 next = -1;
    for (auto it = _sessions.begin(); it != _sessions.end(); ++it) {
        for (auto h = it->hungUp.begin(); h != it->hungUp.end();) {
            if (now - h.value() >= grace) {
                due.append({ it.key(), h.key() });
                it->failed.insert(h.key());
                h = it->hungUp.erase(h);
            } else {
                next = next < 0 ? h.value() + grace - now : std::min(next, h.value() + grace - now);
                ++h;
            }
        }
    }
    // The next check is set before the callbacks run, since they may destroy the server.
    if (next >= 0) {
        _hangUpCheck = (_options.timers ? _options.timers : TimerSource::system())
                           ->singleShot(int(std::max<qint64>(1, next)), [this] { _reportHangUps(); });
    }
    QPointer<HttpTransferServer> self(this);
    for (const QStringList& d : std::as_const(due)) {
        if (!self || !onFileError)
            return;
        onFileError(d.at(0), d.at(1), QStringLiteral("Connection closed before the upload finished"));
    }
}

// Handles a sender's cancel of one file (fileId given) or of its whole session. Every path answers
// 200 {"status":"cancelled"}, known session or not.
void HttpTransferServer::_handleCancel(HttpConnection* c)
{
    const auto& head = c->head();
    const QString sessionId = head.queryValue(QStringLiteral("sessionId")).value_or(QString());
    const QString fileId = head.queryValue(QStringLiteral("fileId")).value_or(QString());
    const QByteArray reply
        = OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("cancelled")).toBytes();
    QPointer<HttpConnection> self(c);
    const auto session = _sessions.constFind(sessionId);
    // Only the address that prepared the session may cancel it; the reply never tells.
    if (sessionId.isEmpty() || session == _sessions.cend()
        || !session->remote.isEqual(c->peerAddress(), QHostAddress::TolerantConversion)) {
        c->reply(200, kJsonType, reply);
        return;
    }
    if (!fileId.isEmpty()) {
        // An unknown file id changes nothing; a known one ends its open upload with 499, is
        // reported cancelled unless it had failed, and leaves the session.
        if (session->files.count(fileId)) {
            // A file that failed here has had its end.
            _cleanupCancelledEntry(
                sessionId, fileId, QStringLiteral("Upload cancelled by the sender"), !session->failed.contains(fileId));
            _removeFileFromSession(sessionId, fileId);
        }
    } else {
        // Files that failed were reported then; each file ends once.
        QList<QString> ids = session->order;
        if (!session->failed.isEmpty())
            ids.removeIf([&session](const QString& id) { return session->failed.contains(id); });
        // Only a file with an upload open needs more than being forgotten.
        const QString prefix = _entryKey(sessionId, QString());
        QStringList open;
        for (auto sink = _openSinks.cbegin(); sink != _openSinks.cend(); ++sink) {
            if (sink.key().startsWith(prefix) && session->files.count(sink.key().mid(prefix.size())))
                open << sink.key().mid(prefix.size());
        }
        // report is false here; the whole list is reported once below.
        for (const QString& id : std::as_const(open))
            _cleanupCancelledEntry(sessionId, id, QStringLiteral("Upload cancelled by the sender"), false);
        // A session of many thousand files is freed off the loop.
        freeOffTheLoop(_parsePool, _sessions.take(sessionId));
        _reportCancelled(sessionId, ids);
    }
    if (self)
        c->reply(200, kJsonType, reply);
}

// Takes an announced air session from the body, gives its sender the address formed from the
// connection with the declared ip, and passes it on when not expired. The reply is 200 ok whatever
// the body held.
void HttpTransferServer::_handleAirGrab(HttpConnection* c)
{
    const QDateTime now = QDateTime::currentDateTime();
    peer_api::AirGrabRequest request = peer_api::readAirGrab(c->body(), now);
    const QByteArray ok = OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes();
    if (!request.session) {
        c->reply(200, kJsonType, ok);
        return;
    }
    const NearbyDevice& declared = request.session->sender();
    const NearbyDevice sender = declared.copyWith({ .ip = peer_api::peerAddress(c->peerAddress(), declared.ip()),
        .lastSeen = now,
        .connectionType = QStringLiteral("lan") });
    std::optional<QDateTime> expiry;
    if (request.ttlMs)
        expiry = now.addMSecs(std::clamp<qint64>(*request.ttlMs, 1000, 60000));
    const AirGrabSession session = request.session->copyWith(sender, expiry);
    QPointer<HttpConnection> self(c);
    // The callback may close the connection, hence the QPointer check before replying.
    if (!session.isExpired(now) && onAirGrabReceived)
        onAirGrabReceived(session, peer_api::peerAddress(c->peerAddress(), QString()));
    if (self)
        c->reply(200, kJsonType, ok);
}

// The reply is 200 ok whether or not a token was read or a listener is set.
void HttpTransferServer::_handleAirCancel(HttpConnection* c)
{
    const auto token = peer_api::readAirCancel(c->body());
    QPointer<HttpConnection> self(c);
    if (token && onAirCancelReceived)
        onAirCancelReceived(*token, peer_api::peerAddress(c->peerAddress(), QString()));
    if (self)
        c->reply(200, kJsonType, OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes());
}

// The claimer's address is formed from the connection as for a grab's sender; the reply is ok
// whether or not the claim was read.
void HttpTransferServer::_handleAirClaim(HttpConnection* c)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto claim = peer_api::readAirClaim(c->body(), now);
    QPointer<HttpConnection> self(c);
    if (claim && onAirClaimReceived) {
        const NearbyDevice claimer
            = claim->claimer.copyWith({ .ip = peer_api::peerAddress(c->peerAddress(), claim->claimer.ip()),
                .lastSeen = now,
                .connectionType = QStringLiteral("lan") });
        onAirClaimReceived(claim->token, claimer);
    }
    if (self)
        c->reply(200, kJsonType, OrderedJsonObject().insert(QStringLiteral("status"), QStringLiteral("ok")).toBytes());
}

// 204 with no body when there is no provider, no session, or an expired one; otherwise the session
// and its remaining milliseconds.
void HttpTransferServer::_handleAirActive(HttpConnection* c)
{
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<AirGrabSession> session;
    if (activeAirSessionProvider)
        session = activeAirSessionProvider();
    if (!session || session->isExpired(now)) {
        c->reply(204, QByteArray(), QByteArray());
        return;
    }
    c->reply(200, kJsonType,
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

// _bodyBudget is one budget that every connection's collected bodies share, handed out through
// _connectionLimits.
HttpTransferServer::HttpTransferServer(Options options, QObject* parent)
    : QObject(parent)
    , _options(options)
    , _bodyBudget(std::make_shared<BodyBudget>(options.maxCollectedBodies))
{
    _clock.start();
    // One parse thread: prepares are parsed one at a time and frees queue behind them.
    _parsePool.setMaxThreadCount(1);
    _reportTimer = new QTimer(this);
    // Interval 0 runs _reportDropped once per loop turn while the timer is active.
    _reportTimer->setInterval(0);
    connect(_reportTimer, &QTimer::timeout, this, [this] { _reportDropped(); });
    if (_options.timers)
        _timersStart = _options.timers->now();
    _webSockets = new QWebSocketServer(QStringLiteral("Flurbeam"), QWebSocketServer::NonSecureMode, this);
    // An upgrade whose handshake takes longer than 10 s is dropped by the websocket server.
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
    onTransferRefused = nullptr;
    onProgress = nullptr;
    onFileReceived = nullptr;
    onFileError = nullptr;
    onFileCancelled = nullptr;
    onFilesCancelled = nullptr;
    onFilesFailed = nullptr;
    onPortalEvent = nullptr;
    onAirGrabReceived = nullptr;
    onAirCancelReceived = nullptr;
    onAirClaimReceived = nullptr;
    activeAirSessionProvider = nullptr;
    if (_listener)
        stopServer();
}

// Session "s1" and file "f2" give "s1-f2"; an empty file id gives the session's prefix "s1-".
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

// Creates a listener on bindAddress and port; on failure error gets the reason and the listener is
// deleted. Port 0 asks the system for any free port.
bool HttpTransferServer::_listen(quint16 port, QString* error)
{
    auto* listener = new QTcpServer(this);
    // A flood of connects must not crowd a genuine peer out of the accept queue.
    listener->setListenBacklogSize(1024);
    if (!listener->listen(_options.bindAddress, port)) {
        *error = listener->errorString();
        delete listener;
        return false;
    }
    // Connects are taken a few per turn of the loop: a storm of them (peers
    // reopening what was refused) must not keep the timers from running. The
    // listener stops accepting while that many wait; taking them resumes it.
    listener->setMaxPendingConnections(kAcceptsPerTurn);
    // newConnection may fire many times before the queued call runs; _acceptQueued keeps it to one
    // call, which drains every pending socket.
    connect(listener, &QTcpServer::newConnection, this, [this] {
        if (_acceptQueued)
            return;
        _acceptQueued = true;
        QMetaObject::invokeMethod(this, &HttpTransferServer::_onNewConnection, Qt::QueuedConnection);
    });
    connect(listener, &QTcpServer::acceptError, this, [listener](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("[HttpServer] Server error: ") + listener->errorString());
    });
    _listener = listener;
    // The cached info carries the port, which may have changed.
    _infoReply.clear();
    return true;
}

void HttpTransferServer::setLocalDevice(const NearbyDevice& device)
{
    _localDevice = device;
    _infoReply.clear();
}

// Sets the device and, when already listening, returns the port. Otherwise it forgets ended
// sessions, removes partial files left behind, starts the session sweep and listens on the
// configured port, then on a system-chosen one; empty when both fail.
std::optional<quint16> HttpTransferServer::startServer(const NearbyDevice& device)
{
    _localDevice = device;
    _infoReply.clear();
    if (_listener)
        return port();
    _endedSessions.clear();
    FileHandler::removeStalePartialFiles();
    QString error;
    // Sweeps every tenth of the shorter timeout, kept between 10 ms and 1 minute: timeouts of 5
    // and 2 minutes give 12 s; 30 and 20 minutes give 2 minutes, cut to 1.
    const auto sweepInterval = std::clamp<std::chrono::milliseconds>(
        std::min(_options.sessionIdleTimeout, _options.unstartedSessionTimeout) / 10, std::chrono::milliseconds(10),
        std::chrono::minutes(1));
    _sessionSweep
        = (_options.timers ? _options.timers : TimerSource::system())->periodic(int(sweepInterval.count()), [this] {
              _expireIdleSessions();
          });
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

// Ends every session at once: remembers its id among the ended ones, fails its running uploads
// with kStoppedReceiving as cancels, answered 499 with the stopped body, and reports its remaining
// unfailed files cancelled. Listening goes on, and a new prepare starts a new session.
void HttpTransferServer::endIncomingSessions()
{
    const QList<QString> ids = _sessions.keys();
    QPointer<HttpTransferServer> self(this);
    for (const QString& id : ids) {
        if (!self)
            return;
        // removeAll then append moves an id already present to the newest end; past 64 ids the
        // oldest is forgotten.
        _endedSessions.removeAll(id);
        _endedSessions.append(id);
        if (_endedSessions.size() > kRememberedEndedSessions)
            _endedSessions.removeFirst();
        // Uploads under way are answered now, so their senders learn why
        // rather than meeting a closed connection.
        QList<HttpConnection*> open;
        for (const auto& [connection, upload] : _uploads) {
            if (upload.sessionId == id)
                open.append(connection);
        }
        for (HttpConnection* connection : std::as_const(open)) {
            const auto it = _uploads.find(connection);
            if (it == _uploads.end())
                continue;
            // Marked cancelled so that _failUpload answers 499, with the stopped body since the id
            // is already in _endedSessions.
            _cancelledKeys.insert(it->second.key);
            QPointer<HttpConnection> told(connection);
            _failUpload(connection, kStoppedReceiving);
            // _toldStopped keeps only live connections; stopServer lets those drain their reply
            // instead of aborting them.
            _toldStopped.removeAll(QPointer<HttpConnection>());
            if (told)
                _toldStopped.append(told);
        }
        auto it = _sessions.find(id);
        if (it == _sessions.end())
            continue;
        Session session = std::move(it.value());
        _sessions.erase(it);
        // Files whose upload failed were reported then.
        session.order.removeIf([&session](const QString& fileId) { return session.failed.contains(fileId); });
        const QStringList unfinished = session.order;
        freeOffTheLoop(_parsePool, std::move(session));
        if (unfinished.isEmpty())
            continue;
        logLine(QStringLiteral("[HttpServer] Stopped receiving session ") + logQuoted(id)
            + QStringLiteral(", files still to come: %1").arg(unfinished.size()));
        _reportCancelled(id, unfinished);
    }
}

// Ends the sessions, drops all records and timers and closes the listener. Connections told that
// receiving stopped get kStopLingerMs to drain their reply and are kept in _draining for
// whenDrained; the other connections and all portal sockets are aborted.
void HttpTransferServer::stopServer()
{
    endIncomingSessions();
    _openSinks.clear();
    _cancelledKeys.clear();
    _sessions.clear();
    _sessionSweep.reset();
    _hangUpCheck.reset();
    if (_listener) {
        _listener->close();
        _listener->deleteLater();
        _listener = nullptr;
    }
    _infoReply.clear(); // its port
    // A sender told that this side stopped receiving reads why before its
    // connection closes, even while it is still sending; everything else
    // is cut off at once.
    const auto connections = _connections;
    _draining.removeAll(QPointer<HttpConnection>());
    for (const auto& c : connections) {
        if (!c)
            continue;
        if (_toldStopped.contains(c)) {
            c->closeAfterDraining(std::chrono::milliseconds(kStopLingerMs));
            _draining.append(c);
            continue;
        }
        c->abort();
    }
    _toldStopped.clear();
    _connections.clear();
    _connectionKeys.clear();
    _heldFrom.clear();
    const auto portals = _portalSockets;
    for (const auto& s : portals) {
        if (s)
            s->abort();
    }
    _portalSockets.clear();
    logLine(QStringLiteral("[HttpServer] Server stopped"));
}

// A future that finishes once every connection left draining by stopServer is destroyed, or at
// once when none is left.
QFuture<void> HttpTransferServer::whenDrained()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    _draining.removeAll(QPointer<HttpConnection>());
    auto left = std::make_shared<qsizetype>(_draining.size());
    for (const auto& c : std::as_const(_draining)) {
        // The counter is shared by every connection's handler; the last one destroyed finishes the
        // promise.
        connect(c, &QObject::destroyed, [promise, left] {
            if (--*left == 0)
                promise->finish();
        });
    }
    if (*left == 0)
        promise->finish();
    return promise->future();
}

// Takes every pending socket. A socket whose address is under its cap but which meets a full table
// first tries to evict a connection; it is refused when the table is still full or its address
// already holds maxConnectionsPerAddress. Accepted ones become HttpConnections with the current
// limits and are counted by IPv4 key.
void HttpTransferServer::_onNewConnection()
{
    _acceptQueued = false;
    if (!_listener)
        return;
    while (QTcpSocket* socket = _listener->nextPendingConnection()) {
        const QHostAddress from = socket->peerAddress();
        const quint32 key = from.toIPv4Address();
        if (_connections.size() >= _options.maxConnections && _heldFrom.value(key) < _options.maxConnectionsPerAddress)
            _makeRoomForConnection(key);
        if (_connections.size() >= _options.maxConnections
            || _heldFrom.value(key) >= _options.maxConnectionsPerAddress) {
            const QString source = peer_api::peerAddress(from, QString());
            _peerLog.log(source, QStringLiteral("connections"),
                QStringLiteral("[HttpServer] Refused connection from ") + source
                    + QStringLiteral(": too many open connections"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(this, socket, _connectionLimits(), this);
        _connectionKeys.insert(connection, key);
        ++_heldFrom[key];
        _connections.append(connection);
    }
}

// Drops the connection from the list and lowers its address count, removing the entry at zero; a
// connection never counted only leaves the list.
void HttpTransferServer::_forgetConnection(HttpConnection* c)
{
    _connections.removeAll(QPointer<HttpConnection>(c));
    const auto it = _connectionKeys.constFind(c);
    if (it == _connectionKeys.cend())
        return;
    const quint32 key = *it;
    _connectionKeys.erase(it);
    if (--_heldFrom[key] <= 0)
        _heldFrom.remove(key);
}

// Only a connection still waiting for its header, or holding output its peer leaves unread, can be
// chosen; a negative index leaves the table full and the caller refuses the newcomer.
void HttpTransferServer::_makeRoomForConnection(quint32 newcomer)
{
    // Slow headers must not starve everyone else: the oldest connection that
    // has not finished its header (or whose peer leaves our replies unread)
    // makes way, taken from the address that holds the most slots, and only
    // for an address below its fair share. Work under way is never cut, and
    // floods reopening their connections are refused at once instead of
    // taking slots from each other.
    const qsizetype index = fairShareVictim(
        _connections, _heldFrom, newcomer, _options.maxConnections,
        [this](const QPointer<HttpConnection>& c) { return _connectionKeys.value(c.data()); },
        [](const QPointer<HttpConnection>& c) { return c && (c->awaitingHeader() || c->outputHeld()); });
    if (index < 0)
        return;
    HttpConnection* victim = _connections.at(index);
    const QString source = peer_api::peerAddress(victim->peerAddress(), QString());
    _peerLog.log(source, QStringLiteral("make room"),
        QStringLiteral("[HttpServer] Closed a connection from ") + source
            + QStringLiteral(" to make room: its request header had not come"));
    victim->abort(); // forgets it
}

// Moves the socket from the HTTP path to the websocket server: the connection's slot is freed
// first, the socket is released and reparented, and a watch aborts it once more than
// maxUnreadPortalOutput bytes wait to be written, checked each time the peer sends something.
void HttpTransferServer::_handOverToWebSocket(HttpConnection* connection)
{
    _forgetConnection(connection);
    // The websocket server reads the upgrade request itself, still unread here.
    QTcpSocket* socket = connection->releaseSocket();
    socket->setParent(_webSockets);
    // Pongs and anything else we write pile up when the peer never reads.
    const QPointer<QTcpSocket> guard(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
        if (!guard || guard->bytesToWrite() <= _options.maxUnreadPortalOutput)
            return;
        const QString source = peer_api::peerAddress(guard->peerAddress(), QString());
        _peerLog.log(source, QStringLiteral("unread"),
            QStringLiteral("[HttpServer] Portal socket from ") + source
                + QStringLiteral(" closed: it leaves our output unread"));
        guard->abort();
    });
    _webSockets->handleConnection(socket);
}

HttpConnection::Limits HttpTransferServer::_connectionLimits() const
{
    HttpConnection::Limits limits;
    limits.idleTimeout = _options.idleTimeout;
    limits.stallTimeout = _options.uploadStallTimeout;
    limits.headerTimeout = _options.headerTimeout;
    limits.collectStallTimeout = _options.bodyStallTimeout;
    limits.collectBudget = _bodyBudget;
    limits.refusalLog = _connectionLog;
    return limits;
}

// Counts live portal sockets from address, matching IPv4 and IPv4-mapped forms.
int HttpTransferServer::_portalSocketsFrom(const QHostAddress& address) const
{
    int n = 0;
    for (const auto& s : _portalSockets)
        n += s && s->peerAddress().isEqual(address, QHostAddress::TolerantConversion) ? 1 : 0;
    return n;
}

void HttpTransferServer::_onPortalSocket()
{
    while (_webSockets->hasPendingConnections()) {
        if (QWebSocket* socket = _webSockets->nextPendingConnection())
            _handlePortalSocket(socket);
    }
}

// Adopts a socket whose handshake is done: caps it per address, limits frames and messages to 1
// MiB, and wires pings, text messages and teardown. A text message that parses as a JSON object
// goes to onPortalEvent and makes this socket the card's owner; when the owner ends, a DRAG_CANCEL
// event follows.
void HttpTransferServer::_handlePortalSocket(QWebSocket* socket)
{
    // Upgrades that raced each other past the check before the handshake.
    if (_portalSocketsFrom(socket->peerAddress()) >= _options.maxPortalSocketsPerAddress) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(1 << 20);
    socket->setMaxAllowedIncomingFrameSize(1 << 20);
    _portalSockets.append(socket);
    // Makes teardown run once, whichever of disconnect, error or ping timeout comes first.
    auto ended = std::make_shared<bool>(false);
    auto end = [this, socket, ended] {
        if (*ended)
            return;
        *ended = true;
        _portalSockets.removeAll(QPointer<QWebSocket>(socket));
        socket->deleteLater();
        // The sender vanished: the receiver must not keep its ghost card,
        // unless the card shows another sender's drag.
        if (_portalCardSocket && _portalCardSocket != socket)
            return;
        _portalCardSocket.clear();
        if (onPortalEvent)
            onPortalEvent(QJsonObject { { QStringLiteral("type"), QStringLiteral("DRAG_CANCEL") } });
    };
    const QString source = peer_api::peerAddress(socket->peerAddress(), QString());
    // A sender that dropped off the network sends no close: two pings in a
    // row without an answer (or any other frame) end the socket, and with
    // it the ghost card.
    auto unanswered = std::make_shared<int>(0);
    // Parented to the socket, so it goes when the socket is destroyed.
    auto* pinger = new QTimer(socket);
    pinger->setInterval(_options.portalPingInterval);
    connect(socket, &QWebSocket::pong, this, [unanswered](quint64, const QByteArray&) { *unanswered = 0; });
    connect(pinger, &QTimer::timeout, this, [this, socket, unanswered, source, end, ended] {
        if (*ended)
            return;
        if (*unanswered >= 2) {
            _peerLog.log(source, QStringLiteral("portal:silent"),
                QStringLiteral("[HttpServer] Portal socket from ") + source
                    + QStringLiteral(" closed: two pings went unanswered"));
            end();
            socket->abort();
            return;
        }
        ++*unanswered;
        socket->ping();
    });
    pinger->start();
    connect(socket, &QWebSocket::textFrameReceived, this, [unanswered](const QString&, bool) { *unanswered = 0; });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, ended, source](const QString& message) {
        if (*ended)
            return;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            const QString reason
                = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
            _peerLog.log(source, QStringLiteral("portal:") + reason,
                QStringLiteral("[HttpServer] Portal socket parse error: ") + reason);
            return;
        }
        // The last socket to send a valid event owns the card, so only its end clears it.
        _portalCardSocket = socket;
        if (onPortalEvent)
            onPortalEvent(doc.object());
    });
    // Binary frames are only logged.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, source](const QByteArray&) {
        _peerLog.log(source, QStringLiteral("portal:binary"),
            QStringLiteral("[HttpServer] Portal socket parse error: binary frame"));
    });
    connect(socket, &QWebSocket::disconnected, this, end);
    // A socket error ends it like a disconnect, then aborts it.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [socket, end](QAbstractSocket::SocketError) {
            end();
            socket->abort();
        });
}

// True when an accepted session still holds a file that has not failed; files already received
// have left their session.
bool HttpTransferServer::hasActiveIncomingFiles() const
{
    for (const Session& session : _sessions) {
        if (session.accepted && session.files.size() > size_t(session.failed.size()))
            return true;
    }
    return false;
}

// The receiver's own cancel of one file: its open upload ends with 499, it is reported cancelled
// unless it had failed, and it leaves the session. Unknown ids do nothing.
void HttpTransferServer::cancelIncomingFile(const QString& sessionId, const QString& fileId)
{
    const auto session = _sessions.constFind(sessionId);
    if (session == _sessions.cend() || !session->files.count(fileId))
        return;
    // A file that failed here has had its end.
    _cleanupCancelledEntry(
        sessionId, fileId, QStringLiteral("Upload cancelled by the receiver"), !session->failed.contains(fileId));
    _removeFileFromSession(sessionId, fileId);
}

// Removes the file from each per-session record; a session left with no files is removed, freeing
// its place under the session caps.
void HttpTransferServer::_removeFileFromSession(const QString& sessionId, const QString& fileId)
{
    auto it = _sessions.find(sessionId);
    if (it == _sessions.end())
        return;
    it->files.erase(fileId);
    it->order.removeAll(fileId);
    it->failed.remove(fileId);
    it->hungUp.remove(fileId);
    if (it->files.empty())
        _sessions.erase(it);
}

// A batch listener gets every id in one call; otherwise each id goes to onFileCancelled, stopping
// once the server is destroyed or the listener is cleared.
void HttpTransferServer::_reportCancelled(const QString& sessionId, const QStringList& fileIds)
{
    if (fileIds.isEmpty())
        return;
    if (onFilesCancelled) {
        onFilesCancelled(sessionId, fileIds);
        return;
    }
    QPointer<HttpTransferServer> self(this);
    for (const QString& id : fileIds) {
        if (!self || !onFileCancelled)
            return;
        onFileCancelled(sessionId, id);
    }
}

// Ends a file's open upload, if any: the key is marked cancelled so _failUpload answers 499
// without onFileError, and the partial file is removed if still there. report then tells the
// cancel through onFileCancelled.
void HttpTransferServer::_cleanupCancelledEntry(
    const QString& sessionId, const QString& fileId, const QString& why, bool report)
{
    const QString key = _entryKey(sessionId, fileId);
    const auto sink = _openSinks.constFind(key);
    if (sink != _openSinks.cend()) {
        _cancelledKeys.insert(key); // consumed by the upload it ends
        const QPointer<HttpConnection> connection = sink->connection;
        const QString partial = sink->partialPath;
        _openSinks.remove(key);
        // Ends the upload now with 499 rather than at its next chunk, which a
        // paused sender might never send.
        if (connection)
            _failUpload(connection, why);
        // Removed here too: when the sink's connection is gone, _failUpload never ran.
        if (QFile::exists(partial))
            QFile::remove(partial);
    }
    if (report && onFileCancelled)
        onFileCancelled(sessionId, fileId);
}

} // namespace flurbeam
