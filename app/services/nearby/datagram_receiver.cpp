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
#include <unistd.h>

namespace flurbeam {

namespace {
// Datagrams read per system call, each into a buffer that holds the largest
// UDP payload.
constexpr int kBatch = 16;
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

DatagramRateLimit::DatagramRateLimit(int perSecond, qsizetype maxSources)
    : _perSecond(perSecond)
    , _maxSources(maxSources)
{
}

DatagramRateLimit::Verdict DatagramRateLimit::admit(quint32 source, qint64 nowMs)
{
    if (!_started || nowMs - _windowStartMs >= 1000 || nowMs < _windowStartMs) {
        _started = true;
        _windowStartMs = nowMs;
        _counts.clear();
    }
    auto it = _counts.find(source);
    if (it == _counts.end()) {
        // Many sources at once are each under the limit; the table stays bounded.
        if (_counts.size() >= _maxSources)
            return Verdict::Admitted;
        it = _counts.insert(source, 0);
    }
    const int count = ++*it;
    if (count <= _perSecond)
        return Verdict::Admitted;
    return count == _perSecond + 1 ? Verdict::FirstRefused : Verdict::Refused;
}

// --- DatagramReceiver ---

DatagramReceiver::DatagramReceiver(int socketDescriptor, Options options, std::function<void()> wake,
    std::function<void(const QString& reason)> failed)
    : _options(options)
    , _wake(std::move(wake))
    , _failed(std::move(failed))
    , _rate(options.perSourcePerSecond, options.maxSources)
{
    _fd = ::fcntl(socketDescriptor, F_DUPFD_CLOEXEC, 0);
    _stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_fd < 0 || _stopFd < 0) {
        logLine(QStringLiteral("[DiscoveryService] Socket error: cannot read the socket: ") + errnoText(errno));
        return;
    }
    _buffers.reset(new char[kBatch * kBufferSize]);
    _thread = std::thread([this] { _run(); });
}

DatagramReceiver::~DatagramReceiver()
{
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
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            _failed(errnoText(errno));
            return;
        }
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
        std::memset(messages, 0, sizeof messages);
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = { _buffers.get() + i * kBufferSize, kBufferSize };
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
        }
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
        const qint64 now = _options.clock ? _options.clock() : monotonicMs();
        for (int i = 0; i < n; ++i) {
            const sockaddr_in& from = sources[i];
            if (messages[i].msg_hdr.msg_namelen < sizeof from || from.sin_family != AF_INET)
                continue;
            _accept(_buffers.get() + i * kBufferSize, qsizetype(messages[i].msg_len), ntohl(from.sin_addr.s_addr),
                ntohs(from.sin_port), now);
        }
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
    const DatagramRateLimit::Verdict verdict = _rate.admit(sourceV4, nowMs);
    if (verdict != DatagramRateLimit::Verdict::Admitted) {
        {
            std::lock_guard lock(_mutex);
            ++_counts.received;
            ++_counts.droppedByRate;
        }
        if (_refusedUntold.size() >= _options.maxSources && !_refusedUntold.contains(sourceV4))
            _refusedUntold.clear();
        qint64& untold = _refusedUntold[sourceV4];
        ++untold;
        if (verdict == DatagramRateLimit::Verdict::FirstRefused) {
            const QString source = QHostAddress(sourceV4).toString();
            _dropLog.log(source, QStringLiteral("rate"),
                QStringLiteral("[DiscoveryService] Dropped datagrams from ") + source
                    + QStringLiteral(": more than %1 a second").arg(_options.perSourcePerSecond),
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
        if (qsizetype(_queue.size()) >= _options.maxQueued) {
            ++_counts.droppedQueueFull;
            full = true;
        } else {
            _queue.push_back(Datagram { QByteArray(data, size), QHostAddress(sourceV4), sourcePort });
            wake = !_wakePending;
            _wakePending = true;
        }
    }
    if (full) {
        // Told once each time the queue runs full, with what was dropped since.
        ++_queueDropsUntold;
        if (!_queueWasFull) {
            _dropLog.log(QString(), QStringLiteral("queue"),
                QStringLiteral("[DiscoveryService] Dropped datagrams: the receive queue is full"), _queueDropsUntold);
            _queueDropsUntold = 0;
        }
    }
    _queueWasFull = full;
    if (wake)
        _wake();
}

} // namespace flurbeam
