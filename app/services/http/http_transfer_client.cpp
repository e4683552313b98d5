/*
 * Client side of the peer protocol. Each short call (info ping, prepare, cancel, the air grab,
 * cancel and claim posts) builds one HTTP/1.1 request with Connection: close and runs it on its
 * own connection in a RequestJob, which writes it, parses the reply under a size limit and hands a
 * Reply to a callback that resolves the call's future. An upload goes through UploadJob, which
 * writes its head itself and then streams the file, on Linux by sendfile with the kernel's unsent
 * queue paced to the measured rate, honouring pause, cancel and checks that the file has not
 * changed. Both jobs are children of the client, delete themselves once settled, and time each
 * phase with one single-shot timer.
 */
#include "services/http/http_transfer_client.h"

#include "services/http/http_response_parser.h"
#include "services/http/tcp_liveness.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "text/bidi_helper.h"

#include "models/json_read.h"
#include "models/ordered_json_object.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>

#include "services/http/sigpipe_block.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#endif

namespace flurbeam {

using namespace std::chrono_literals;

namespace {

// A future already finished with the value, for calls refused before any network work.
template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Copies share one promise, so a Pending captured by value in several callbacks still resolves the
// one future the caller holds.
template <typename T> struct Pending {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Pending() { promise->start(); }
    QFuture<T> future() const { return promise->future(); }
    void resolve(T value) const
    {
        promise->addResult(std::move(value));
        promise->finish();
    }
};

// A transport error text wins; without one the status alone is named, e.g. "HTTP 503".
QString replyError(const HttpTransferClient::Reply& reply)
{
    if (!reply.error.isEmpty())
        return reply.error;
    return QStringLiteral("HTTP %1").arg(reply.status);
}

// The receiver's reason, fit for a transfer row: one line, no controls, short.
QString receiverReason(const QString& text)
{
    // Example: a reason of 300 visible characters becomes 199 and an ellipsis, 200 in all; tabs
    // and newlines turn into spaces, and simplified() merges the runs and trims both ends.
    constexpr qsizetype kMaxLength = 200;
    QString line = BidiHelper::sanitizeFileName(text);
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    line = line.simplified();
    return line.size() > kMaxLength ? line.left(kMaxLength - 1) + QChar(0x2026) : line;
}

// Replies are small JSON documents; a prepare's answer may list many files.
constexpr qsizetype kReplyLimit = 64 * 1024;
constexpr qsizetype kPrepareReplyLimit = 1024 * 1024;
// From this many files on a prepare's body is written on a worker thread.
constexpr qsizetype kPrepareOffLoopFrom = 1000;
// Bounds the reply head, and any chunk line or trailer, in both kinds of job.
constexpr qsizetype kReplyHeaderLimit = 16 * 1024;

// Names the cause: a chunk line or trailer first, else the body if the head was complete, else the
// head. Example: a body limit of 65536 reads "Reply larger than 64 KiB".
QString overLimitText(const HttpResponseParser& parser, qsizetype bodyLimit)
{
    if (parser.isLineOverLimit())
        return QStringLiteral("Reply chunk line or trailer longer than %1 KiB, connection closed")
            .arg(kReplyHeaderLimit / 1024);
    return parser.isHeaderDone()
        ? QStringLiteral("Reply larger than %1 KiB, connection closed").arg(bodyLimit / 1024)
        : QStringLiteral("Reply header larger than %1 KiB, connection closed").arg(kReplyHeaderLimit / 1024);
}

// The calls that fail silently still name a peer that flooded them.
void logOverLimit(const QString& call, const HttpTransferClient::Reply& reply)
{
    // Only failures of a peer that passed a limit are logged; every other failure of these calls
    // stays silent.
    if (reply.overLimit)
        logLine(QStringLiteral("[HttpClient] ") + call + QStringLiteral(" failed: ") + reply.error);
}

} // namespace

void HttpCancelToken::cancel()
{
    // Emits at most once; later calls do nothing.
    if (_cancelled)
        return;
    _cancelled = true;
    emit cancelled();
}

HttpTransferClient::HttpTransferClient(QObject* parent)
    : HttpTransferClient(Options {}, parent)
{
}

HttpTransferClient::HttpTransferClient(Options options, QObject* parent)
    : QObject(parent)
    , _options(options)
{
}

HttpTransferClient::~HttpTransferClient() = default;

bool HttpTransferClient::isIPv4Address(const QString& address)
{
    static const QRegularExpression re(QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
                                                      "(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return re.match(address).hasMatch();
}

QByteArray HttpTransferClient::encodeFileName(const QString& name)
{
    // Percent-encodes all but unreserved characters and !~*'(), so any name fits on the header
    // line: "a b.txt" becomes "a%20b.txt".
    return QUrl::toPercentEncoding(name, QByteArrayLiteral("!~*'()"));
}

QUrl HttpTransferClient::_url(const QString& address, int port, const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address);
    url.setPort(port);
    url.setPath(path);
    return url;
}

namespace {

// Where a call on its own connection stands; a time-out is named by it.
enum class Phase { Idle, Connecting, Sending, Receiving, Done };

// Idle and Done give an empty text, which the time-out handlers take as nothing to report.
QString timedOutText(Phase phase)
{
    switch (phase) {
    case Phase::Connecting:
        return QStringLiteral("Connection timed out");
    case Phase::Sending:
        return QStringLiteral("Send timed out");
    case Phase::Receiving:
        return QStringLiteral("Receive timed out");
    default:
        return {};
    }
}

// Every call but the upload: one request on its own connection, its reply
// read under a size limit. A peer that sends more is cut off at once, its
// connection closed, and the call fails as any other failed call.
class RequestJob : public QObject {
public:
    using Reply = HttpTransferClient::Reply;

    RequestJob(QByteArray request, QString host, quint16 port, HttpTransferClient::Timeouts timeouts,
        qsizetype replyLimit, std::function<void(const Reply&)> done, QObject* parent)
        : QObject(parent)
        , _request(std::move(request))
        , _host(std::move(host))
        , _port(port)
        , _timeouts(timeouts)
        , _replyLimit(replyLimit)
        , _done(std::move(done))
        , _parser(replyLimit, kReplyHeaderLimit)
    {
        // One timer serves every phase; each phase restarts it with its own limit, so a late
        // time-out names the phase it struck.
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { _onTimeout(); });
    }

