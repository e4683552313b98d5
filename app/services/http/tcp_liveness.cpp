#include "services/http/tcp_liveness.h"

#include <QAbstractSocket>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace flurbeam {

namespace {

constexpr int kIdleSeconds = 10;
constexpr int kIntervalSeconds = 5;
constexpr int kProbes = 3;
// Also bounds the probes: the connection ends this long after the peer last
// answered, whichever of data or probes went unanswered.
constexpr unsigned kUserTimeoutMs = 30000;

} // namespace

bool watchLiveness(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    if (descriptor < 0)
        return false;
    const int fd = int(descriptor);
    const int on = 1;
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kIdleSeconds, sizeof kIdleSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kIntervalSeconds, sizeof kIntervalSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kProbes, sizeof kProbes) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs) == 0 && ok;
    return ok;
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

bool watchLiveness(QAbstractSocket* socket)
{
    if (!socket)
        return false;
    // Qt's own option sets SO_KEEPALIVE on other systems as well.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, QVariant(1));
    return watchLiveness(socket->socketDescriptor());
}

} // namespace flurbeam
