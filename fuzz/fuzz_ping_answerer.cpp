// A receiver's bytes into the portal client's frame walker, cut into pieces
// the way a socket hands them over; the first byte picks the piece size and
// how far the clock moves between pieces. The walker may hold back no more
// than one frame header and one ping's payload, must count every byte it
// does not answer as a ping, and writes only well-formed masked pongs, no
// more often than its spacing allows.
#include "services/http/ping_answerer.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using flurbeam::PingAnswerer;
    if (size == 0)
        return 0;
    const qsizetype step = qsizetype(data[0] % 64) + 1;
    const qint64 tick = qint64(data[0] / 64) * 100;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    qint64 now = 0;
    PingAnswerer walker([&now] { return now; });
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    qint64 counted = 0;
    for (qsizetype offset = 0; offset < length; offset += step) {
        const qsizetype n = std::min(step, length - offset);
        counted += walker.take(&out, bytes + offset, n);
        if (walker.held() > PingAnswerer::kMaxHeld)
            __builtin_trap();
        now += tick;
    }

    // Every pong: final, masked, a control frame's payload.
    qint64 pongs = 0;
    for (qsizetype i = 0; i < written.size();) {
        if (written.size() - i < 6 || quint8(written[i]) != 0x8A || !(quint8(written[i + 1]) & 0x80))
            __builtin_trap();
        const qsizetype payload = quint8(written[i + 1]) & 0x7f;
        if (payload > 125 || written.size() - i < 6 + payload)
            __builtin_trap();
        i += 6 + payload;
        ++pongs;
    }
    // Spaced: one at first, then one per spacing of the clock at most.
    if (pongs > 1 + now / PingAnswerer::kPongSpacingMs)
        __builtin_trap();
    // What went uncounted is what the pongs answered (and the ping under way):
    // a header of at most 10 bytes and a payload each.
    const qint64 uncounted = qint64(length) - counted;
    if (uncounted < 0 || uncounted > (pongs + 1) * (10 + 125))
        __builtin_trap();
    return 0;
}