    void start()
    {
        // A child of the job, so it is deleted with the job.
        _socket = new QTcpSocket(this);
        _socket->setProxy(QNetworkProxy::NoProxy);
        // Read no further ahead of the parser than one piece.
        _socket->setReadBufferSize(kReadPiece);
        connect(_socket, &QTcpSocket::connected, this, [this] { _onConnected(); });
        connect(_socket, &QTcpSocket::bytesWritten, this, [this](qint64) { _onBytesWritten(); });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _onReadyRead(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { _onClosed(); });
        // An error and a close both lead to _onClosed, which settles at most once, guarded by
        // Done.
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { _onClosed(); });
        _phase = Phase::Connecting;
        _timer.start(_timeouts.connect);
        _socket->connectToHost(_host, _port);
    }

private:
    static constexpr qint64 kReadPiece = 16 * 1024;

    void _onConnected()
    {
        // A late signal after a time-out has already settled the job is ignored.
        if (_phase != Phase::Connecting)
            return;
        _phase = Phase::Sending;
        // A prepare may wait long for the receiver's user; a vanished
        // receiver must not keep it waiting that long.
        watchLiveness(_socket);
        _timer.start(_timeouts.send);
        _socket->write(_request);
    }

    void _onBytesWritten()
    {
        // Receiving begins only once Qt's buffer is empty, that is once the whole request has
        // reached the kernel.
        if (_phase != Phase::Sending || _socket->bytesToWrite() > 0)
            return;
        _phase = Phase::Receiving;
        _timer.start(_timeouts.receive);
    }

    void _onReadyRead()
    {
        // Reads one piece at a time and stops at Done, since settling aborts the socket; bytes
        // after the reply are left untaken.
        while (_phase != Phase::Done && _socket->bytesAvailable() > 0) {
            _parser.feed(_socket->read(kReadPiece));
            if (_parser.state() == HttpResponseParser::State::Error) {
                _failParser();
                return;
            }
            if (_parser.isDone()) {
                _succeed();
                return;
            }
        }
    }

    void _onClosed()
    {
        if (_phase == Phase::Done)
            return;
        // A peer may close right after its reply; what is buffered is read first, and the close is
        // judged only if that did not settle the job.
        if (_socket->bytesAvailable() > 0)
            _onReadyRead();
        if (_phase == Phase::Done)
            return;
        const bool closedByPeer = _socket->error() == QAbstractSocket::RemoteHostClosedError;
        // A reply without Content-Length ends with the close, so finish() may complete it; a close
        // by the peer while still sending counts too, since the peer may have answered before
        // taking the whole request.
        if (_phase == Phase::Receiving || closedByPeer) {
            _parser.finish();
            if (_parser.isDone()) {
                _succeed();
                return;
            }
            if (_parser.isOverLimit()) {
                _failParser();
                return;
            }
        }
        _fail(closedByPeer ? QStringLiteral("Connection closed before the reply") : _socket->errorString());
    }

    void _onTimeout()
    {
        if (const QString text = timedOutText(_phase); !text.isEmpty())
            _fail(text);
    }

    void _failParser()
    {
        if (!_parser.isOverLimit()) {
            _fail(QStringLiteral("Malformed reply: ") + _parser.errorText());
            return;
        }
        Reply r;
        r.overLimit = true;
        r.error = overLimitText(_parser, _replyLimit);
        _settle(r);
    }

    void _fail(const QString& error)
    {
        Reply r;
        r.error = error;
        _settle(r);
    }

    void _succeed()
    {
        Reply r;
        r.status = _parser.status();
        r.body = _parser.body();
        // JSON is parsed only when Content-Type mentions json; otherwise, or for a document that
        // is neither object nor array, r.json stays null.
        if (_parser.header("Content-Type").value_or(QByteArray()).toLower().contains("json")) {
            const QJsonDocument doc = QJsonDocument::fromJson(r.body);
            if (doc.isObject())
                r.json = doc.object();
            else if (doc.isArray())
                r.json = doc.array();
        }
        // Any status outside 200 to 299 fails the call, but status, body and json are kept, so
        // callers can still read the receiver's reason.
        if (r.status < 200 || r.status > 299) {
            const QString serverError = r.json.toObject().value(QStringLiteral("error")).toString();
            r.error = QStringLiteral("HTTP %1").arg(r.status)
                + (serverError.isEmpty() ? QString() : QStringLiteral(": ") + serverError);
        } else {
            r.ok = true;
        }
        _settle(r);
    }

    void _settle(const Reply& reply)
    {
        // Order matters: Done first so that signals raised by abort are ignored, handlers
        // disconnected before the abort, and _done moved out and cleared so that no second settle
        // can call it. The job is deleted on a later turn, after the callback has returned.
        _phase = Phase::Done;
        _timer.stop();
        _socket->disconnect(this);
        _socket->abort(); // one request per connection; a flood ends here too
        deleteLater();
        const auto done = std::move(_done);
        _done = nullptr;
        if (done)
            done(reply);
    }

    QByteArray _request;
    QString _host;
    quint16 _port;
    HttpTransferClient::Timeouts _timeouts;
    qsizetype _replyLimit;
    std::function<void(const Reply&)> _done;
    Phase _phase = Phase::Idle;
    QTcpSocket* _socket = nullptr;
    QTimer _timer;
    HttpResponseParser _parser;
};

} // namespace

