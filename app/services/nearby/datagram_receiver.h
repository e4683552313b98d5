#pragma once

#include "services/support/log_throttle.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace flurbeam {

// Datagrams per IPv4 source address in a one-second window, and per device id
// that the datagrams of an address claim. An address over its limit still
// gets through the datagrams of an id it was heard with in an earlier second
// (up to as many again), so that a flood forged with a peer's address but
// made-up ids does not silence that peer: the ids heard in the most seconds
// are the ones remembered. Bounded in the sources it tracks:
// beyond that many, new sources pass uncounted.
class DatagramRateLimit {
public:
    DatagramRateLimit(int perSecond, qsizetype maxSources, int perIdPerSecond = kPerIdPerSecond);

    // A genuine peer sends a few a second: broadcasts on every interface,
    // answers and bursts. Far fewer than an address may send in all.
    static constexpr int kPerIdPerSecond = 100;
    // The ids remembered per address: enough for a few instances on a host.
    static constexpr int kIdsPerSource = 8;

    enum class Verdict {
        Admitted,
        FirstRefused, // the first of this source refused in this second
        Refused,
        FirstRefusedForId, // the first refused in this second for the id it claims
    };
    // Counts one more datagram from `source` at `nowMs` (a monotonic clock);
    // claimedId: claimedId() of its payload (0: no id could be read).
    Verdict admit(quint32 source, qint64 nowMs, quint64 claimedId = 0);
    int perSecond() const { return _perSecond; }
    int perIdPerSecond() const { return _perIdPerSecond; }

    // A hash of the device id a discovery datagram claims, found without
    // parsing it (its first "id" text); 0 when there is none.
    static quint64 claimedId(const char* data, qsizetype size);

private:
    struct Claim {
        quint64 id = 0;
        int count = 0; // in the window lastWindow
        qint64 firstWindow = 0;
        qint64 lastWindow = 0;
        qint64 windows = 0; // in how many windows it was heard
    };
    struct Source {
        qint64 window = 0; // the window count and extra belong to
        int count = 0;
        int extra = 0; // admitted beyond the limit for known ids
        bool told = false; // a refusal of this window was reported
        std::array<Claim, kIdsPerSource> claims {};
    };
    Claim* _claim(Source& source, quint64 id);

    int _perSecond;
    int _perIdPerSecond;
    qsizetype _maxSources;
    qint64 _windowStartMs = 0;
    qint64 _window = 0; // counts the windows
    bool _started = false;
    QHash<quint32, Source> _sources;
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
