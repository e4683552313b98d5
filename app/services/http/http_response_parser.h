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
// limit, since these replies are small JSON documents.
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
    bool isHeaderDone() const;

    // Valid once done.
    int status() const;
    QList<QPair<QByteArray, QByteArray>> headers() const; // in arrival order
    std::optional<QByteArray> header(const QByteArray& name) const; // the first of that name, any case
    QByteArray body() const;

private:
    void _fail(const QString& error, bool overLimit);

    class Impl;
    std::unique_ptr<Impl> _impl;
    QByteArray _pending; // the start of a header still cut short
    State _state = State::Incomplete;
    QString _error;
    bool _overLimit = false;
};

} // namespace flurbeam