void HttpTransferClient::_send(const QByteArray& verb, const QUrl& url, const QByteArray& body, Timeouts timeouts,
    qsizetype replyLimit, std::function<void(const Reply&)> done)
{
    // Only path and query go on the request line, e.g. "GET /api/v1/info HTTP/1.1"; the Host field
    // carries address and port.
    QByteArray request = verb + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\n";
    request += "Host: " + url.authority().toUtf8() + "\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\n";
    // A POST without a body still sends Content-Length: 0, so the peer does not wait for one.
    if (!body.isEmpty() || verb == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    // The job is a child of the client and deletes itself once settled; nothing here keeps it.
    auto* job = new RequestJob(
        std::move(request), url.host(), quint16(url.port()), timeouts, replyLimit, std::move(done), this);
    job->start();
}

QFuture<std::optional<NearbyDevice>> HttpTransferClient::ping(
    const QString& address, int port, std::chrono::milliseconds timeout)
{
    const QString where = address + QLatin1Char(':') + QString::number(port);
    // Refused before any socket is opened, with the failure logged and none returned.
    if (!isIPv4Address(address) || port < 1 || port > 65535) {
        logLine(
            QStringLiteral("[HttpClient] Ping to ") + where + QStringLiteral(" failed: not an IPv4 address and port"));
        return readyFuture<std::optional<NearbyDevice>>(std::nullopt);
    }
    Pending<std::optional<NearbyDevice>> pending;
    // Shared by the fallback timer and the reply, so whichever comes first resolves the future and
    // the other does nothing.
    auto settled = std::make_shared<bool>(false);
    auto finish = [pending, settled](std::optional<NearbyDevice> device) {
        if (*settled)
            return;
        *settled = true;
        pending.resolve(std::move(device));
    };
    // The whole call is abandoned shortly after its own time-outs.
    QTimer::singleShot(timeout + 300ms, this, [finish, settled, where] {
        if (*settled)
            return;
        logLine(QStringLiteral("[HttpClient] Ping to ") + where + QStringLiteral(" failed: timed out"));
        finish(std::nullopt);
    });
    // The connect is bounded by the probe setting; sending and receiving each by the ping's own
    // timeout.
    const Timeouts timeouts { _options.probe.connect, timeout, timeout };
    _send("GET", _url(address, port, QStringLiteral("/api/v1/info")), QByteArray(), timeouts, kReplyLimit,
        [finish, address, port, where](const Reply& reply) {
            if (!reply.ok) {
                logLine(QStringLiteral("[HttpClient] Ping to ") + where + QStringLiteral(" failed: ")
                    + logQuoted(replyError(reply)));
                finish(std::nullopt);
                return;
            }
            // A 2xx other than 200, or a body that is not an object, means none without a log
            // line.
            if (reply.status != 200 || !reply.json.isObject()) {
                finish(std::nullopt);
                return;
            }
            const QJsonObject json = reply.json.toObject();
            const auto id = json::readText(json, QStringLiteral("id"));
            const auto name = json::readText(json, QStringLiteral("name"));
            const auto peerPort = json::readInteger(json, QStringLiteral("port"));
            const auto deviceType = json::readText(json, QStringLiteral("deviceType"));
            const auto serviceId = json::readText(json, QStringLiteral("serviceId"));
            const auto protocol = json::readText(json, QStringLiteral("protocol"));
            // Any field whose read is not ok fails the ping; fields that read ok but hold no value
            // take the defaults below.
            if (!id.ok || !name.ok || !peerPort.ok || !deviceType.ok || !serviceId.ok) {
                logLine(
                    QStringLiteral("[HttpClient] Ping to ") + where + QStringLiteral(" failed: malformed info reply"));
                finish(std::nullopt);
                return;
            }
            // Something else that speaks HTTP on this port is not a peer.
            if (!protocol.ok || (protocol.value && *protocol.value != kProtocolTag)) {
                finish(std::nullopt);
                return;
            }
            finish(NearbyDevice(id.value.value_or(QStringLiteral("remote-") + address),
                name.value.value_or(QStringLiteral("Device (") + address + QLatin1Char(')')), address,
                peerPort.value ? json::clampToInt(*peerPort.value) : port,
                { .deviceType = deviceType.value.value_or(QStringLiteral("unknown")),
                    .serviceId = serviceId.value.value_or(kServiceId),
                    .connectionType = QStringLiteral("lan"),
                    .lastSeen = QDateTime::currentDateTime() }));
        });
    return pending.future();
}

// Only a TCP connect to fastProbePort under a short limit; a connect that succeeds is dropped at
// once and a full ping on the same port decides.
QFuture<std::optional<NearbyDevice>> HttpTransferClient::fastProbe(const QString& address)
{
    if (!isIPv4Address(address))
        return readyFuture<std::optional<NearbyDevice>>(std::nullopt);
    Pending<std::optional<NearbyDevice>> pending;
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Shared by the three handlers, so only the first of time-out, error or connect acts.
    auto done = std::make_shared<bool>(false);
    auto fail = [pending, socket, done] {
        if (*done)
            return;
        *done = true;
        socket->abort();
        socket->deleteLater();
        pending.resolve(std::nullopt);
    };
    // The client may be deleted while the connect is pending; then the probe resolves none instead
    // of calling into it.
    QPointer<HttpTransferClient> self(this);
    const quint16 port = _options.fastProbePort;
    // The socket is the context of every connection, so they go when it is deleted later.
    connect(timer, &QTimer::timeout, socket, fail);
    connect(socket, &QTcpSocket::errorOccurred, socket, fail);
    connect(socket, &QTcpSocket::connected, socket, [pending, socket, done, self, address, port] {
        if (*done)
            return;
        *done = true;
        socket->abort();
        socket->deleteLater();
        if (!self) {
            pending.resolve(std::nullopt);
            return;
        }
        self->ping(address, port).then(self, [pending](std::optional<NearbyDevice> device) {
            pending.resolve(std::move(device));
        });
    });
    timer->start(_options.fastProbeConnect);
    socket->connectToHost(address, port);
    return pending.future();
}

QFuture<std::optional<NearbyDevice>> HttpTransferClient::pingWithRetry(
    const QString& address, int port, int maxAttempts, std::chrono::milliseconds retryDelay)
{
    if (maxAttempts < 1)
        return readyFuture<std::optional<NearbyDevice>>(std::nullopt);
    Pending<std::optional<NearbyDevice>> pending;
    // The attempt function holds a shared pointer to itself so that a retry can call it again;
    // clearing it on the last attempt breaks that cycle.
    auto attempt = std::make_shared<std::function<void(int)>>();
    QPointer<HttpTransferClient> self(this);
    *attempt = [pending, attempt, self, address, port, maxAttempts, retryDelay](int n) {
        if (!self) {
            pending.resolve(std::nullopt);
            *attempt = nullptr;
            return;
        }
        // Each attempt is one ping with a 1.2 s limit. Example: maxAttempts 3 runs attempts 0, 1
        // and 2, and a failed third one resolves none.
        self->ping(address, port, 1200ms)
            .then(self, [pending, attempt, self, n, maxAttempts, retryDelay](std::optional<NearbyDevice> device) {
                if (device || n + 1 >= maxAttempts) {
                    pending.resolve(std::move(device));
                    *attempt = nullptr; // breaks the self-reference
                    return;
                }
                QTimer::singleShot(retryDelay, self, [attempt, n] {
                    if (*attempt)
                        (*attempt)(n + 1);
                });
            });
    };
    (*attempt)(0);
    return pending.future();
}

QFuture<HttpTransferClient::PrepareResult> HttpTransferClient::prepareTransfer(
    const QList<FileTransfer>& files, const NearbyDevice& self, const QString& sessionId, const NearbyDevice& target)
{
    if (!isIPv4Address(target.ip()) || target.port() < 1 || target.port() > 65535) {
        logLine(QStringLiteral("[HttpClient] prepareTransfer error: not an IPv4 address: ") + logQuoted(target.ip()));
        return readyFuture(PrepareResult {});
    }
    // Captures copies of the files and devices, so the body can be built on a worker thread while
    // the caller's lists change.
    const auto bodyOf = [files, self, sessionId] {
        QJsonArray entries;
        for (const FileTransfer& f : files) {
            // "id", "name", "size" is also the order QJsonObject writes them in.
            entries.append(QJsonObject { { QStringLiteral("id"), f.id() }, { QStringLiteral("name"), f.fileName() },
                { QStringLiteral("size"), f.fileSize() } });
        }
        return OrderedJsonObject()
            .insert(QStringLiteral("sessionId"), sessionId)
            .insert(QStringLiteral("sender"), self.toJson())
            .insert(QStringLiteral("files"), entries)
            .toBytes();
    };
    Pending<PrepareResult> pending;
    const QUrl url = _url(target.ip(), target.port(), QStringLiteral("/api/v1/prepare"));
    // Always run on the client's thread: directly for small lists, from the watcher's finished
    // signal for large ones.
    const auto send = [this, pending, url](const QByteArray& body) {
        _send("POST", url, body, _options.transfer, kPrepareReplyLimit, [pending](const Reply& reply) {
            if (!reply.ok) {
                logLine(QStringLiteral("[HttpClient] prepareTransfer error: ") + logQuoted(replyError(reply)));
                // A refusal may say why; the sender's screen shows it.
                const QJsonValue reason = reply.json.toObject().value(QStringLiteral("error"));
                pending.resolve(
                    PrepareResult { false, reason.isString() ? receiverReason(reason.toString()) : QString() });
                return;
            }
            // Success needs both status 200 and a JSON "status" of "accepted"; any other 2xx
            // answer means not accepted, without a reason.
            pending.resolve(PrepareResult { reply.status == 200
                && reply.json.toObject().value(QStringLiteral("status")).toString() == QLatin1String("accepted") });
        });
    };
    // Below 1000 files the body is built inline.
    if (files.size() < kPrepareOffLoopFrom) {
        send(bodyOf());
        return pending.future();
    }
    // Many thousand entries take a while to write: off the loop.
    auto built = std::make_shared<QPromise<QByteArray>>();
    built->start();
    // The worker only builds the bytes; the watcher below, a child of the client, takes them back
    // to the client's thread.
    QThreadPool::globalInstance()->start([built, bodyOf] {
        built->addResult(bodyOf());
        built->finish();
    });
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [watcher, send] {
        watcher->deleteLater();
        send(watcher->future().result());
    });
    watcher->setFuture(built->future());
    return pending.future();
}

