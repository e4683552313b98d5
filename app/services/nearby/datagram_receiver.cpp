/*
 * Keeps a flood of discovery datagrams away from the event loop. A dedicated thread reads the
 * socket in batches with recvmmsg, passes each datagram through a rate limit per IPv4 address and
 * per claimed device id, and queues the admitted ones for the loop to take. The thread shares only
 * the queue, the wake-pending flag and the counters with take() and counts(), all under one mutex;
 * the rate table, the drop log and the untold counts belong to the receiving thread alone. An
 * eventfd lets the destructor stop the thread, which is joined before either descriptor is closed.
 */
#include "services/nearby/datagram_receiver.h"

#include "services/support/log_line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace flurbeam {

namespace {
// Datagrams read per system call, each into a buffer that holds the largest
// UDP payload.
constexpr int kBatch = 16;
// Sixteen 64 KiB buffers form one 1 MiB block, allocated once and reused for every batch.
constexpr size_t kBufferSize = 65536;

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

// --- DatagramRateLimit ---

namespace {
// An address not heard for this many windows is forgotten, its ids with it.
constexpr qint64 kRememberWindows = 30;
// The longest id read for the per-id count; longer ones are cut.
constexpr qsizetype kMaxIdBytes = 128;
} // namespace

DatagramRateLimit::DatagramRateLimit(int perSecond, qsizetype maxSources, int perIdPerSecond)
    : _perSecond(perSecond)
    , _perIdPerSecond(perIdPerSecond)
    , _maxSources(maxSources)
{
}

// Finds only the first occurrence of the id key as raw bytes, without parsing. It takes at most
// kMaxIdBytes up to the next quote, or to the end when there is none, and hashes them with a fixed
// seed so a given id always maps to the same number.
quint64 DatagramRateLimit::claimedId(const char* data, qsizetype size)
{
    static constexpr QByteArrayView key = "\"id\":\"";
    const QByteArrayView payload(data, size);
    const qsizetype at = payload.indexOf(key);
    if (at < 0)
        return 0;
    const QByteArrayView rest = payload.sliced(at + key.size());
    qsizetype end = rest.indexOf('"');
    if (end < 0)
        end = rest.size();
    const quint64 h = qHash(rest.first(std::min(end, kMaxIdBytes)), size_t(0x9e3779b97f4a7c15ULL));
    // A hash of 0 becomes 1, because 0 is reserved for "no id".
    return h ? h : 1;
}

// Returns the slot for id in the source's fixed array of kIdsPerSource claims, reusing a slot when
// id is not there yet.
DatagramRateLimit::Claim* DatagramRateLimit::_claim(Source& source, quint64 id)
{
    for (Claim& c : source.claims) {
        if (c.id == id)
            return &c;
    }
    // Replaced first: an empty slot, then an id first heard in this second (a
    // made-up one, most likely), then the id heard in the fewest seconds,
    // longest ago.
    const auto rank
        = [this](const Claim& c) { return std::tuple(c.id != 0, c.firstWindow != _window, c.windows, c.lastWindow); };
    // The smallest tuple wins, with false sorting before true. An empty slot therefore beats
    // everything, then an id first heard in the current window, then one heard in fewer windows,
    // then the older lastWindow.
    Claim* slot = &source.claims.front();
    for (Claim& c : source.claims) {
        if (rank(c) < rank(*slot))
            slot = &c;
    }
    *slot = Claim { id, 0, _window, 0, 0 };
    // The new slot has lastWindow 0, so admit() treats this as a new window for it and sets its
    // windows to 1.
    return slot;
}

DatagramRateLimit::Verdict DatagramRateLimit::admit(quint32 sourceAddress, qint64 nowMs, quint64 claimedId)
{
    // A window opens on the first call, after 1000 ms, or when the clock runs backwards. Windows
    // advance only when datagrams arrive, so kRememberWindows counts windows with traffic, not
    // seconds of wall time.
    if (!_started || nowMs - _windowStartMs >= 1000 || nowMs < _windowStartMs) {
        _started = true;
        _windowStartMs = nowMs;
        ++_window;
        // Pruning runs only once the table is at least half full; it forgets sources unheard for
        // more than kRememberWindows windows.
        if (_sources.size() >= _maxSources / 2)
            _sources.removeIf(
                [this](QHash<quint32, Source>::iterator entry) { return _window - entry->window > kRememberWindows; });
    }
    auto it = _sources.find(sourceAddress);
    if (it == _sources.end()) {
        // Many sources at once are each under the limit; the table stays bounded.
        if (_sources.size() >= _maxSources)
            return Verdict::Admitted;
        it = _sources.insert(sourceAddress, Source {});
    }
    Source& source = *it;
    // The first datagram of a source in a new window resets its counts and its reported flag.
    if (source.window != _window) {
        source.window = _window;
        source.count = 0;
        source.extra = 0;
        source.told = false;
    }
    ++source.count;
    // A claimedId of 0 skips the per-id count entirely.
    Claim* claim = claimedId ? _claim(source, claimedId) : nullptr;
    if (claim) {
        if (claim->lastWindow != _window) {
            claim->lastWindow = _window;
            claim->count = 0;
            ++claim->windows;
        }
        // An id over its own limit is refused even while its source is under the address limit.
        // Only the refusal at count limit + 1, the first of the window, is marked for logging.
        if (++claim->count > _perIdPerSecond)
            return claim->count == _perIdPerSecond + 1 ? Verdict::FirstRefusedForId : Verdict::Refused;
    }
    if (source.count <= _perSecond)
        return Verdict::Admitted;
    // Past the address limit, an id first heard in an earlier window gets up to perSecond more.
    // For example, with perSecond 200, datagrams 201 to 400 of a known id pass, while an id first
    // heard in this window is refused at 201.
    if (claim && claim->firstWindow < _window && source.extra < _perSecond) {
        ++source.extra;
        return Verdict::Admitted;
    }
    // told makes FirstRefused come at most once per source per window.
    if (source.told)
        return Verdict::Refused;
    source.told = true;
    return Verdict::FirstRefused;
}

// --- DatagramReceiver ---

DatagramReceiver::DatagramReceiver(int socketDescriptor, Options options, std::function<void()> wake,
    std::function<void(const QString& reason)> failed)
    : _options(options)
    , _wake(std::move(wake))
    , _failed(std::move(failed))
    , _rate(options.perSourcePerSecond, options.maxSources)
{
    // A close-on-exec duplicate lets the owner close its own socket without disturbing this
    // reader.
    _fd = ::fcntl(socketDescriptor, F_DUPFD_CLOEXEC, 0);
    _stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure no thread starts, so started() returns false; the destructor still closes
    // whichever descriptor did open.
    if (_fd < 0 || _stopFd < 0) {
        logLine(QStringLiteral("[DiscoveryService] Socket error: cannot read the socket: ") + errnoText(errno));
        return;
    }
    _buffers.reset(new char[kBatch * kBufferSize]);
    _thread = std::thread([this] { _run(); });
}

DatagramReceiver::~DatagramReceiver()
{
    // Writing to the eventfd wakes poll() in _run so the join cannot hang; the descriptors are
    // closed only after the thread has ended.
    if (_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(_stopFd, &one, sizeof one);
        _thread.join();
    }
    if (_fd >= 0)
        ::close(_fd);
    if (_stopFd >= 0)
        ::close(_stopFd);
}

std::vector<DatagramReceiver::Datagram> DatagramReceiver::take(qsizetype max, bool* more)
{
    std::vector<Datagram> out;
    std::lock_guard lock(_mutex);
    while (!_queue.empty() && qsizetype(out.size()) < max) {
        out.push_back(std::move(_queue.front()));
        _queue.pop_front();
    }
    // The wake flag clears only when the queue is drained, so a partial take brings no new wake
    // and the caller must follow *more.
    if (_queue.empty())
        _wakePending = false;
    if (more)
        *more = !_queue.empty();
    return out;
}

DatagramReceiver::Counts DatagramReceiver::counts() const
{
    std::lock_guard lock(_mutex);
    return _counts;
}

void DatagramReceiver::_run()
{
    pollfd fds[2] = { { _fd, POLLIN, 0 }, { _stopFd, POLLIN, 0 } };
    for (;;) {
        // Waits with no timeout on both the socket and the stop eventfd.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            _failed(errnoText(errno));
            return;
        }
        // A stop request wins over data that is still pending.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLNVAL) {
            _failed(errnoText(EBADF));
            return;
        }
        if (!_readAll())
            return;
    }
}

