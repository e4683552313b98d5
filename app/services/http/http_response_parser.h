#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace flurbeam {

// Incremental HTTP/1.1 response parser over Boost.Beast, for the replies to
// requests this side writes itself (the upload, and the tests' raw
// requests). Bytes are fed as they arrive; the body is kept whole, up to a
// limit, since these replies are small JSON documents. Whatever waits for a
// line end (the status line and fields together, a chunk line with its
// extensions, the trailer) is bounded by the header limit, checked here:
// Beast counts a head differently in one piece or in several and does not
// bound chunk lines or trailers at all.
class HttpResponseParser {
public:
    enum class State { Incomplete, Done, Error };

    explicit HttpResponseParser(qsizetype bodyLimit = 1 << 20, qsizetype headerLimit = 16 * 1024);
    ~HttpResponseParser();
    HttpResponseParser(const HttpResponseParser&) = delete;
    HttpResponseParser& operator=(const HttpResponseParser&) = delete;

    // Feeds bytes, split anywhere, and answers how many were taken; bytes
    // after the end of the reply are not taken.
    qsizetype feed(const char* data, qsizetype size);
    qsizetype feed(const QByteArray& data) { return feed(data.constData(), data.size()); }

    // The connection ended: completes a reply whose body runs to the close.
    void finish();

    State state() const { return _state; }
    bool isDone() const { return _state == State::Done; }
    QString errorText() const { return _error; }
    // The error is the header or the body passing its limit.
    bool isOverLimit() const { return _overLimit; }
    // The error is a chunk line or the trailer passing the header limit.
    bool isLineOverLimit() const { return _lineOverLimit; }
    bool isHeaderDone() const;
    // Bytes kept back for a line that has not ended yet; never above the header limit.
    qsizetype heldBytes() const { return _pending.size(); }

    // Valid once done.
    int status() const;
    QList<QPair<QByteArray, QByteArray>> headers() const; // in arrival order
    std::optional<QByteArray> header(const QByteArray& name) const; // the first of that name, any case
    QByteArray body() const;

private:
    void _fail(const QString& error, bool overLimit);
    bool _checkHeld();

    class Impl;
    std::unique_ptr<Impl> _impl;
    QByteArray _pending; // the start of a header, chunk line or trailer still cut short
    qsizetype _headerLimit;
    qsizetype _headTaken = 0; // of the head, what Beast has taken so far
    State _state = State::Incomplete;
    QString _error;
    bool _overLimit = false;
    bool _lineOverLimit = false;
};

} // namespace flurbeam