QFuture<void> HttpTransferClient::cancelTransfer(
    const QString& sessionId, const NearbyDevice& target, const std::optional<QString>& fileId)
{
    // Drops the bool, so the future only tells when the cancel has finished.
    return QFuture<void>(tryCancelTransfer(sessionId, target, fileId));
}

QFuture<bool> HttpTransferClient::tryCancelTransfer(
    const QString& sessionId, const NearbyDevice& target, const std::optional<QString>& fileId)
{
    if (!isIPv4Address(target.ip()) || target.port() < 1 || target.port() > 65535)
        return readyFuture(false);
    QUrl url = _url(target.ip(), target.port(), QStringLiteral("/api/v1/cancel"));
    // Both values are percent-encoded; an absent or empty fileId leaves the cancel for the whole
    // session.
    QByteArray query = "sessionId=" + QUrl::toPercentEncoding(sessionId);
    if (fileId && !fileId->isEmpty())
        query += "&fileId=" + QUrl::toPercentEncoding(*fileId);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    Pending<bool> pending;
    // Uses the probe time-outs, not the transfer ones.
    _send("POST", url, QByteArray(), _options.probe, kReplyLimit, [pending, where = target.ip()](const Reply& reply) {
        logOverLimit(QStringLiteral("cancelTransfer to ") + where, reply);
        pending.resolve(reply.ok);
    });
    return pending.future();
}

QFuture<bool> HttpTransferClient::postAirGrab(const NearbyDevice& target, const AirGrabSession& session)
{
    if (!target.hasLanIp() || !isIPv4Address(target.ip()))
        return readyFuture(false);
    // ttlMs carries the session's remaining duration in milliseconds.
    const QByteArray body = OrderedJsonObject()
                                .insert(QStringLiteral("air"), session.toJson())
                                .insert(QStringLiteral("ttlMs"), qint64(session.remainingDuration().count()))
                                .toBytes();
    Pending<bool> pending;
    const QString address = target.ip();
    _send("POST", _url(address, target.port(), QStringLiteral("/api/v1/air/grab")), body, _options.probe, kReplyLimit,
        [pending, address](const Reply& reply) {
            if (!reply.ok)
                logLine(QStringLiteral("[HttpClient] postAirGrab to ") + address + QStringLiteral(" failed: ")
                    + logQuoted(replyError(reply)));
            // Success needs exactly status 200; any other 2xx answer counts as refused.
            pending.resolve(reply.ok && reply.status == 200);
        });
    return pending.future();
}

QFuture<bool> HttpTransferClient::postAirCancel(const NearbyDevice& target, const QString& token)
{
    if (!target.hasLanIp() || !isIPv4Address(target.ip()))
        return readyFuture(false);
    const QByteArray body = OrderedJsonObject().insert(QStringLiteral("token"), token).toBytes();
    Pending<bool> pending;
    _send("POST", _url(target.ip(), target.port(), QStringLiteral("/api/v1/air/cancel")), body, _options.probe,
        kReplyLimit, [pending, where = target.ip()](const Reply& reply) {
            logOverLimit(QStringLiteral("postAirCancel to ") + where, reply);
            pending.resolve(reply.ok && reply.status == 200);
        });
    return pending.future();
}

// A claim goes to the address of the session's sender, not to a target given by the caller.
QFuture<bool> HttpTransferClient::postAirClaim(const AirGrabSession& session, const NearbyDevice& claimer)
{
    const NearbyDevice& sender = session.sender();
    if (!sender.hasLanIp() || !isIPv4Address(sender.ip()))
        return readyFuture(false);
    const QByteArray body = OrderedJsonObject()
                                .insert(QStringLiteral("token"), session.token())
                                .insert(QStringLiteral("claimer"), claimer.toJson())
                                .toBytes();
    Pending<bool> pending;
    const QString address = sender.ip();
    _send("POST", _url(address, sender.port(), QStringLiteral("/api/v1/air/claim")), body, _options.probe, kReplyLimit,
        [pending, address](const Reply& reply) {
            if (!reply.ok)
                logLine(QStringLiteral("[HttpClient] postAirClaim to ") + address + QStringLiteral(" failed: ")
                    + logQuoted(replyError(reply)));
            pending.resolve(reply.ok && reply.status == 200);
        });
    return pending.future();
}

