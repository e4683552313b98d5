#pragma once

#include "services/support/log_throttle.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace flurbeam {

// Datagrams per IPv4 source address in a one-second window. Bounded in the
// sources it tracks: beyond that many, new sources pass uncounted.
class DatagramRateLimit {
public:
    DatagramRateLimit(int perSecond, qsizetype maxSources);

    enum class Verdict {
        Admitted,
        FirstRefused, // the first of this source refused in this second
        Refused,
    };
    // Counts one more datagram from `source` at `nowMs` (a monotonic clock).
    Verdict admit(quint32 source, qint64 nowMs);

private:
    int _perSecond;
    qsizetype _maxSources;
    qint64 _windowStartMs = 0;
    bool _started = false;
    QHash<quint32, int> _counts;
};

// Reads a bound UDP socket on a thread of its own, so that a flood on the port
// never holds the event loop: datagrams beyond the rate limit of their source
// are dropped there before anyone parses them, the others wait in a bounded
// queue until the loop takes them. Drops are logged, once per source and reason
// per 10 s with the number held back.
class DatagramReceiver {
public:
    struct Datagram {
        QByteArray payload;
        QHostAddress source;
        quint16 sourcePort = 0;
    };
    struct Options {
        int perSourcePerSecond = 200;
        qsizetype maxSources = 4096;
        qsizetype maxQueued = 1024;
        // Milliseconds of a monotonic clock for the rate windows, read on the
        // receiving thread; empty: the system's. Tests freeze it.
        std::function<qint64()> clock;
    };
    struct Counts {
        quint64 received = 0; // every datagram read from the socket
        quint64 droppedByRate = 0;
        quint64 droppedQueueFull = 0;
    };

    // Reads its own duplicate of `socketDescriptor`, so that the owner may
    // close its socket at any time. `wake` runs on the receiving thread when
    // the queue stops being empty, once until take() has emptied it again;
    // `failed` runs there when reading fails for good (with the reason), after
    // which the thread ends. Both must only post work to the owner's loop.
    DatagramReceiver(int socketDescriptor, Options options, std::function<void()> wake,
        std::function<void(const QString& reason)> failed);
    // Stops the thread and waits for it.
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    // False when the socket could not be read at all (the reason was logged).
    bool started() const { return _thread.joinable(); }
    // Up to `max` queued datagrams, oldest first; *more tells whether others
    // still wait (then no new wake comes until a take() empties the queue).
    std::vector<Datagram> take(qsizetype max, bool* more = nullptr);
    Counts counts() const;

private:
    void _run();
    bool _readAll();
    void _accept(const char* data, qsizetype size, quint32 sourceV4, quint16 sourcePort, qint64 nowMs);

    Options _options;
    std::function<void()> _wake;
    std::function<void(const QString&)> _failed;
    int _fd = -1;
    int _stopFd = -1;

    mutable std::mutex _mutex;
    std::deque<Datagram> _queue;
    bool _wakePending = false;
    Counts _counts;

    // Touched by the receiving thread only.
    DatagramRateLimit _rate;
    LogThrottle _dropLog;
    // Refused datagrams per source not yet handed to the log: the throttle
    // hears of them once per source and second, not once per datagram.
    QHash<quint32, qint64> _refusedUntold;
    qint64 _queueDropsUntold = 0;
    bool _queueWasFull = false;
    std::unique_ptr<char[]> _buffers; // left uninitialised: untouched pages cost no memory

    std::thread _thread;
};

} // namespace flurbeam