// Reads until the socket has nothing left; false when reading failed for good.
bool DatagramReceiver::_readAll()
{
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in sources[kBatch];
    for (;;) {
        // recvmmsg overwrites msg_namelen and msg_len, so every header is rebuilt before each
        // batch.
        std::memset(messages, 0, sizeof messages);
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = { _buffers.get() + i * kBufferSize, kBufferSize };
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
        }
        // With MSG_DONTWAIT, an empty socket returns EAGAIN, which ends the drain.
        const int n = ::recvmmsg(_fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            switch (errno) {
            case EAGAIN:
            case EINTR:
                return true;
            case ECONNREFUSED:
            case EHOSTUNREACH:
            case ENETUNREACH:
                continue; // a late ICMP report about an earlier send, not a broken socket
            default:
                _failed(errnoText(errno));
                return false;
            }
        }
        // One timestamp serves the whole batch.
        const qint64 now = _options.clock ? _options.clock() : monotonicMs();
        for (int i = 0; i < n; ++i) {
            const sockaddr_in& from = sources[i];
            // Senders that are not complete IPv4 addresses are skipped and not counted.
            if (messages[i].msg_hdr.msg_namelen < sizeof from || from.sin_family != AF_INET)
                continue;
            _accept(_buffers.get() + i * kBufferSize, qsizetype(messages[i].msg_len), ntohl(from.sin_addr.s_addr),
                ntohs(from.sin_port), now);
        }
        // A batch shorter than kBatch means the socket is drained.
        if (n < kBatch)
            return true;
        // A flood keeps the socket full: still notice a stop between batches.
        pollfd stop { _stopFd, POLLIN, 0 };
        if (::poll(&stop, 1, 0) > 0)
            return true;
    }
}

