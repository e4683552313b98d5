/*
 * Drives a server under test with raw HTTP/1.1 bytes on a QTcpSocket while the caller's event loop
 * keeps running, because every wait goes through QTest::qWaitFor. request builds the bytes, and
 * RawConnection sends them and parses the replies one at a time into RawResponse with
 * flurbeam::HttpResponseParser. exchange wraps one connect, send and read. await and entriesOf
 * serve tests that also wait on futures or inspect folders.
 */
#pragma once

// Raw HTTP/1.1 over a real socket for tests that run the server in the same
// thread: every wait spins the event loop instead of blocking it.

#include <QByteArray>
#include <QDir>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <QTest>

#include "services/http/http_response_parser.h"

#include <memory>
#include <optional>

namespace testing {

struct RawResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Scans the headers in order and compares names without case, so with duplicate names the
    // first one wins; an absent header gives std::nullopt.
    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return std::nullopt;
    }
    bool hasCors() const
    {
        // All three headers must carry exactly these values; a missing one compares std::nullopt
        // with a byte array, which is false.
        return header("Access-Control-Allow-Origin") == "*"
            && header("Access-Control-Allow-Methods") == "GET, POST, OPTIONS"
            && header("Access-Control-Allow-Headers") == "*";
    }
};

class RawConnection {
public:
    explicit RawConnection(quint16 port, const QHostAddress& from = QHostAddress())
    {
        _socket = std::make_unique<QTcpSocket>();
        // A non-null address pins the local end, so a test can connect from a chosen source
        // address; the default QHostAddress() leaves the choice to the system.
        if (!from.isNull())
            _socket->bind(from);
        // The constructor does not fail if the connection is not made within 3000 ms; callers
        // check isConnected.
        _socket->connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([this] { return _socket->state() == QAbstractSocket::ConnectedState; }, 3000);
    }

    bool isConnected() const { return _socket->state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        _socket->write(bytes);
        _socket->flush();
    }
    void abort() { _socket->abort(); }
    QTcpSocket* socket() { return _socket.get(); }

    // Reads one response (the next one on this connection).
    std::optional<RawResponse> read(int timeoutMs = 5000)
    {
        // The limit is 64 << 20 = 67108864 bytes. The parser is new for each call, but _buffer
        // persists, so bytes of a following response that arrived with this one wait for the next
        // read.
        flurbeam::HttpResponseParser parser(64 << 20);
        auto pump = [&] {
            _buffer += _socket->readAll();
            // Drops the prefix whose length feed returns, leaving any further bytes for later.
            _buffer.remove(0, parser.feed(_buffer));
            return parser.state() != flurbeam::HttpResponseParser::State::Incomplete;
        };
        // Gives std::nullopt on timeout, or when the parser stops in a state that isDone rejects.
        if (!QTest::qWaitFor(pump, timeoutMs) || !parser.isDone())
            return std::nullopt;
        RawResponse r;
        r.status = parser.status();
        r.headers = parser.headers();
        r.body = parser.body();
        return r;
    }

    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this] { return _socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

private:
    std::unique_ptr<QTcpSocket> _socket;
    QByteArray _buffer;
};

inline QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
    const QList<QByteArray>& extraHeaders = {})
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& h : extraHeaders)
        out += h + "\r\n";
    // Content-Length goes out for any non-empty body, and for POST even when the body is empty;
    // for example, request("POST", "/x") ends "Content-Length: 0\r\n\r\n".
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    return out;
}

inline std::optional<RawResponse> exchange(
    quint16 port, const QByteArray& bytes, const QHostAddress& from = QHostAddress())
{
    // The socket is destroyed with c when this returns, closing the connection after a single
    // response.
    RawConnection c(port, from);
    c.send(bytes);
    return c.read();
}

// Files in a folder, hidden ones included, without "." and "..".
inline QStringList entriesOf(const QString& folder)
{
    // Sorting by name makes the list order stable for comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Spins the event loop until the future is done.
template <typename T> T await(const QFuture<T>& future, int timeoutMs = 10000)
{
    // qFatal ends the whole test run, not just the current test.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        qFatal("future did not finish");
    // A QFuture<void> has no result to return.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace testing
