// Peer bytes into the response parser, cut into pieces the way a socket
// hands them over; the first byte picks the piece size, the second the
// limits. Whatever the parser keeps back waiting for a line end must stay
// within its header limit.
#include "services/http/http_response_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype step = qsizetype(data[0] % 64) + 1;
    const qsizetype headerLimit = qsizetype(data[1] % 8 + 1) * 256;
    const qsizetype bodyLimit = qsizetype(data[1] / 8 + 1) * 512;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const qsizetype length = qsizetype(size - 2);

    flurbeam::HttpResponseParser parser(bodyLimit, headerLimit);
    qsizetype offset = 0;
    while (offset < length && parser.state() == flurbeam::HttpResponseParser::State::Incomplete) {
        const qsizetype n = std::min(step, length - offset);
        const qsizetype taken = parser.feed(bytes + offset, n);
        if (taken < 0 || taken > n || parser.heldBytes() > headerLimit)
            __builtin_trap();
        offset += n;
    }
    parser.finish();
    if (parser.heldBytes() != 0)
        __builtin_trap();
    if (parser.isDone()) {
        (void)parser.status();
        (void)parser.header("Content-Type");
        if (parser.body().size() > bodyLimit)
            __builtin_trap();
    }
    return 0;
}
