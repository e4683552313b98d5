/*
 * Wraps Beast's response_parser with a string body, for replies kept whole up to a limit. feed()
 * appends to _pending and offers it to Beast; whatever Beast leaves, an unended line, stays in
 * _pending for the next call, and _checkHeld() bounds that held part together with the head bytes
 * already taken. finish() closes a reply whose body runs to the end of the connection, and the
 * accessors read Beast's message once it is done.
 */
#include "services/http/http_response_parser.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>

namespace flurbeam {

namespace http = boost::beast::http;

namespace {
// Beast's limit errors count as over limit, so a caller can tell a flood from a malformed reply.
bool isLimit(const boost::beast::error_code& ec)
{
    return ec == http::error::body_limit || ec == http::error::header_limit;
}
} // namespace

class HttpResponseParser::Impl {
public:
    http::response_parser<http::string_body> parser;
};

HttpResponseParser::HttpResponseParser(qsizetype bodyLimit, qsizetype headerLimit)
    : _impl(std::make_unique<Impl>())
    , _headerLimit(headerLimit)
{
    _impl->parser.body_limit(std::uint64_t(bodyLimit));
    _impl->parser.header_limit(std::uint32_t(headerLimit));
}

HttpResponseParser::~HttpResponseParser() = default;

qsizetype HttpResponseParser::feed(const char* data, qsizetype size)
{
    if (_state != State::Incomplete)
        return 0;
    // The parser takes a line only once it has ended: bytes it leaves are
    // kept and offered again with the next ones.
    _pending.append(data, size);
    qsizetype used = 0;
    // One put() may stop at the end of the head or of a chunk with more bytes still in _pending,
    // so the loop offers the rest again.
    while (_state == State::Incomplete && used < _pending.size()) {
        const bool inHead = !_impl->parser.is_header_done();
        boost::beast::error_code ec;
        const std::size_t n = _impl->parser.put(
            boost::asio::const_buffer(_pending.constData() + used, std::size_t(_pending.size() - used)), ec);
        used += qsizetype(n);
        // _headTaken sums the head bytes over all calls, so a head that arrives in many small
        // pieces is bounded the same as one that arrives whole.
        if (inHead)
            _headTaken += qsizetype(n);
        if (_headTaken > _headerLimit) {
            _fail(QStringLiteral("header limit exceeded"), true);
            break;
        }
        if (_impl->parser.is_done()) {
            _state = State::Done;
            break;
        }
        if (ec == http::error::need_more)
            break;
        if (ec) {
            _fail(QString::fromStdString(ec.message()), isLimit(ec));
            break;
        }
        if (n == 0)
            break;
    }
    // Example: 10 bytes held from before plus 50 new make 60; if the reply ends after 55, left is
    // 5 and feed returns 45, the 5 bytes after the reply being the caller's.
    const qsizetype left = _pending.size() - used;
    _pending.remove(0, used);
    // Held bytes count as taken: while still incomplete and within the limit, the whole of the new
    // data is reported taken.
    if (_state == State::Incomplete && _checkHeld())
        return size;
    _pending.clear();
    // What is left over lies after the reply (or after the fault).
    return size - std::min(left, size);
}

// Whatever waits for a line end counts against the header limit: the head
// from its first byte, a chunk line or the trailer on its own.
bool HttpResponseParser::_checkHeld()
{
    const bool inHead = !_impl->parser.is_header_done();
    // Example: 16000 head bytes taken and 500 more held give 16500, over a limit of 16384, and the
    // head fails; past the head only the held line itself counts.
    if (_pending.size() + (inHead ? _headTaken : 0) <= _headerLimit)
        return true;
    if (inHead) {
        _fail(QStringLiteral("header limit exceeded"), true);
    } else {
        _fail(QStringLiteral("chunk line or trailer limit exceeded"), true);
        _lineOverLimit = true;
    }
    return false;
}

void HttpResponseParser::finish()
{
    if (_state != State::Incomplete)
        return;
    _pending.clear();
    // A connection closed before a single byte is an error, but not one of a limit.
    if (!_impl->parser.got_some()) {
        _fail(QStringLiteral("nothing received"), false);
        return;
    }
    boost::beast::error_code ec;
    // Completes a body that runs to the close; a reply still short of its Content-Length makes
    // Beast report an error instead.
    _impl->parser.put_eof(ec);
    if (ec)
        _fail(QString::fromStdString(ec.message()), isLimit(ec));
    else if (_impl->parser.is_done())
        _state = State::Done;
}

void HttpResponseParser::_fail(const QString& error, bool overLimit)
{
    _state = State::Error;
    _error = error;
    _overLimit = overLimit;
}

bool HttpResponseParser::isHeaderDone() const
{
    return _impl->parser.is_header_done();
}

int HttpResponseParser::status() const
{
    return int(_impl->parser.get().result_int());
}

// Built anew on each call from Beast's fields; header() scans this list, so the first field of a
// repeated name wins.
QList<QPair<QByteArray, QByteArray>> HttpResponseParser::headers() const
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto& f : _impl->parser.get())
        out.append({ QByteArray(f.name_string().data(), qsizetype(f.name_string().size())),
            QByteArray(f.value().data(), qsizetype(f.value().size())) });
    return out;
}

std::optional<QByteArray> HttpResponseParser::header(const QByteArray& name) const
{
    for (const auto& h : headers()) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return std::nullopt;
}

QByteArray HttpResponseParser::body() const
{
    return QByteArray::fromStdString(_impl->parser.get().body());
}

} // namespace flurbeam
