/*
 * Reads HTTP/1.1 requests from one socket through an HttpRequestParser and reports each request's
 * header, body and end to a Handler, which answers through reply(). The handler picks a body mode
 * at the header: Discard drops the bytes, Collect gathers them in memory under a size cap and a
 * budget shared between connections, and Stream passes each piece on as it comes. Three
 * single-shot timers guard the socket: the idle timer between requests, the header timer while a
 * head arrives, and the stall timer while a body is awaited or arrives. After each reply the
 * parser is reset for the next pipelined request, unless the connection must close or the peer has
 * left too much of our output unread. Closing runs _onDisconnected once, which tells the handler
 * and deletes the object later; releaseSocket instead hands the socket to its caller.
 */
#include "services/http/http_connection.h"

#include "models/ordered_json_object.h"
#include "services/http/tcp_liveness.h"
#include "services/support/log_line.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace flurbeam {

namespace {

// Content type of the plain-text error replies.
const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=utf-8");
// The most body bytes taken from the socket in one read, and the size of the reused _readBuffer.
constexpr qsizetype kReadChunk = 1 << 20;
// What a connection takes in ahead of its handling: small, as a peer can
// fill it on every connection; large only while an upload streams to a file.
constexpr qint64 kSocketReadBuffer = 64 * 1024;
// Set when the handler picks Stream mode and put back to kSocketReadBuffer when the next request
// begins.
constexpr qint64 kStreamReadBuffer = 4 << 20;
// Our replies a peer may leave unread before its next request waits.
constexpr qint64 kMaxUnreadOutput = 64 * 1024;
// A header is first peeked at kFirstPeek bytes, then at up to kPeekLimit if unfinished; with 10
// KiB waiting and a 6 KiB head, the first 4 KiB peek leaves the parser in Header and the second
// peeks all 10 KiB.
constexpr qsizetype kPeekLimit = 64 * 1024;
constexpr qsizetype kFirstPeek = 4 * 1024;

// Status text for the status line; any code not listed here is sent as "Unknown".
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
    case 413:
        return "Content Too Large";
    case 499:
        return "Client Closed Request";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

} // namespace

// Takes the socket as a child, so it is deleted with this connection; the idle and header timers
// run from the start.
HttpConnection::HttpConnection(Handler* handler, QTcpSocket* socket, const Limits& limits, QObject* parent)
    : QObject(parent)
    , _handler(handler)
    , _socket(socket)
    , _limits(limits)
{
    _socket->setParent(this);
    _socket->setReadBufferSize(kSocketReadBuffer);
    // An upload or a portal whose sender vanished must not wait for its hour.
    watchLiveness(_socket);
    // Every body byte the parser finds goes through _onBody, which counts it and restarts the
    // stall timer.
    _parser.onBody = [this](const char* data, qsizetype size) { _onBody(data, size); };
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(_limits.idleTimeout);
    _stallTimer.setSingleShot(true);
    _stallTimer.setInterval(_limits.stallTimeout);
    _headerTimer.setSingleShot(true);
    _headerTimer.setInterval(_limits.headerTimeout);
    // Idle and header timeouts end the connection with no reply.
    connect(&_idleTimer, &QTimer::timeout, this, [this] { abort(); });
    connect(&_headerTimer, &QTimer::timeout, this, [this] { abort(); });
    connect(&_stallTimer, &QTimer::timeout, this, [this] { _onStall(); });
    connect(_socket, &QTcpSocket::readyRead, this, [this] { _process(); });
    // Output held back at the Done step is picked up again once the peer has read enough of it.
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_outputHeld && _socket->bytesToWrite() <= kMaxUnreadOutput)
            _process();
    });
    connect(_socket, &QTcpSocket::disconnected, this, [this] { _onDisconnected(); });
    _idleTimer.start();
    _headerTimer.start();
    // Queued so bytes that came before readyRead was connected are still read, after the
    // constructor has returned.
    QMetaObject::invokeMethod(
        this, [this] { _process(); }, Qt::QueuedConnection);
}

// Gives back any collect budget this connection still holds.
HttpConnection::~HttpConnection()
{
    _dropBody();
}

QHostAddress HttpConnection::peerAddress() const
{
    return _socket ? _socket->peerAddress() : QHostAddress();
}

