// Peer bytes into the request parser, cut into pieces the way a socket hands
// them over; the first byte picks the piece size. What the caller has to keep
// for the parser (a line that has not ended) must stay within its header
// limit plus the piece just read.
#include "services/http/http_request_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = qsizetype(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    flurbeam::HttpRequestParser parser;
    qint64 body = 0;
    parser.onBody = [&body](const char*, qsizetype n) { body += n; };
    QByteArray pending;
    qsizetype offset = 0;
    int requests = 0;
    while (requests < 16) {
        if (offset < length) {
            const qsizetype n = std::min(step, length - offset);
            pending.append(bytes + offset, n);
            offset += n;
        }
        const qsizetype taken = parser.feed(pending.constData(), pending.size());
        if (taken < 0 || taken > pending.size())
            __builtin_trap();
        pending.remove(0, taken);
        const auto state = parser.state();
        if (state == flurbeam::HttpRequestParser::State::Error)
            break;
        if (pending.size() > flurbeam::HttpRequestParser::kHeaderLimit + step)
            __builtin_trap();
        if (state == flurbeam::HttpRequestParser::State::Body || state == flurbeam::HttpRequestParser::State::Done) {
            const auto& head = parser.head();
            (void)head.path();
            (void)head.queryValue(QStringLiteral("sessionId"));
            (void)head.queryValue(QStringLiteral("fileId"));
            (void)head.field("origin");
        }
        if (state == flurbeam::HttpRequestParser::State::Done) {
            parser.reset();
            parser.onBody = [&body](const char*, qsizetype n) { body += n; };
            ++requests;
            continue;
        }
        if (taken == 0 && offset >= length)
            break;
    }
    return 0;
}
