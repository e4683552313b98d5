/*
 * Runs a peer's websocket bytes through a small state machine. take collects header bytes in _head
 * until _headComplete finds the whole header and sets _left, then counts the payload down.
 * _endFrame writes a pong for an answerable ping and resets for the next frame. The state lasts
 * across calls, so a frame may be split at any byte.
 */
#include "services/http/ping_answerer.h"

#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace flurbeam {

PingAnswerer::PingAnswerer(std::function<qint64()> nowMs)
    : _nowMs(std::move(nowMs))
{
}

// The fallback timer starts on first use, so the system clock's first reading is near zero.
qint64 PingAnswerer::_now()
{
    if (_nowMs)
        return _nowMs();
    if (!_clock.isValid())
        _clock.start();
    return _clock.elapsed();
}

qint64 PingAnswerer::take(QIODevice* out, const char* data, qsizetype size)
{
    qint64 counted = 0;
    for (qsizetype i = 0; i < size;) {
        if (!_inPayload) {
            _head.append(data[i++]);
            ++counted;
            if (!_headComplete())
                continue;
            // Header bytes were counted one by one as they came, perhaps in earlier calls, so an
            // answered ping's whole header comes off here; for a first ping "89 00" the call
            // answers 2 − 2 = 0, and a pong goes out at once since the payload is empty.
            if (_answering)
                counted -= _head.size();
            _head.clear();
            _inPayload = true;
            if (_left == 0)
                _endFrame(out);
            continue;
        }
        const qsizetype n = qsizetype(std::min<qint64>(_left, size - i));
        if (_answering)
            _payload.append(data + i, n);
        else
            counted += n;
        _left -= n;
        i += n;
        if (_left == 0)
            _endFrame(out);
    }
    return counted;
}

bool PingAnswerer::_headComplete()
{
    if (_head.size() < 2)
        return false;
    const quint8 first = quint8(_head.at(0));
    const quint8 second = quint8(_head.at(1));
    const bool masked = second & 0x80;
    const quint8 shortLength = second & 0x7f;
    // Example: second byte 0xFE is masked with code 126, so the header needs 2 + 2 + 4 = 8 bytes
    // before its big-endian length is read.
    const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    if (_head.size() < 2 + lengthBytes + (masked ? 4 : 0))
        return false;
    quint64 length = shortLength;
    if (lengthBytes) {
        length = 0;
        for (qsizetype k = 0; k < lengthBytes; ++k)
            length = (length << 8) | quint8(_head.at(2 + k));
    }
    // A length beyond qint64 is clamped, so _left stays positive.
    _left = qint64(std::min<quint64>(length, quint64(std::numeric_limits<qint64>::max())));
    // A final, unmasked ping of a control frame's size, and not sooner
    // than the last one answered; the rest is data like any other.
    const bool ping = first == 0x89 && !masked && length <= 125;
    // The first ping is always answered; later ones only 250 ms or more after the last pong.
    _answering = ping && (!_answeredBefore || _now() - _lastPong >= kPongSpacingMs);
    return true;
}

void PingAnswerer::_endFrame(QIODevice* out)
{
    if (_answering) {
        _answeredBefore = true;
        _lastPong = _now();
        // Frames from a client are masked.
        const quint32 mask = QRandomGenerator::global()->generate();
        const char key[4] = { char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask) };
        QByteArray frame;
        frame.append(char(0x8A));
        // The payload is at most 125 bytes, so its length fits the seven bits beside the mask bit;
        // each payload byte is XORed with the key byte at its position mod 4.
        frame.append(char(0x80 | _payload.size()));
        frame.append(key, 4);
        for (qsizetype k = 0; k < _payload.size(); ++k)
            frame.append(char(_payload.at(k) ^ key[k % 4]));
        out->write(frame);
    }
    _inPayload = false;
    _answering = false;
    _payload.clear();
}

} // namespace flurbeam
