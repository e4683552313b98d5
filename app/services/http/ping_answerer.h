#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

class QIODevice;

namespace flurbeam {

// Walks the websocket frames a peer sends without keeping them, but answers
// a ping with its pong: the receiver closes a portal that leaves two
// unanswered. Holds at most one frame header and one ping's payload.
class PingAnswerer {
public:
    // The most it holds back between calls: the longest frame header
    // (2 bytes, 8 of length, 4 of mask) and a control frame's payload.
    static constexpr qsizetype kMaxHeld = 14 + 125;
    // Pings answered at most this often; more of them count as data sent.
    static constexpr qint64 kPongSpacingMs = 250;

    // nowMs: a monotonic clock in milliseconds; none: the system's.
    explicit PingAnswerer(std::function<qint64()> nowMs = {});

    // Takes bytes as they arrive, writing pongs to out; answers how many
    // count against the peer's allowance: all but those of the pings
    // answered. Right over the calls together: a ping's header begun in an
    // earlier call is taken off in the call that ends it.
    qint64 take(QIODevice* out, const char* data, qsizetype size);

    // Bytes kept for the frame under way.
    qsizetype held() const { return _head.size() + _payload.size(); }

private:
    bool _headComplete();
    void _endFrame(QIODevice* out);
    qint64 _now();

    std::function<qint64()> _nowMs;
    QElapsedTimer _clock;
    QByteArray _head;
    QByteArray _payload;
    qint64 _left = 0;
    bool _inPayload = false;
    bool _answering = false;
    bool _answeredBefore = false;
    qint64 _lastPong = 0;
};

} // namespace flurbeam