// ---------------------------------------------------------------------------
// The upload writes its request itself: a streamed QNetworkAccessManager body
// reaches only a fraction of what the link and the disk can take.

namespace {

// The piece read through Qt when the kernel copy is not used.
constexpr qint64 kFileChunk = 1 << 20;

// Caps both Qt's write buffer and what one turn of the event loop hands over.
constexpr qint64 kWriteHighWater = 4 << 20;

// A cancel that comes once the whole body is out waits this long for the
// receiver's answer, which says whether it stored the file.
constexpr std::chrono::milliseconds kAnswerAfterCancel { 3000 };
// An upload given up for a problem with its file keeps its connection this
// long, unfinished, for the sender's cancel to reach the receiver and end
// the upload there as cancelled rather than broken off.
constexpr std::chrono::milliseconds kLinger { 10000 };

using FileProblem = HttpTransferClient::FileProblem;

// none gives an empty text.
QString fileProblemText(FileProblem problem, const QString& detail)
{
    switch (problem) {
    case FileProblem::gone:
        return QStringLiteral("The file is gone");
    case FileProblem::unreadable:
        return QStringLiteral("The file cannot be read: ") + detail;
    case FileProblem::changed:
        return QStringLiteral("The file is no longer the one announced");
    case FileProblem::none:
        break;
    }
    return {};
}

#ifdef Q_OS_LINUX
// What waits unsent, here and in the kernel, is held to about a second at
// the speed the peer takes the bytes, so that on a slow link a pause stops
// them within about a second; but never below what keeps a fast link fed
// across a busy turn of the event loop, before its speed is known.
constexpr qint64 kUnsentFloor = 512 << 10;
constexpr qint64 kUnsentCeiling = 1 << 30; // past any socket's buffer
constexpr qint64 kRateWindowMs = 100;
#endif

// One upload on its own connection. start() checks the address, opens and stamps the file and
// builds the head; the phases then run Connecting, Sending, Receiving and Done under one timer.
// The promise is settled once, by _settle, or by the destructor with a failed result if no settle
// came.
class UploadJob : public QObject {
public:
    struct Args {
        QPointer<HttpCancelToken> token;
        QString filePath;
        QString fileId;
        QString fileName;
        qint64 size = 0;
        // The stamp of the file as announced, compared with the file as opened.
        std::optional<FileStamp> announced;
        std::function<bool()> isCancelled;
        std::function<bool()> isPaused;
        std::function<void(qint64, qint64, double)> onProgress;
        QString sessionId;
        QString address;
        int port = 0;
        std::function<QFuture<void>()> waitForStateChange;
        HttpTransferClient::Timeouts timeouts;
        bool kernelCopy = true;
    };

    UploadJob(Args args, QObject* parent)
        : QObject(parent)
        , _args(std::move(args))
    {
        _promise.start();
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { _onTimeout(); });
    }

    ~UploadJob() override
    {
        // A job deleted without settling still finishes its future, with a default, failed result,
        // so no waiter hangs.
        if (!_settled) {
            _promise.addResult(HttpTransferClient::UploadResult {});
            _promise.finish();
        }
    }

    QFuture<HttpTransferClient::UploadResult> future() { return _promise.future(); }

    void start()
    {
        if (!HttpTransferClient::isIPv4Address(_args.address) || _args.port < 1 || _args.port > 65535) {
            _fail(QStringLiteral("not an IPv4 address: ") + _args.address);
            return;
        }
        _file.setFileName(_args.filePath);
        // A path that is still a regular file but will not open is unreadable; anything else is
        // gone.
        if (!_file.open(QIODevice::ReadOnly)) {
            _failFile(
                QFileInfo(_args.filePath).isFile() ? FileProblem::unreadable : FileProblem::gone, _file.errorString());
            return;
        }
        // The receiver takes exactly what was announced, of the file announced.
        _total = _args.size;
        _opened = FileStamp::ofOpen(_file);
        // Example: a file announced at 1000 bytes that now holds 1200, or one whose stamp differs
        // from the announced one, fails as changed before any connection.
        if (!_opened || _opened->size != _total || (_args.announced && *_args.announced != *_opened)) {
            _failFile(FileProblem::changed);
            return;
        }
        // A token already cancelled ends the job without a connection; later cancels arrive
        // through its signal.
        if (_args.token) {
            if (_args.token->isCancelled()) {
                _cancelled();
                return;
            }
            connect(_args.token, &HttpCancelToken::cancelled, this, [this] { _cancelled(); });
        }
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(_args.address);
        url.setPort(_args.port);
        url.setPath(QStringLiteral("/api/v1/upload"));
        url.setQuery(QStringLiteral("sessionId=") + QString::fromLatin1(QUrl::toPercentEncoding(_args.sessionId))
                + QStringLiteral("&fileId=") + QString::fromLatin1(QUrl::toPercentEncoding(_args.fileId)),
            QUrl::StrictMode);
        _head = "POST " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\n";
        _head += "Host: " + url.authority().toUtf8() + "\r\n";
        _head += "Content-Type: application/octet-stream\r\n";
        // Exactly the announced size, which the receiver takes in full.
        _head += "Content-Length: " + QByteArray::number(_total) + "\r\n";
        _head += "X-File-Name: " + HttpTransferClient::encodeFileName(_args.fileName) + "\r\n";
        _head += "Connection: close\r\n\r\n";

        _socket = new QTcpSocket(this);
        _socket->setProxy(QNetworkProxy::NoProxy);
        connect(_socket, &QTcpSocket::connected, this, [this] { _onConnected(); });
        connect(_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { _onBytesWritten(n); });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _onReadyRead(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { _onClosed(); });
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { _onClosed(); });
        _phase = Phase::Connecting;
        _timer.start(_args.timeouts.connect);
        _socket->connectToHost(_args.address, quint16(_args.port));
    }