// Restarts input handling from the event loop; the QPointer skips the call when the connection was
// deleted before the event ran.
void HttpConnection::resume()
{
    QPointer<HttpConnection> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->_process();
        },
        Qt::QueuedConnection);
}

void HttpConnection::disconnectFromHost()
{
    if (!_closed && _socket)
        _socket->disconnectFromHost();
}

// Stops taking body bytes: later input is discarded, and the timer aborts once the limit passes.
void HttpConnection::closeAfterDraining(std::chrono::milliseconds limit)
{
    if (_closed || !_socket)
        return;
    _mode = BodyMode::Discard;
    _closeAfterReply = true;
    _stallTimer.stop();
    QTimer::singleShot(limit, this, [this] { abort(); });
    _socket->flush();
    // When all our output is sent, only the sending side is shut, so the peer sees our reply end
    // while its remaining bytes are still read and dropped; otherwise disconnectFromHost closes
    // after pending output is written.
    if (_socket->state() == QAbstractSocket::ConnectedState && _socket->bytesToWrite() == 0
        && _socket->socketDescriptor() >= 0) {
#ifdef Q_OS_WIN
        ::shutdown(SOCKET(_socket->socketDescriptor()), SD_SEND);
#else
        ::shutdown(int(_socket->socketDescriptor()), SHUT_WR);
#endif
        return;
    }
    _socket->disconnectFromHost();
}

// socket abort may emit disconnected at once, which already runs _onDisconnected; otherwise it is
// called here, so the handler hears of the close either way.
void HttpConnection::abort()
{
    if (_closed)
        return;
    _socket->abort();
    if (!_closed)
        _onDisconnected();
}

// Hands the socket out unparented and with no signals to this object; the connection counts as
// closed, but onConnectionClosed is not called.
QTcpSocket* HttpConnection::releaseSocket()
{
    QTcpSocket* socket = _socket;
    socket->disconnect(this);
    socket->setParent(nullptr);
    _closed = true;
    _dropBody();
    _idleTimer.stop();
    _stallTimer.stop();
    _headerTimer.stop();
    deleteLater();
    return socket;
}

// Runs once per connection; deleteLater rather than delete because it is reached from socket
// signals and from handler calls.
void HttpConnection::_onDisconnected()
{
    if (_closed)
        return;
    _closed = true;
    _dropBody();
    _idleTimer.stop();
    _stallTimer.stop();
    _headerTimer.stop();
    _handler->onConnectionClosed(this);
    deleteLater();
}

// The handler may answer or close; if the socket is still connected afterwards, it is aborted.
void HttpConnection::_onStall()
{
    QPointer<HttpConnection> self(this);
    _closeAfterReply = true; // the connection ends after the handler, whatever it answers
    _handler->onRequestStalled(this);
    if (self && !_closed && _socket->state() == QAbstractSocket::ConnectedState)
        abort();
}

// Runs the input loop, then makes the socket read again if its buffer has room.
void HttpConnection::_process()
{
    QPointer<HttpConnection> alive(this);
    _processInput();
    if (!alive || _closed)
        return;
    // A full read buffer stops the socket reading, and only a read that
    // empties the buffer starts it again; peek() and skip() never do.
    if (const qint64 size = _socket->readBufferSize(); _socket->bytesAvailable() < size) {
        _socket->setReadBufferSize(size + 1);
        _socket->setReadBufferSize(size);
    }
}

