#include "services/http/http_response_parser.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace flurbeam {

namespace http = boost::beast::http;

class HttpResponseParser::Impl {
public:
    http::response_parser<http::string_body> parser;
};

HttpResponseParser::HttpResponseParser(qsizetype bodyLimit)
    : _impl(std::make_unique<Impl>())
{
    _impl->parser.body_limit(std::uint64_t(bodyLimit));
}

HttpResponseParser::~HttpResponseParser() = default;

qsizetype HttpResponseParser::feed(const char* data, qsizetype size)
{
    qsizetype taken = 0;
    while (_state == State::Incomplete && taken < size) {
        boost::beast::error_code ec;
        const std::size_t n = _impl->parser.put(boost::asio::const_buffer(data + taken, std::size_t(size - taken)), ec);
        taken += qsizetype(n);
        if (_impl->parser.is_done()) {
            _state = State::Done;
            break;
        }
        if (ec == http::error::need_more)
            break;
        if (ec) {
            _state = State::Error;
            _error = QString::fromStdString(ec.message());
            break;
        }
        if (n == 0)
            break;
    }
    return taken;
}

int HttpResponseParser::status() const
{
    return int(_impl->parser.get().result_int());
}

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