private:
    void _onConnected()
    {
        if (_phase != Phase::Connecting)
            return;
        _phase = Phase::Sending;
        // Turns Nagle's delay off, so the small head and the last piece of the file go out at
        // once.
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        watchLiveness(_socket);
        _watch.start();
        // Starts pacing at the floor of 512 KiB until a rate has been measured.
        _setPace(0);
        _timer.start(_args.timeouts.send);
        _socket->write(_head);
        // The head counts in _handed, so the body's progress is _written less the head's size.
        _handed = _head.size();
        _pump();
    }

    void _pump()
    {
        if (_pumping)
            return; // flush() may report written bytes from inside the loop below
        _pumping = true;
        _pumpLoop();
        _pumping = false;
    }

    void _pumpLoop()
    {
        // A fast link takes every flushed chunk at once; hand over at most one
        // high-water mark per turn so that pause, cancel and the rest of the
        // event loop are not starved for a whole file.
        qint64 budget = kWriteHighWater;
        while (_phase == Phase::Sending && _read < _total) {
            // Example: Qt's buffer empty and paced with 200 KiB unsent in the kernel against a
            // limit of 512 KiB gives min(4 MiB, 312 KiB) = 312 KiB of room.
            const qint64 room = std::min(kWriteHighWater - _socket->bytesToWrite(), _unsentLimit - _unsent());
            if (room <= 0) {
                _waitForDrain();
                return;
            }
            // 4 MiB handed over in this turn: the pump goes on in the next one, through a zero
            // timer.
            if (budget <= 0) {
                QTimer::singleShot(0, this, [this] { _pump(); });
                return;
            }
            if (_args.isCancelled && _args.isCancelled()) {
                _cancelled();
                return;
            }
            if (_args.isPaused && _args.isPaused()) {
                _waitWhilePaused();
                return;
            }
            // Back from a pause, which may have been long: a file that
            // changed meanwhile goes no further.
            if (_verify) {
                _verify = false;
                if (!_unchanged())
                    return;
            }
#ifdef Q_OS_LINUX
            // The kernel copy writes to the descriptor past Qt, so it is used only while Qt's
            // buffer is empty, or its bytes would go out of order.
            if (_args.kernelCopy && _socket->bytesToWrite() == 0) {
                const qint64 n = _sendFileDirect(std::min({ budget, room, _total - _read }));
                if (n < 0)
                    return; // failed, or waiting for room in the socket
                budget -= n;
                _checkSent();
                if (_phase != Phase::Sending)
                    return;
                continue;
            }
#endif
            // Allocated once, at the first read through Qt.
            if (_buffer.isEmpty())
                _buffer.resize(kFileChunk);
            // Seeks to _read on each piece, since sendfile takes its own offset and does not move
            // the file's position; this keeps both paths reading from the same place.
            if (!_file.seek(_read)) {
                _failFile(FileProblem::unreadable, _file.errorString());
                return;
            }
            const qint64 n = _file.read(_buffer.data(), std::min({ kFileChunk, room, _total - _read }));
            if (n < 0) {
                _failFile(FileProblem::unreadable, _file.errorString());
                return;
            }
            if (n == 0) {
                _failFile(FileProblem::changed); // ended before its announced size
                return;
            }
            // Checked just before the last piece goes, so a changed file ends the upload with its
            // final bytes unsent.
            if (_read + n == _total && !_unchanged())
                return;
            _read += n;
            _socket->write(_buffer.constData(), n);
            _handed += n;
            budget -= n;
            // Straight on to the kernel instead of waiting for the next turn of the event loop.
            _socket->flush();
            _checkSent();
            if (_phase != Phase::Sending)
                return;
        }
    }

    // Asked before the last bytes go, so the peer never stores a file that
    // changed: written to (the same size or not), or gone from its place.
    bool _unchanged()
    {
        // A path with no stamp now counts as gone; a different stamp as changed.
        const auto now = FileStamp::ofPath(_args.filePath);
        if (now && _opened && *now == *_opened)
            return true;
        _failFile(now ? FileProblem::changed : FileProblem::gone);
        return false;
    }

    // Bytes handed over that have not gone out on the link yet: in Qt's
    // buffer, and while paced also in the kernel's.
    qint64 _unsent() const
    {
        qint64 n = _socket->bytesToWrite();
#ifdef Q_OS_LINUX
        int queued = 0;
        // The kernel's bytes not yet sent count only while paced; unpaced the limit applies to
        // Qt's buffer alone.
        if (_paced && ::ioctl(int(_socket->socketDescriptor()), SIOCOUTQNSD, &queued) == 0)
            n += queued;
#endif
        return n;
    }

    // Full up to the limit: Qt's buffer, when it holds any, reports its
    // writes; else the kernel's low-water mark wakes the socket's watcher
    // once half of what it holds unsent has gone.
    void _waitForDrain()
    {
#ifdef Q_OS_LINUX
        // When Qt's buffer holds bytes, its bytesWritten signal wakes the pump instead.
        if (_paced && _socket->bytesToWrite() == 0)
            _waitForRoom(int(_socket->socketDescriptor()));
#endif
    }

    // The speed the peer acknowledges the bytes at, measured over windows of
    // a tenth of a second (short: a fast link runs at the floor until then),
    // sets the limit for the next.
    void _measure()
    {
#ifdef Q_OS_LINUX
        const qint64 now = _watch.elapsed();
        // Example: 5,000,000 bytes delivered in a 100 ms window give 50,000,000 per second, which
        // becomes the unsent limit, a second's worth, within the floor and ceiling.
        if (_paceOff || now - _rateAt < kRateWindowMs)
            return;
        int queued = 0; // handed to the kernel, not yet acknowledged
        if (::ioctl(int(_socket->socketDescriptor()), SIOCOUTQ, &queued) != 0)
            return;
        // SIOCOUTQ counts bytes not yet acknowledged, so written less queued is what the peer has
        // taken.
        const qint64 delivered = _written - queued;
        const qint64 perSecond = (delivered - _rateFrom) * 1000 / (now - _rateAt);
        _rateAt = now;
        _rateFrom = delivered;
        _setPace(perSecond);
#endif
    }

    void _setPace(qint64 perSecond)
    {
#ifdef Q_OS_LINUX
        const qint64 limit = std::clamp(perSecond, kUnsentFloor, kUnsentCeiling);
        // Setting the option again with the same limit is skipped.
        if (_paceOff || (_paced && limit == _unsentLimit))
            return;
        // The ceiling of 1 GiB keeps the limit within an int.
        const int lowWater = int(limit);
        if (::setsockopt(int(_socket->socketDescriptor()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater)
            != 0) {
            // Without the kernel's wake-up a limit would make the socket's watcher spin.
            _paceOff = true;
            _paced = false;
            // Unpaced, the room depends on Qt's buffer against the high-water mark.
            _unsentLimit = kWriteHighWater;
            return;
        }
        _paced = true;
        _unsentLimit = limit;
#else
        Q_UNUSED(perSecond);
#endif
    }

#ifdef Q_OS_LINUX
    // The kernel moves the file's pages to the socket itself: no copy through
    // this process, which is what keeps a fast link fed. Returns the bytes
    // sent, or -1 when it failed or now waits for the socket to take more.
    qint64 _sendFileDirect(qint64 want)
    {
        const int socketFd = int(_socket->socketDescriptor());
        const int fileFd = _file.handle();
        // A closed socket or file gives a descriptor below zero.
        if (socketFd < 0 || fileFd < 0) {
            _fail(QStringLiteral("The connection or the file was closed"));
            return -1;
        }
        if (_read + want == _total && !_unchanged())
            return -1;
        // A copy of the offset: sendfile advances it, and _read is advanced by n below instead.
        off_t offset = off_t(_read);
        ssize_t n;
        int error;
        {
            SigPipeBlock noSignal;
            n = ::sendfile(socketFd, fileFd, &offset, size_t(want));
            // errno is saved inside the scope and set again after it, since leaving the scope may
            // change it.
            error = errno;
        }
        errno = error;
        if (n < 0) {
            // The non-blocking socket is full, or the call was interrupted: wait for the socket to
            // have room and pump again.
            if (errno == EAGAIN || errno == EINTR) {
                _waitForRoom(socketFd);
                return -1;
            }
            // Reading the file failed, not the link.
            if (errno == EIO)
                _failFile(FileProblem::unreadable, QString::fromLocal8Bit(strerror(errno)));
            else
                _fail(QString::fromLocal8Bit(strerror(errno)));
            return -1;
        }
        // No bytes where some were expected: the file is shorter than announced.
        if (n == 0) {
            _failFile(FileProblem::changed); // ended before its announced size
            return -1;
        }
        _read += n;
        _handed += n;
        return n;
    }

    // Qt's own write notifier is off while its buffer is empty, so this one
    // is the only watcher of the socket's room then.
    void _waitForRoom(int socketFd)
    {
        // Created once and reused; each wake-up disables it so that it does not keep firing while
        // the pump decides what to do next.
        if (!_room) {
            _room = new QSocketNotifier(qintptr(socketFd), QSocketNotifier::Write, this);
            connect(_room, &QSocketNotifier::activated, this, [this] {
                _room->setEnabled(false);
                _pump();
            });
        }
        _room->setEnabled(true);
    }
#endif

    void _waitWhilePaused()
    {
        // Only one wait at a time; further pump calls during the pause return here.
        if (_waitingForState)
            return;
        _waitingForState = true;
        auto resume = [this] {
            _waitingForState = false;
            // The file is checked again before the first byte after the pause.
            _verify = true;
            _pump();
        };
        if (_args.waitForStateChange) {
            auto* watcher = new QFutureWatcher<void>(this);
            connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, resume] {
                watcher->deleteLater();
                resume();
            });
            watcher->setFuture(_args.waitForStateChange());
        } else {
            // Without a state-change signal the pause is polled every 50 ms.
            QTimer::singleShot(50, this, resume);
        }
    }

    void _onBytesWritten(qint64)
    {
        if (_phase != Phase::Sending)
            return;
        _checkSent();
        _pump();
    }

    // What has left for the kernel: handed over minus still buffered. Counted
    // here rather than from bytesWritten, which Qt does not emit for a flush
    // made inside its own bytesWritten handler.
    void _checkSent()
    {
        if (_phase != Phase::Sending)
            return;
        // Example: 10 MiB handed over with 1 MiB still in Qt's buffer means 9 MiB written; each
        // gain restarts the send timer.
        const qint64 left = _handed - _socket->bytesToWrite();
        if (left > _written) {
            _written = left;
            _timer.start(_args.timeouts.send); // a stall limit, not a limit on the whole transfer
        }
        _measure();
        // Example: with a head of 300 bytes and 200 written, sent is 0, never negative nor above
        // the file size.
        const qint64 sent = std::clamp<qint64>(_written - _head.size(), 0, _total);
        _report(sent);
        // Only once every byte is out does the job wait for the answer, under the receive limit.
        if (sent == _total && _socket->bytesToWrite() == 0) {
            _phase = Phase::Receiving;
            _timer.start(_args.timeouts.receive);
        }
    }

    void _report(qint64 sent)
    {
        const qint64 now = _watch.elapsed();
        // Progress is reported at most ten times a second, and the final total exactly once.
        if (sent == _total) {
            if (_finalReported)
                return;
            _finalReported = true;
        } else if (now - _lastReport < 100) {
            return;
        }
        _lastReport = now;
        const bool paused = _args.isPaused && _args.isPaused();
        // The mean speed since the connect; 0 while paused.
        const double speed = paused || now <= 0 ? 0.0 : double(sent) / (double(now) / 1000.0);
        if (_args.onProgress)
            _args.onProgress(sent, _total, speed);
    }

    void _onReadyRead()
    {
        const QByteArray data = _socket->readAll();
        if (_phase == Phase::Done)
            return;
        _parser.feed(data);
        if (_parser.state() == HttpResponseParser::State::Error) {
            _fail(_parser.isOverLimit() ? overLimitText(_parser, kReplyLimit)
                                        : QStringLiteral("Malformed reply: ") + _parser.errorText());
            return;
        }
        if (!_parser.isDone())
            return;
        const int status = _parser.status();
        // A 200 counts only once the whole file has been read; an early 200 fails with its status.
        if (status == 200 && _read == _total) {
            _succeed();
            return;
        }
        QString error = QStringLiteral("HTTP %1").arg(status);
        _status = status;
        const QJsonDocument doc = QJsonDocument::fromJson(_parser.body());
        const QString serverError = doc.object().value(QStringLiteral("error")).toString();
        if (!serverError.isEmpty())
            error += QStringLiteral(": ") + serverError;
        // The reason kept for the result is made fit for a transfer row.
        _receiverError = receiverReason(serverError);
        // The receiver may say its session stopped, which the result passes on.
        _receiverStopped = doc.object().value(QStringLiteral("session")).toString() == QLatin1String("stopped");
        _fail(error);
    }

    void _onClosed()
    {
        if (_phase == Phase::Done || !_socket)
            return;
        // A reply may sit in the buffer of a connection the peer closed.
        if (_socket->bytesAvailable() > 0)
            _onReadyRead();
        if (_phase == Phase::Done)
            return;
        _fail(_socket->error() == QAbstractSocket::RemoteHostClosedError || _socket->errorString().isEmpty()
                ? QStringLiteral("Connection closed before the reply")
                : _socket->errorString());
    }

    void _onTimeout()
    {
        if (_lingering) {
            _endLinger();
            return;
        }
        if (const QString text = timedOutText(_phase); !text.isEmpty())
            _fail(text);
    }

    void _cancelled()
    {
        if (_settled)
            return;
        // Every byte is out: the receiver may have stored the file, and its
        // answer, coming or already here, says whether it did.
        if (_phase == Phase::Receiving) {
            // Only the first cancel starts the 3 s wait; when it runs out, the receive time-out
            // fails the job, which, being cancelled, settles without an error text.
            if (!_cancelRequested)
                _timer.start(kAnswerAfterCancel);
            _cancelRequested = true;
            return;
        }
        // Cancelled: aborted at once, and not logged.
        _settle(false, QString());
    }

    bool _isCancelled() const
    {
        return _cancelRequested || (_args.isCancelled && _args.isCancelled());
    }

    void _fail(const QString& error)
    {
        // A failure after a cancel settles without an error text, so it is not logged.
        if (_isCancelled()) {
            _settle(false, QString());
            return;
        }
        _settle(false, error);
    }

    // The file, not the link: its upload ends unfinished, and its connection
    // waits a moment for the receiver to end its side once the sender's
    // cancel of the file reaches it, rather than report a broken upload.
    void _failFile(FileProblem problem, const QString& detail = {})
    {
        if (_isCancelled()) {
            _settle(false, QString());
            return;
        }
        _fileProblem = problem;
        _fileProblemDetail = detail;
        // Whether any byte had been read when the file failed.
        _fileProblemWhileSending = _read > 0;
        _settle(false, fileProblemText(problem, detail), true);
    }

    void _endLinger()
    {
        if (!_lingering)
            return;
        _lingering = false;
        _timer.stop();
        if (_socket) {
            // Handlers are disconnected first, so the abort's own signals reach nothing.
            _socket->disconnect(this);
            _socket->abort();
        }
        deleteLater();
    }

    void _succeed()
    {
        _settle(true, QString());
    }

    void _settle(bool ok, const QString& error, bool keepConnection = false)
    {
        // Settles once; later calls, also from lingering handlers, do nothing.
        if (_settled)
            return;
        _settled = true;
        _phase = Phase::Done;
        _timer.stop();
#ifdef Q_OS_LINUX
        delete _room; // before the socket it watches goes
        _room = nullptr;
#endif
        _file.close();
        if (!ok && !error.isEmpty())
            logLine(QStringLiteral("[HttpClient] uploadFile error for ") + logQuoted(_args.fileName)
                + QStringLiteral(": ") + logQuoted(error));
        // On failure the result carries the receiver's reason and status, which stays 0 when no
        // reply was parsed.
        HttpTransferClient::UploadResult result { ok, ok ? QString() : _receiverError, ok ? 200 : _status };
        result.receiverStopped = !ok && _receiverStopped;
        // The file problem is passed on only with an error text, so a cancelled upload carries
        // none.
        if (!ok && !error.isEmpty()) {
            result.fileProblem = _fileProblem;
            result.fileProblemWhileSending = _fileProblemWhileSending;
            result.fileProblemDetail = _fileProblemDetail;
        }
        if (_socket) {
            _socket->disconnect(this);
            // Lingers only while still connected; any byte from the peer, its close, an error or
            // kLinger ends it.
            if (keepConnection && _socket->state() == QAbstractSocket::ConnectedState) {
                _lingering = true;
                connect(_socket, &QTcpSocket::readyRead, this, [this] { _endLinger(); });
                connect(_socket, &QTcpSocket::disconnected, this, [this] { _endLinger(); });
                connect(_socket, &QTcpSocket::errorOccurred, this, [this] { _endLinger(); });
                _timer.start(kLinger);
            } else {
                _socket->abort();
            }
        }
        _promise.addResult(result);
        _promise.finish();
        // A lingering job is deleted by _endLinger instead.
        if (!_lingering)
            deleteLater();
    }

    Args _args;
    QPromise<HttpTransferClient::UploadResult> _promise;
    QString _receiverError;
    int _status = 0;
    FileProblem _fileProblem = FileProblem::none;
    QString _fileProblemDetail;
    bool _fileProblemWhileSending = false;
    // The file as opened, which must stay so until its last byte has gone.
    std::optional<FileStamp> _opened;
    bool _verify = false;
    bool _cancelRequested = false;
    bool _lingering = false;
    bool _receiverStopped = false;
    bool _settled = false;
    Phase _phase = Phase::Idle;
    QFile _file;
    QTcpSocket* _socket = nullptr;
    QTimer _timer;
    QElapsedTimer _watch;
    QByteArray _head;
    QByteArray _buffer;
    qint64 _total = 0;
    qint64 _read = 0;
    qint64 _written = 0;
    qint64 _handed = 0;
    qint64 _lastReport = 0;
    bool _finalReported = false;
    bool _waitingForState = false;
    bool _pumping = false;
    // Room for unsent bytes; the pace changes it on Linux.
    qint64 _unsentLimit = kWriteHighWater;
