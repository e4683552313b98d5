#pragma once

#include "services/http/http_request_parser.h"
#include "services/support/log_throttle.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

namespace flurbeam {

// The bytes that all connections of one server may hold in collected bodies
// together, so that many half-sent requests cannot add up to gigabytes.
class BodyBudget {
public:
    explicit BodyBudget(qint64 limit)
        : _limit(limit)
    {
    }
    // False, taking nothing, when the bytes would pass the limit.
    bool take(qint64 bytes)
    {
        if (_held + bytes > _limit)
            return false;
        _held += bytes;
        return true;
    }
    void give(qint64 bytes) { _held -= bytes; }
    qint64 held() const { return _held; }

private:
    qint64 _limit;
    qint64 _held = 0;
};

// One accepted TCP connection of the peer HTTP server: reads requests one
// after another, hands each header and body to its handler, writes the
// replies in order and keeps the connection's time limits. What a request
// means is the handler's business; this class only frames it.
class HttpConnection : public QObject {
public:
    // How the body of the current request is taken.
    enum class BodyMode {
        Discard, // read and dropped
        Collect, // kept whole for the handler, up to maxCollectedBody
        Stream, // handed to onRequestBody piece by piece, never kept
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        // The header of a request is complete. The handler replies at once,
        // takes the socket (releaseSocket), or picks the body mode (Discard
        // by default). canHandOver: the socket still holds the whole header
        // unread and nothing after it has been taken.
        virtual void onRequestHeader(HttpConnection* connection, bool canHandOver) = 0;
        // A piece of the body, in Stream mode.
        virtual void onRequestBody(HttpConnection* connection, const char* data, qsizetype size) = 0;
        // The request has arrived whole (in Collect mode its body is body()).
        virtual void onRequestDone(HttpConnection* connection) = 0;
        // The body could not be read (a malformed chunk); the connection
        // answers 400 and closes after this.
        virtual void onRequestFailed(HttpConnection* connection, const QString& error) = 0;
        // No byte of the current request arrived within the stall limit. The
        // connection is aborted afterwards unless the handler closed it.
        virtual void onRequestStalled(HttpConnection* connection) = 0;
        // The connection is gone; no call follows.
        virtual void onConnectionClosed(HttpConnection* connection) = 0;
    };

    struct Limits {
        // A keep-alive connection with no new request for this long is closed.
        std::chrono::milliseconds idleTimeout = std::chrono::hours(1);
        // A request's header must be complete this long after its first byte
        // (after the connection opened, for its first request).
        std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
        // A streamed body that delivers no byte for this long is dropped.
        std::chrono::milliseconds stallTimeout = std::chrono::hours(1);
        // Any other body (collected or discarded) that stops arriving for
        // this long is dropped: it holds memory, or a slot, for nothing.
        std::chrono::milliseconds collectStallTimeout = std::chrono::seconds(10);
        // Collected bodies (JSON requests) larger than this are refused.
        qsizetype maxCollectedBody = 32 << 20;
        // Shared by all connections of a server; none: no common limit.
        std::shared_ptr<BodyBudget> collectBudget;
        // Refusals told through it, so that a flood of them writes few lines.
        std::shared_ptr<LogThrottle> refusalLog;
    };

    HttpConnection(Handler* handler, QTcpSocket* socket, const Limits& limits, QObject* parent);
    ~HttpConnection() override;

    const HttpRequestParser::Head& head() const { return _parser.head(); }
    QString path() const { return _path; }
    const QByteArray& body() const { return _body; }
    QHostAddress peerAddress() const;
    QTcpSocket* socket() const { return _socket; }

    void setBodyMode(BodyMode mode) { _mode = mode; }
    BodyMode bodyMode() const { return _mode; }

    // Writes the reply to the current request (once; later calls do nothing).
    // close: the connection ends after it, whatever the request asked.
    void reply(int status, const QByteArray& contentType, const QByteArray& body, bool close = false);
    bool replied() const { return _replied; }

    // While waiting, no further byte is read; resume() goes on reading on the
    // next turn of the event loop.
    void setWaiting(bool waiting) { _waiting = waiting; }
    void resume();

    // Ends the connection once what was written has gone out.
    void disconnectFromHost();
    // Sends what was written, then closes only our side and reads on,
    // dropping what comes, until the peer closes or `limit` has passed: a
    // peer still sending a body reads our reply rather than meeting a reset.
    void closeAfterDraining(std::chrono::milliseconds limit);
    // Ends the connection at once.
    void abort();
    bool isClosed() const { return _closed; }
    // Still waiting for (the rest of) a request header: between requests too.
    bool awaitingHeader() const { return !_closed && _parser.state() == HttpRequestParser::State::Header; }
    // Between requests, waiting for its peer to read our replies.
    bool outputHeld() const { return !_closed && _outputHeld; }

    // Hands the socket over, with whatever is still unread in it; the
    // connection is done afterwards and deletes itself.
    QTcpSocket* releaseSocket();

private:
    void _process();
    void _processInput();
    void _onBody(const char* data, qsizetype size);
    void _onMessageDone();
    void _onDisconnected();
    void _onStall();
    void _refuseBody(const QString& error);
    void _logRefusal(const QString& error);
    void _dropBody();

    Handler* _handler;
    QTcpSocket* _socket;
    Limits _limits;
    HttpRequestParser _parser;
    QByteArray _pending; // taken from the socket but not yet by the parser
    QByteArray _readBuffer;
    QByteArray _body;
    qint64 _bodyBytes = 0;
    qint64 _budgetTaken = 0; // of collectBudget, for _body
    BodyMode _mode = BodyMode::Discard;
    QString _path;
    bool _replied = false;
    bool _waiting = false;
    bool _outputHeld = false; // the peer leaves our replies unread
    bool _closeAfterReply = false;
    bool _expectContinue = false; // the current request waits for "100 Continue" before its body
    bool _closed = false;
    QTimer _idleTimer;
    QTimer _stallTimer;
    QTimer _headerTimer;
};

} // namespace flurbeam