// Dispatches on the parser state; each branch either continues with the new state or returns to
// wait for more bytes, a reply or drained output.
void HttpConnection::_processInput()
{
    QPointer<HttpConnection> alive(this);
    while (alive && !_closed && !_waiting) {
        const HttpRequestParser::State state = _parser.state();
        if (state == HttpRequestParser::State::Header) {
            // Most headers fit in the first peek: a pipeline of small
            // requests must not copy the whole buffer for each of them.
            const qint64 available = _socket->bytesAvailable();
            qint64 peeked = std::min<qint64>(available, kFirstPeek);
            // _pending holds bytes already read from the socket that the parser has not taken yet;
            // peeked bytes stay in the socket until skipped.
            QByteArray data = _pending + _socket->peek(peeked);
            if (data.isEmpty())
                return;
            if (!_headerTimer.isActive())
                _headerTimer.start(); // the first byte of a new request
            qsizetype taken = _parser.feed(data.constData(), data.size());
            if (_parser.state() == HttpRequestParser::State::Header
                && peeked < std::min<qint64>(available, kPeekLimit)) {
                peeked = std::min<qint64>(available, kPeekLimit);
                data = _pending + _socket->peek(peeked);
                // The second feed offers the same start again, now longer.
                taken = _parser.feed(data.constData(), data.size());
            }
            if (_parser.state() == HttpRequestParser::State::Error) {
                reply(400, kTextType, "Bad Request", true);
                _socket->disconnectFromHost();
                return;
            }
            if (_parser.state() == HttpRequestParser::State::Header)
                return; // the rest of the header is still on its way
            // Splits what the parser took between _pending and the socket: with 100 bytes pending
            // and 300 taken, 100 leave _pending and 200 are skipped in the socket below.
            const qsizetype fromPending = std::min(taken, _pending.size());
            const bool headerOnlyInSocket = fromPending == 0;
            _pending.remove(0, fromPending);
            _idleTimer.stop();
            _headerTimer.stop();
            _path = _parser.head().path();
            _mode = BodyMode::Discard;
            // The collect stall time covers the handler's decision; a streamed body switches to
            // stallTimeout below.
            _stallTimer.start(_limits.collectStallTimeout);
            // Must still be set while the handler runs, so that a reply given before the body
            // closes the connection (see reply).
            _expectContinue = _parser.head().version >= 11
                && _parser.head()
                        .field("expect")
                        .value_or(QByteArray())
                        .trimmed()
                        .compare("100-continue", Qt::CaseInsensitive)
                    == 0;
            // The second argument says whether the whole head still sits unread in the socket, as
            // peek never consumes.
            _handler->onRequestHeader(this, headerOnlyInSocket && _pending.isEmpty());
            if (!alive || _closed)
                return; // handed over with its header unread, or gone
            // A body known at its head to pass the cap is refused before
            // the peer is told to send it.
            if (_expectContinue && _mode == BodyMode::Collect && !_replied) {
                if (const auto length = _parser.head().contentLength;
                    length && *length > quint64(_limits.maxCollectedBody))
                    _refuseBody(QStringLiteral("Request body too large"));
            }
            if (std::exchange(_expectContinue, false) && _parser.state() == HttpRequestParser::State::Body) {
                if (_replied) {
                    // Answered before its body, which the peer holds back:
                    // nothing more comes on this connection.
                    _socket->disconnectFromHost();
                    return;
                }
                _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (_mode == BodyMode::Stream) {
                _stallTimer.start(_limits.stallTimeout);
                _socket->setReadBufferSize(kStreamReadBuffer);
            }
            // Skipped only after the handler, so a handler that takes the socket still finds the
            // head unread.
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
                    // A chunk line cut in two: wait for the rest of it, taking
                    // no more than the parser may be offered without a line end.
                    const qint64 available = _socket->bytesAvailable();
                    if (available <= 0)
                        return;
                    // Reads no more than one byte past what the parser accepts without a line end,
                    // so an endless line can be told apart from a short one; at least one byte is
                    // read.
                    const qint64 room = HttpRequestParser::kHeaderLimit + 1 - _pending.size();
                    _pending += _socket->read(std::clamp<qint64>(available, 1, std::max<qint64>(room, 1)));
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
                // What the parser left, such as part of a chunk line, waits in _pending for the
                // next pass.
                if (taken < got)
                    _pending.append(_readBuffer.constData() + taken, got - taken);
            }
            if (!alive || _closed)
                return;
            if (_parser.state() == HttpRequestParser::State::Error) {
                const QString error = QStringLiteral("Malformed request body: ") + _parser.errorText();
                _closeAfterReply = true; // whatever the handler answers ends the connection
                _handler->onRequestFailed(this, error);
                if (!alive || _closed)
                    return;
                // Logged here only when the handler gave no answer of its own.
                if (!_replied)
                    _logRefusal(error);
                reply(400, kTextType, "Bad Request", true);
                _socket->disconnectFromHost();
                return;
            }
            if (_parser.state() == HttpRequestParser::State::Done)
                _onMessageDone();
            continue;
        }
        if (state == HttpRequestParser::State::Done) {
            // The handler has not answered yet: input waits until resume or another event.
            if (!_replied)
                return;
            if (_closeAfterReply) {
                _socket->disconnectFromHost();
                return;
            }
            // A peer that leaves our replies unread gets no more of them: its
            // next request waits in the socket (bounded by the read buffer).
            _outputHeld = _socket->bytesToWrite() > kMaxUnreadOutput;
            if (_outputHeld) {
                if (!_idleTimer.isActive())
                    _idleTimer.start();
                return;
            }
            // Clears the request state in this order so the next head is parsed with small buffers
            // and a fresh budget.
            _socket->setReadBufferSize(kSocketReadBuffer);
            _parser.reset();
            _dropBody();
            _bodyBytes = 0;
            _mode = BodyMode::Discard;
            _replied = false;
            _stallTimer.stop();
            _idleTimer.start();
            continue;
        }
        // Any other state, such as Error, stops the loop.
        return;
    }
}