#ifdef Q_OS_LINUX
    QSocketNotifier* _room = nullptr;
    bool _paced = false;
    bool _paceOff = false;
    // Start of the current rate window: its time on _watch and the bytes delivered by then.
    qint64 _rateAt = 0;
    qint64 _rateFrom = 0;
#endif
    HttpResponseParser _parser { kReplyLimit, kReplyHeaderLimit };
};

} // namespace

QFuture<HttpTransferClient::UploadResult> HttpTransferClient::uploadFile(HttpCancelToken* cancelToken,
    const QString& filePath, const FileTransfer& transfer, std::function<bool()> isCancelled,
    std::function<bool()> isPaused, std::function<void(qint64, qint64, double)> onProgress, const QString& sessionId,
    const NearbyDevice& target, std::function<QFuture<void>()> waitForStateChange, std::optional<FileStamp> announced)
{
    UploadJob::Args args;
    args.token = cancelToken;
    args.filePath = filePath;
    args.fileId = transfer.id();
    args.fileName = transfer.fileName();
    args.size = transfer.fileSize();
    args.announced = announced;
    args.isCancelled = std::move(isCancelled);
    args.isPaused = std::move(isPaused);
    args.onProgress = std::move(onProgress);
    args.sessionId = sessionId;
    args.address = target.ip();
    args.port = target.port();
    args.waitForStateChange = std::move(waitForStateChange);
    args.timeouts = _options.transfer;
    args.kernelCopy = _options.kernelCopy;
    auto* job = new UploadJob(std::move(args), this);
    // start() may settle at once, e.g. for a missing file; the future taken here already holds
    // that result.
    QFuture<UploadResult> future = job->future();
    job->start();
    return future;
}

} // namespace flurbeam
