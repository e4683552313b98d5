#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

// Incremental HTTP/1.1 request parser over Boost.Beast's basic_parser. Bytes
// are fed as they arrive; the body is handed on piece by piece and never
// collected, so an upload of any size costs only the caller's read buffer.
// The parser stops after the header so that the caller can look at it (and
// hand a websocket upgrade over with its bytes unread) before the body.
class HttpRequestParser {
public:
    struct Head {
        QByteArray method;
        QByteArray target;
        int version = 11;
        QList<QPair<QByteArray, QByteArray>> fields; // in arrival order
        bool keepAlive = true;
        bool upgrade = false;
        bool chunked = false;
        std::optional<quint64> contentLength;

        // The first field of that name (case-insensitive), or none.
        std::optional<QByteArray> field(const QByteArray& name) const;
        // The path part of the target, percent-decoded.
        QString path() const;
        // Decoded query values; the first occurrence of a key wins.
        std::optional<QString> queryValue(const QString& key) const;
    };

    enum class State { Header, Body, Done, Error };

    // Bounds whatever waits for a line end: the whole header (request line
    // and fields together), a chunk line with its extensions, the trailer.
    // Checked here, not by Beast, which counts a header differently in one
    // piece or in several and does not bound chunk lines or trailers.
    static constexpr qsizetype kHeaderLimit = 16 * 1024;

    HttpRequestParser();
    ~HttpRequestParser();
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Called with each piece of the body, in order, chunked framing removed.
    std::function<void(const char* data, qsizetype size)> onBody;

    // Feeds bytes and answers how many were taken. In the header state nothing
    // is taken until the whole header is there; then exactly the header is
    // taken and the state becomes Body (or Done for a request without a body),
    // or Error when the header, though whole, cannot be read.
    // In the body state everything up to the end of this message is taken,
    // but a chunk line or trailer only once it has ended; more than
    // kHeaderLimit bytes offered without one is an error.
    // Bytes that are not taken belong to a later call (or the next request).
    qsizetype feed(const char* data, qsizetype size);

    State state() const { return _state; }
    const Head& head() const { return _head; }
    QString errorText() const { return _error; }

    // Ready for the next request on the same connection.
    void reset();

private:
    class Impl;
    friend class Impl;
    std::unique_ptr<Impl> _impl;
    State _state = State::Header;
    Head _head;
    QString _error;
};

} // namespace flurbeam