void DatagramReceiver::_accept(const char* data, qsizetype size, quint32 sourceV4, quint16 sourcePort, qint64 nowMs)
{
    // Rate limiting comes before queuing, so refused datagrams are never copied.
    const DatagramRateLimit::Verdict verdict = _rate.admit(sourceV4, nowMs, DatagramRateLimit::claimedId(data, size));
    if (verdict != DatagramRateLimit::Verdict::Admitted) {
        {
            std::lock_guard lock(_mutex);
            ++_counts.received;
            ++_counts.droppedByRate;
        }
        // _refusedUntold is bounded by maxSources: when a new source would exceed that, all
        // held-back counts are discarded.
        if (_refusedUntold.size() >= _options.maxSources && !_refusedUntold.contains(sourceV4))
            _refusedUntold.clear();
        qint64& untold = _refusedUntold[sourceV4];
        ++untold;
        // Only a first refusal is logged, carrying every refusal held back for that source since
        // its last report; the count then restarts at zero. A plain Refused only adds to the
        // count.
        if (verdict == DatagramRateLimit::Verdict::FirstRefused) {
            const QString source = QHostAddress(sourceV4).toString();
            _dropLog.log(source, QStringLiteral("rate"),
                QStringLiteral("[DiscoveryService] Dropped datagrams from ") + source
                    + QStringLiteral(": more than %1 a second").arg(_options.perSourcePerSecond),
                untold);
            untold = 0;
        } else if (verdict == DatagramRateLimit::Verdict::FirstRefusedForId) {
            const QString source = QHostAddress(sourceV4).toString();
            _dropLog.log(source, QStringLiteral("rate for id"),
                QStringLiteral("[DiscoveryService] Dropped datagrams from ") + source
                    + QStringLiteral(": more than %1 a second for one device").arg(_rate.perIdPerSecond()),
                untold);
            untold = 0;
        }
        return;
    }
    bool wake = false;
    bool full = false;
    {
        std::lock_guard lock(_mutex);
        ++_counts.received;
        // Admitted datagrams count as received whether or not the queue takes them.
        if (qsizetype(_queue.size()) >= _options.maxQueued) {
            ++_counts.droppedQueueFull;
            full = true;
        } else {
            _queue.push_back(Datagram { QByteArray(data, size), QHostAddress(sourceV4), sourcePort });
            // Only a push that finds no wake pending calls _wake, and the call happens after the
            // lock is released.
            wake = !_wakePending;
            _wakePending = true;
        }
    }
    if (full) {
        // Told once each time the queue runs full, with what was dropped since.
        ++_queueDropsUntold;
        // Logging happens only on the change into a full queue. For example, a run of 50 drops
        // logs 1 at once, and the other 49 are reported, together with the new drop, when the
        // queue next fills.
        if (!_queueWasFull) {
            _dropLog.log(QString(), QStringLiteral("queue"),
                QStringLiteral("[DiscoveryService] Dropped datagrams: the receive queue is full"), _queueDropsUntold);
            _queueDropsUntold = 0;
        }
    }
    // Any datagram that fits in the queue clears the flag and ends the run.
    _queueWasFull = full;
    if (wake)
        _wake();
}

} // namespace flurbeam