// One reply per request: later calls are ignored. It is marked as sent even when the socket is
// gone, so the Done step does not wait for it.
void HttpConnection::reply(int status, const QByteArray& contentType, const QByteArray& body, bool close)
{
    if (_replied)
        return;
    _replied = true;
    const auto& head = _parser.head();
    // The connection closes when asked, when the peer did not ask to keep it, or when the body
    // held back under Expect: 100-continue would otherwise be read as the next request.
    if (close || !head.keepAlive || (_expectContinue && _parser.state() == HttpRequestParser::State::Body))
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
    // A 204 reply carries neither a Content-Length header nor a body.
    if (status != 204)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += _closeAfterReply ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (status != 204)
        out += body;
    _socket->write(out);
}

// Called by the parser for each piece of body data.
void HttpConnection::_onBody(const char* data, qsizetype size)
{
    _bodyBytes += size;
    _stallTimer.start();
    switch (_mode) {
    case BodyMode::Discard:
        return;
    case BodyMode::Collect:
        // The cap is checked before the budget is taken: with a 1 MiB cap, 900 KiB gathered and
        // 200 KiB arriving, the body is refused.
        if (_body.size() + size > _limits.maxCollectedBody) {
            _refuseBody(QStringLiteral("Request body too large"));
            return;
        }
        if (_limits.collectBudget && !_limits.collectBudget->take(size)) {
            _refuseBody(QStringLiteral("Too many request bodies at once; try again later"));
            return;
        }
        // Counts what this connection holds of the shared budget, so _dropBody can give exactly
        // that back.
        _budgetTaken += size;
        if (_body.isEmpty()) {
            // Reserved, not touched: the memory counts only as the bytes come.
            if (const auto length = _parser.head().contentLength; length && qint64(*length) <= _limits.maxCollectedBody)
                _body.reserve(qsizetype(*length));
        }
        _body.append(data, size);
        return;
    case BodyMode::Stream:
        _handler->onRequestBody(this, data, size);
        return;
    }
}

// Answers 413 with a JSON error and closes; switching to Discard first makes bytes still in flight
// be ignored.
void HttpConnection::_refuseBody(const QString& error)
{
    _mode = BodyMode::Discard;
    _dropBody();
    const QString line = QStringLiteral("[HttpServer] Error handling request ") + _path + QStringLiteral(": ") + error;
    if (_limits.refusalLog)
        _limits.refusalLog->log(peerAddress().toString(), error, line);
    else
        logLine(line);
    reply(413, kTextType, OrderedJsonObject().insert(QStringLiteral("error"), error).toBytes(), true);
    _socket->disconnectFromHost();
}

// Logs a refusal the same way as _refuseBody, without replying.
void HttpConnection::_logRefusal(const QString& error)
{
    const QString line = QStringLiteral("[HttpServer] Error handling request ") + _path + QStringLiteral(": ") + error;
    if (_limits.refusalLog)
        _limits.refusalLog->log(peerAddress().toString(), error, line);
    else
        logLine(line);
}

// Frees the collected body and returns its budget; a second call returns nothing, as the count is
// zeroed.
void HttpConnection::_dropBody()
{
    _body = QByteArray();
    if (_limits.collectBudget)
        _limits.collectBudget->give(_budgetTaken);
    _budgetTaken = 0;
}

// The handler hears of the end only for streamed bodies and for collected ones not yet answered;
// discarded or refused bodies get no done call.
void HttpConnection::_onMessageDone()
{
    _stallTimer.stop();
    if (_mode == BodyMode::Stream || (_mode == BodyMode::Collect && !_replied))
        _handler->onRequestDone(this);
}

} // namespace flurbeam
