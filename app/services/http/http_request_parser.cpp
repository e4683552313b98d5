/*
 * Adapts Boost.Beast's basic_parser to requests that arrive in pieces. Impl receives Beast's
 * callbacks and writes the method, target, version and fields straight into the owner's Head, and
 * passes each body piece on to onBody. feed() holds bytes back until the blank line that ends the
 * header is present, then offers exactly the header and stops, so the caller can inspect the head
 * before any body is taken; later calls run the body through. reset() replaces Impl with a new one
 * for the next request on the connection.
 */
#include "services/http/http_request_parser.h"

#include <QUrl>
#include <QUrlQuery>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <limits>

namespace flurbeam {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

// Keeps nothing of its own but the reference to its owner: every callback writes into the owner's
// Head or calls the owner's onBody.
class HttpRequestParser::Impl final : public http::basic_parser<true> {
public:
    explicit Impl(HttpRequestParser& owner)
        : _owner(owner)
    {
        // boost::none would turn the limit off but then refuses Content-Length
        // bodies in this Beast version; the largest value means "no limit".
        body_limit(std::numeric_limits<std::uint64_t>::max());
        // Beast's own header limit is set too, but feed() has already refused any head over
        // kHeaderLimit before Beast sees it.
        header_limit(kHeaderLimit);
    }

private:
    static QByteArray bytes(string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

    void on_request_impl(http::verb, string_view methodText, string_view target, int version, error_code&) override
    {
        _owner._head.method = bytes(methodText);
        _owner._head.target = bytes(target);
        _owner._head.version = version;
    }
    // Required by the interface; a request parser never calls it, and it would fail the parse with
    // bad_method if it did.
    void on_response_impl(int, string_view, int, error_code& ec) override { ec = http::error::bad_method; }
    void on_field_impl(http::field, string_view name, string_view value, error_code&) override
    {
        _owner._head.fields.append({ bytes(name), bytes(value) });
    }
    void on_header_impl(error_code&) override { }
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override { }
    // Returning the whole size tells Beast every byte was used; with onBody unset the body is
    // simply dropped, and empty pieces never reach the callback.
    std::size_t on_body_impl(string_view body, error_code&) override
    {
        if (_owner.onBody && !body.empty())
            _owner.onBody(body.data(), qsizetype(body.size()));
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override { }
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override
    {
        if (_owner.onBody && !body.empty())
            _owner.onBody(body.data(), qsizetype(body.size()));
        return body.size();
    }
    void on_finish_impl(error_code&) override { }

    HttpRequestParser& _owner;
};

HttpRequestParser::HttpRequestParser()
    : _impl(std::make_unique<Impl>(*this))
{
}

HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::reset()
{
    // A new Impl rather than a reused one, since a Beast parser that finished one message does not
    // start another; the new one points at this same owner.
    _impl = std::make_unique<Impl>(*this);
    _state = State::Header;
    _head = Head {};
    _error.clear();
}

qsizetype HttpRequestParser::feed(const char* data, qsizetype size)
{
    // Done and Error take nothing until reset(), so bytes offered then stay with the caller for
    // the next request.
    if (_state == State::Done || _state == State::Error || size <= 0)
        return 0;
    if (_state == State::Header) {
        // Beast takes a complete start line before the header is whole;
        // hold everything back until it is, as the caller expects.
        const qsizetype end = QByteArrayView(data, size).indexOf("\r\n\r\n");
        // Example: a blank line at index 96 gives end 96 and a header of 100 bytes; 20000 bytes
        // with no blank line fail at once; a blank line at index 16381 gives 16385, one byte over
        // the limit of 16384, and fails too.
        if ((end < 0 && size > kHeaderLimit) || end + 4 > kHeaderLimit) {
            _state = State::Error;
            _error = QStringLiteral("header too large");
            return 0;
        }
        // The header is not whole yet: nothing is taken, and the caller offers the same bytes
        // again with more.
        if (end < 0)
            return 0;
        // Beast sees only the header, so no body byte is taken before the caller has looked at the
        // head.
        size = end + 4;
    }
    qsizetype taken = 0;
    while (taken < size && _state != State::Done && _state != State::Error) {
        error_code ec;
        const std::size_t n = _impl->put(boost::asio::const_buffer(data + taken, std::size_t(size - taken)), ec);
        taken += qsizetype(n);
        // need_more after progress is normal in the body; only in the header state, with the whole
        // head offered and nothing taken, is it fatal.
        if (ec == http::error::need_more) {
            if (_state == State::Header && n == 0) {
                // The whole head was offered: Beast still waiting means a
                // line it cannot finish (a version shorter than "HTTP/1.1"),
                // which no further byte would mend.
                _state = State::Error;
                _error = QStringLiteral("malformed request head");
                break;
            }
        } else if (ec) {
            _state = State::Error;
            _error = QString::fromStdString(ec.message());
            break;
        }
        // The head's flags are read from Beast once, here, before any body; the loop then breaks
        // so feed() returns exactly the header size.
        if (_state == State::Header && _impl->is_header_done()) {
            _head.keepAlive = _impl->keep_alive();
            _head.upgrade = _impl->upgrade();
            _head.chunked = _impl->chunked();
            if (const auto len = _impl->content_length())
                _head.contentLength = quint64(*len);
            _state = State::Body;
            // From now on one put() goes through as much body as the buffer holds instead of
            // stopping at each piece.
            _impl->eager(true);
            // A request with no body (no Content-Length and not chunked, or a length of 0) is
            // complete at its header.
            if (_impl->is_done())
                _state = State::Done;
            break; // the caller looks at the header before any body is taken
        }
        if (_impl->is_done())
            _state = State::Done;
        // Example: a chunked body whose size line is cut off; Beast takes nothing and waits, and
        // once more than 16 KiB is offered still without its line end, the parse fails.
        if (n == 0) {
            // Beast waits for the end of a chunk line or of the trailer.
            if (_state == State::Body && size - taken > kHeaderLimit) {
                _state = State::Error;
                _error = QStringLiteral("chunk line or trailer too large");
            }
            break;
        }
    }
    return taken;
}

// A linear scan in arrival order, so a name repeated in several fields yields its first value.
std::optional<QByteArray> HttpRequestParser::Head::field(const QByteArray& name) const
{
    for (const auto& f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    }
    return std::nullopt;
}

// Example: target "/a%20b?x=1" gives "/a b"; the query is cut off before decoding, so an encoded
// "%3F" stays part of the path.
QString HttpRequestParser::Head::path() const
{
    const qsizetype q = target.indexOf('?');
    const QByteArray raw = q < 0 ? target : target.left(q);
    return QUrl::fromPercentEncoding(raw);
}

std::optional<QString> HttpRequestParser::Head::queryValue(const QString& key) const
{
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return std::nullopt;
    QByteArray query = target.mid(q + 1);
    const qsizetype hash = query.indexOf('#');
    if (hash >= 0)
        query.truncate(hash);
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray k = eq < 0 ? pair : pair.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // '+' becomes a space before percent-decoding, so "%2B" stays a plus. Example:
        // "?a+b=c%26d&a+b=x" with key "a b" gives "c&d"; a pair without '=' gives an empty value;
        // anything after '#' is ignored.
        k.replace('+', ' ');
        v.replace('+', ' ');
        if (QUrl::fromPercentEncoding(k) == key)
            return QUrl::fromPercentEncoding(v);
    }
    return std::nullopt;
}

} // namespace flurbeam
