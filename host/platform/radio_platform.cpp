/*
 * Supplies the parts of the radio platform that look at this machine itself: the TCP probe that
 * RadioPlatform::probeTcp forwards to, the adapter list from Qt's interface enumeration with
 * default gateways read from the kernel's routing table, the program's own command line, and the
 * factory that picks a platform from those arguments. The functions keep no state between calls;
 * each opens, reads and closes what it needs. CreateRadioPlatform is meant to be fed the output of
 * ProcessArguments, and both sim and real code reuse ProbeTcp.
 */
#include "radio_platform.h"

#include "sim_radio_medium.h"
#include "unsupported_radio_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace flurbeam::platform {

bool RadioPlatform::probeTcp(const QString& address, int port, int timeoutMs)
{
    // The base implementation goes straight to the real probe; SimRadioMedium overrides it and
    // calls ProbeTcp only for addresses it treats as reachable.
    return ProbeTcp(address, port, timeoutMs);
}

bool ProbeTcp(const QString& address, int port, int timeoutMs)
{
    // Port 0, negative ports and anything above 65535 are rejected before a socket is made, as is
    // an empty address.
    if (address.isEmpty() || port <= 0 || port > 65535)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Non-blocking, so connect returns EINPROGRESS at once instead of blocking for the kernel's
    // own connect time-out; only poll below bounds the wait.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    const QByteArray text = address.toLatin1();
    // inet_pton takes dotted IPv4 text only, so a host name or an IPv6 address makes the probe
    // fail without any network traffic.
    if (::inet_pton(AF_INET, text.constData(), &sa.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    bool ok = false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // A zero return means the connection was made at once, which can happen for a local address.
    if (rc == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        // poll, not select: the descriptor may be above FD_SETSIZE in a busy process.
        pollfd pfd {};
        pfd.fd = fd;
        pfd.events = POLLOUT;
        // A negative time-out becomes 0, so poll returns at once and only a connect that has
        // already completed can count as accepted.
        const int ms = timeoutMs < 0 ? 0 : timeoutMs;
        // poll reports the socket writable both when the connect finished and when it failed, so
        // SO_ERROR decides; a time-out (0) or a poll error leaves ok false.
        if (::poll(&pfd, 1, ms) == 1) {
            int err = -1;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    // The socket is closed on every path past its creation; a successful probe keeps no connection
    // open.
    return ok;
}

namespace {

// Default gateways per interface name, from the kernel's routing table.
QHash<QString, QStringList> readGateways()
{
    // Maps interface name to its gateways; an unreadable routing table gives an empty map, so
    // every adapter then has no gateway.
    QHash<QString, QStringList> out;
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    f.readLine(); // header
    while (!f.atEnd()) {
        // simplified() collapses the tab-separated columns so split(' ') yields name, destination
        // and gateway as columns 0, 1 and 2.
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 3)
            continue;
        bool ok = false;
        const quint32 gw = cols.at(2).toUInt(&ok, 16);
        // A zero gateway marks an on-link route and is skipped; an unparsable hex field is skipped
        // too.
        if (!ok || gw == 0)
            continue;
        // The table holds the address in network byte order as a host-order hex word.
        const QString text = QHostAddress(ntohl(gw)).toString();
        QStringList& list = out[QString::fromLatin1(cols.at(0))];
        // One interface can list the same gateway on several routes; each address is kept once, in
        // first-seen order.
        if (!list.contains(text))
            list.append(text);
    }
    return out;
}

} // namespace

std::optional<QList<AdapterInfo>> ReadSystemAdapters(bool withGateways)
{
    // The routing table is read only when gateways are asked for, and once for all interfaces.
    const QHash<QString, QStringList> gateways = withGateways ? readGateways() : QHash<QString, QStringList>();
    QList<AdapterInfo> out;
    // Every interface Qt reports is listed, loopback and down ones included; the shown code always
    // returns a value, never an empty optional.
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        AdapterInfo a;
        a.adapterName = ni.name();
        a.friendlyName = ni.humanReadableName();
        // The description carries the system interface name as well, the same text as adapterName.
        a.description = ni.name();
        // An adapter counts as up only when it is both administratively up and running, so an up
        // interface without a carrier is reported down.
        a.up = ni.flags().testFlag(QNetworkInterface::IsUp) && ni.flags().testFlag(QNetworkInterface::IsRunning);
        for (const QNetworkAddressEntry& e : ni.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                a.ipv4Addresses.append(e.ip().toString());
        }
        // Looked up by the system interface name, the key the routing table uses; an interface
        // without a default route gets an empty list.
        a.ipv4Gateways = gateways.value(ni.name());
        out.append(a);
    }
    return out;
}

QStringList ProcessArguments()
{
#ifdef Q_OS_LINUX
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray all = f.readAll();
        // The kernel ends every argument with a NUL; dropping the last one keeps split from adding
        // an empty final argument, so "app\0--x\0" becomes "app" and "--x".
        if (all.endsWith('\0'))
            all.chop(1);
        QStringList out;
        for (const QByteArray& part : all.split('\0'))
            out.append(QString::fromLocal8Bit(part));
        return out;
    }
#endif
    // Used on other systems and when the process file cannot be opened.
    return QCoreApplication::arguments();
}

std::unique_ptr<RadioPlatform> CreateRadioPlatform(const QStringList& arguments)
{
    // Unknown arguments are ignored, and when an option appears twice the later one wins.
    QString medium, node, address;
    for (const QString& a : arguments) {
        // The mid() offsets are the prefix lengths: 15 for "--radio-medium=", 13 for
        // "--radio-node=" and 16 for "--radio-address=".
        if (a.startsWith(QLatin1String("--radio-medium=")))
            medium = a.mid(15);
        else if (a.startsWith(QLatin1String("--radio-node=")))
            node = a.mid(13);
        else if (a.startsWith(QLatin1String("--radio-address=")))
            address = a.mid(16);
    }
    // The node name and address only matter with a medium folder; left empty, SimRadioMedium fills
    // in its own defaults.
    if (!medium.isEmpty()) {
        SimRadioMedium::Options options;
        options.folder = medium;
        options.node = node;
        options.hotspotAddress = address;
        return std::make_unique<SimRadioMedium>(options);
    }
    return std::make_unique<UnsupportedRadioPlatform>();
}

} // namespace flurbeam::platform
