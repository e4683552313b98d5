#pragma once

// A hostile device for the client's tests: it listens on 127.0.0.1 and
// serves each connection from its own thread with blocking writes, as fast
// as the client takes them, the way a flooder elsewhere on the network
// would. Also the process's resident memory, to check what a flood costs.
#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testing {

class FloodingPeer {
public:
    // serve(fd) answers one connection; it ends when the client closes or the budget is spent.
    explicit FloodingPeer(std::function<void(FloodingPeer&, int)> serve)
        : _serve(std::move(serve))
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(_listener, 8) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen");
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { _run(); });
    }
    ~FloodingPeer()
    {
        _stop = true;
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        ::close(_listener);
    }
    FloodingPeer(const FloodingPeer&) = delete;
    FloodingPeer& operator=(const FloodingPeer&) = delete;

    quint16 port() const { return _port; }

    // Far beyond any limit of the client.
    static constexpr qint64 kBudget = 512LL << 20;
    std::atomic<qint64> sent { 0 };
    std::atomic<bool> closedByClient { false };

    // The request's header, or empty when the connection ended first.
    QByteArray readHeader(int fd)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            request.append(buffer, n);
        }
        return request;
    }
    // False once the client closed (or the budget is spent, or the test ends).
    bool write(int fd, const QByteArray& bytes)
    {
        for (qsizetype off = 0; off < bytes.size();) {
            if (_stop || sent >= kBudget)
                return false;
            const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
            if (n <= 0) {
                closedByClient = true;
                return false;
            }
            off += n;
            sent += n;
        }
        return true;
    }
    void flood(int fd, const QByteArray& piece)
    {
        while (write(fd, piece)) { }
    }

private:
    void _run()
    {
        while (!_stop) {
            const int fd = ::accept(_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            _serve(*this, fd);
            ::close(fd);
        }
    }

    std::function<void(FloodingPeer&, int)> _serve;
    int _listener = -1;
    quint16 _port = 0;
    std::atomic<bool> _stop { false };
    std::thread _thread;
};

struct Memory {
    double rssMiB = 0;
    double peakMiB = 0; // since the last resetPeak()
};

inline Memory memory()
{
    Memory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const double kib = line.mid(6).trimmed().split(' ').first().toDouble();
        if (line.startsWith("VmRSS:"))
            m.rssMiB = kib / 1024.0;
        else if (line.startsWith("VmHWM:"))
            m.peakMiB = kib / 1024.0;
    }
    return m;
}

// Starts a new peak from the current resident set.
inline bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace testing
