/*
 * Runs LAN peer discovery over one UDP socket on the discovery port. It broadcasts and multicasts
 * its own packets, has a receiver read datagrams off the socket's descriptor and post them to the
 * event loop in slices, and keeps a bounded map of the peers it has heard. A generation counter,
 * bumped on every fresh start, on stop and on destruction, lets queued timers and callbacks from
 * an earlier run see that they are stale and do nothing. When the socket errors, closes or keeps
 * failing to send, the service drops it and schedules a rebind, which retries after kRebindRetryMs
 * while the same run is active. Incoming packets answer DISCOVER, feed the air grab callbacks, or
 * add and remove peers when this side is not a receiver.
 */
#include "services/nearby/discovery_service.h"

#include "config/constants.h"
#include "services/nearby/network_info_service.h"
#include "services/support/log_line.h"

#include <QNetworkInterface>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace flurbeam {

namespace {
// A function-local static, so the group address is built once, on first use, and shared by every
// join.
const QHostAddress& multicastGroup()
{
    static const QHostAddress group(QStringLiteral("224.0.0.167"));
    return group;
}

// A receiver sends its ANNOUNCE to a DISCOVER sender once at once and once more this many
// milliseconds later.
constexpr int kSecondAnswerDelayMs = 80;
// Wait before the next rebind attempt after one has failed.
constexpr int kRebindRetryMs = 2000;
// Bounds for a received ttlMs: 100 becomes 1000 and 120000 becomes 60000.
constexpr qint64 kMinTtlMs = 1000;
constexpr qint64 kMaxTtlMs = 60000;

// Turns an IPv4-mapped IPv6 source into dotted IPv4, so that it compares equal to the entries of
// localIps and to declared addresses.
QString sourceText(const QHostAddress& source)
{
    bool isV4 = false;
    const quint32 v4 = source.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : source.toString();
}

// The declared address of a peer, when it is a LAN address in dotted IPv4 form.
std::optional<QString> declaredLanIp(const NearbyDevice& device)
{
    // Devices without a LAN address give nothing; otherwise the result is whatever dottedIpv4
    // makes of the ip.
    if (!device.hasLanIp())
        return std::nullopt;
    return dottedIpv4(device.ip());
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// --- DiscoveredDeviceMap ---

DiscoveredDeviceMap::Inserted DiscoveredDeviceMap::insert(const NearbyDevice& device, bool confirmed)
{
    // A known id is updated in place. A confirmed sighting marks it confirmed, while an
    // unconfirmed one from a changed ip drops the confirmation. An unconfirmed one from the same
    // ip leaves the mark as it was.
    const auto known = _index.constFind(device.id());
    if (known != _index.cend()) {
        if (confirmed)
            _confirmed.insert(device.id());
        else if ((*known)->ip() != device.ip())
            _confirmed.remove(device.id());
        // _firstHeard holds when an id was first stored; once a sighting comes kRecurringAfterMs
        // or more after that, the entry goes, and from then on the device counts as recurring when
        // a victim is chosen.
        if (const auto first = _firstHeard.constFind(device.id());
            first != _firstHeard.cend() && device.lastSeen().toMSecsSinceEpoch() - *first >= kRecurringAfterMs)
            _firstHeard.erase(first);
        **known = device;
        return {};
    }
    Inserted result;
    // Full: a new id may only come in by pushing another one out.
    if (qsizetype(_devices.size()) >= kMaxDevices) {
        // The least recently seen of the unconfirmed, one heard only once
        // before one heard again; of all, only for a confirmed newcomer.
        auto victim = _devices.end();
        // Starting at true lets the first unconfirmed candidate win and lets any heard-once device
        // beat a recurring one.
        bool victimRecurs = true;
        for (auto it = _devices.begin(); it != _devices.end(); ++it) {
            if (_confirmed.contains(it->id()))
                continue;
            const bool recurs = !_firstHeard.contains(it->id());
            // Heard-once beats recurring, then the oldest lastSeen wins within the same class: a
            // heard-once device seen at 10:00 is evicted before a recurring one seen at 9:00.
            if (victim == _devices.end() || (victimRecurs && !recurs)
                || (recurs == victimRecurs && it->lastSeen() < victim->lastSeen())) {
                victim = it;
                victimRecurs = recurs;
            }
        }
        // Only reached when every stored device is confirmed; a confirmed newcomer then pushes out
        // the oldest of them.
        if (victim == _devices.end() && confirmed) {
            victim = _devices.begin();
            for (auto it = _devices.begin(); it != _devices.end(); ++it) {
                if (it->lastSeen() < victim->lastSeen())
                    victim = it;
            }
        }
        // Every slot is confirmed and the newcomer is not, so it is not stored and nothing is
        // evicted.
        if (victim == _devices.end())
            return { false, std::nullopt };
        // The id is cleared from the index, the confirmed set and the first-heard times before the
        // node is erased, since the victim iterator is invalid afterwards.
        result.evicted = victim->id();
        _index.remove(*result.evicted);
        _confirmed.remove(*result.evicted);
        _firstHeard.remove(*result.evicted);
        _devices.erase(victim);
    }
    // The new device goes at the end, the index keeps the iterator to that node, and its
    // first-heard time marks it as heard once.
    _devices.push_back(device);
    _index.insert(device.id(), std::prev(_devices.end()));
    _firstHeard.insert(device.id(), device.lastSeen().toMSecsSinceEpoch());
    if (confirmed)
        _confirmed.insert(device.id());
    return result;
}

// Gives false for an unknown id. The node is erased through the stored iterator before the index
// entry that holds it.
bool DiscoveredDeviceMap::remove(const QString& id)
{
    const auto it = _index.constFind(id);
    if (it == _index.cend())
        return false;
    _devices.erase(*it);
    _index.erase(it);
    _confirmed.remove(id);
    _firstHeard.remove(id);
    return true;
}

// Gives a copy, so a caller may keep it while the map changes.
std::optional<NearbyDevice> DiscoveredDeviceMap::value(const QString& id) const
{
    const auto it = _index.constFind(id);
    if (it == _index.cend())
        return std::nullopt;
    return **it;
}

// --- DiscoveryService ---

DiscoveryService::DiscoveryService(QObject* parent)
    : QObject(parent)
{
}

// Callbacks are cleared first, so nothing done during teardown reaches a listener.
DiscoveryService::~DiscoveryService()
{
    // Nobody listens any more; close without a BYE (stopDiscovery sends one).
    onDeviceFound = nullptr;
    onDeviceLost = nullptr;
    onAirGrabReceived = nullptr;
    onAirCancelReceived = nullptr;
    onAirClaimReceived = nullptr;
    // Any timer lambda still queued compares this against the generation it captured and returns.
    ++generation;
    isRunning = false;
    _stopTimers();
    rebindTimer.reset();
    secondAnswerTimers.clear();
    _forgetSocket();
}

// For a non-receiver, a packet without a role or with the role "receiver" passes and one with any
// other role is refused; a receiver accepts all.
bool DiscoveryService::shouldAcceptPacket(bool isReceiver, const std::optional<QString>& role)
{
    return isReceiver || !role || *role == QLatin1String("receiver");
}

// A running service with a socket only takes the new settings, rejoins multicast and sends a
// burst, keeping its peers. Otherwise a new generation starts with empty maps.
bool DiscoveryService::startDiscovery(bool passive, bool receiver, const NearbyDevice& device)
{
    localDevice = device;
    isPassive = passive;
    isReceiver = receiver;

    if (isRunning && socket) {
        refreshInterfacesAndMulticast();
        _refreshTimers();
        triggerBurst();
        return true;
    }

    const quint64 g = ++generation;
    rebindTimer.reset();
    secondAnswerTimers.clear();
    discoveredDevices.clear();
    sourceAddresses.clear();
    isRunning = true;
    consecutiveSendFailures = 0;
    _refreshLocalIps();
    // Checks that nothing stopped or restarted the run while the local addresses were read.
    if (!isRunning || generation != g)
        return false;

    // The run stays active when the bind fails: a rebind is scheduled and the timers run, yet the
    // caller is told false.
    if (!_openAndAttachSocket(g)) {
        _scheduleSocketRebind(g);
        _refreshTimers();
        return false;
    }
    _scheduleInitialBurst();
    _refreshTimers();
    _scheduleFirstSweep();
    logLine(QStringLiteral("[DiscoveryService] Started (receiver=%1, passive=%2) on port %3 for %4")
                .arg(boolText(isReceiver), boolText(isPassive))
                .arg(kDiscoveryPort)
                .arg(localDevice->name()));
    return true;
}

void DiscoveryService::stopDiscovery()
{
    // Bumped first, so a rebind or delayed answer firing during the stop finds its generation
    // stale.
    ++generation;
    _cancelBurstTimers();
    firstSweepTimer.reset();
    rebindTimer.reset();
    secondAnswerTimers.clear();
    // The BYE goes out before isRunning is cleared, since _sendBroadcastPayload sends nothing once
    // the run is stopped.
    if (socket && localDevice)
        _sendBroadcastPayload(QStringLiteral("BYE"));
    isRunning = false;
    _stopTimers();
    _forgetSocket();
    discoveredDevices.clear();
    sourceAddresses.clear();
    logLine(QStringLiteral("[DiscoveryService] Stopped discovery"));
}

QString DiscoveryService::_announceOrDiscover() const
{
    // A receiver announces itself; any other side asks who is there.
    return isReceiver ? QStringLiteral("ANNOUNCE") : QStringLiteral("DISCOVER");
}

// --- socket ---

QUdpSocket* DiscoveryService::_bindDiscoverySocket()
{
    // Created with the service as parent, and deleted at once when the bind fails.
    auto* s = new QUdpSocket(this);
    // Address reuse lets a second instance (or a quick restart) share the
    // port; Qt switches broadcast on for every UDP socket.
    if (!s->bind(
            QHostAddress::AnyIPv4, kDiscoveryPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        logLine(QStringLiteral("[DiscoveryService] Failed to bind discovery socket: ") + s->errorString());
        delete s;
        return nullptr;
    }
    // A multicast TTL of 1 keeps the packets on the local link.
    s->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    // Room for a burst while the loop is busy: a flood must not push a
    // genuine DISCOVER out of the queue (the system caps what it grants).
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    return s;
}

qint64 DiscoveryService::_writeDatagram(const QNetworkDatagram& datagram)
{
    // Without a socket it answers -1, like a failed write, so callers need no separate check.
    if (!socket)
        return -1;
    return socket->writeDatagram(datagram);
}

bool DiscoveryService::_openAndAttachSocket(quint64 g)
{
    QUdpSocket* s = _bindDiscoverySocket();
    if (!s)
        return false;
    // If the run was stopped or restarted while binding, the new socket is thrown away rather than
    // attached to the wrong run.
    if (!isRunning || generation != g) {
        s->close();
        s->deleteLater();
        return false;
    }
    s->setParent(this);
    _joinMulticastOnLanInterfaces(s);
    socket = s;
    consecutiveSendFailures = 0;
    // Each handler captures the socket it was made for, so signals from a socket that has since
    // been replaced are ignored.
    connect(s, &QUdpSocket::errorOccurred, this, [this, s] { _onSocketError(s); });
    connect(s, &QUdpSocket::stateChanged, this, [this, s](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            _onSocketClosed(
                s, QStringLiteral("[DiscoveryService] UDP socket closed by OS — scheduling self-heal rebind"));
    });
    connect(s, &QUdpSocket::readChannelFinished, this, [this, s] {
        _onSocketClosed(s, QStringLiteral("[DiscoveryService] UDP socket stream ended — scheduling self-heal rebind"));
    });
    // Reads from the start: what arrived before this waits in the socket.
    _startReceiving(s);
    return true;
}

bool DiscoveryService::_joinMulticastGroup(QUdpSocket* s, int interfaceIndex, QString* error)
{
    // QUdpSocket keeps the reason of a failed join to itself; errno still has it.
    errno = 0;
    // An index of 0 or less joins on the system's default interface.
    const bool ok = interfaceIndex > 0
        ? s->joinMulticastGroup(multicastGroup(), QNetworkInterface::interfaceFromIndex(interfaceIndex))
        : s->joinMulticastGroup(multicastGroup());
    if (!ok && error)
        *error = errno ? QString::fromLocal8Bit(std::strerror(errno)) : s->errorString();
    return ok;
}

void DiscoveryService::_joinMulticastOnLanInterfaces(QUdpSocket* s)
{
    bool joined = false;
    QString error;
    // While set, _onSocketError ignores errors, so a join that fails on one interface does not
    // tear the socket down.
    _inOwnSocketCall = true;
    try {
        for (const NetworkInterfaceInfo& info : NetworkInfoService::getLanInterfaces()) {
            if (_joinMulticastGroup(s, info.index, &error))
                joined = true;
            else
                logLine(QStringLiteral("[DiscoveryService] Multicast join note on ") + info.name + QStringLiteral(": ")
                    + error);
        }
    } catch (const std::exception&) {
        // An exception while listing interfaces counts as no join, so the default join below is
        // still tried.
        joined = false;
    }
    // The default join is tried only when no interface join succeeded.
    if (!joined && !_joinMulticastGroup(s, 0, &error))
        logLine(QStringLiteral("[DiscoveryService] Default multicast join note: ") + error);
    _inOwnSocketCall = false;
}

void DiscoveryService::_forgetSocket()
{
    // The receiver goes first, since it reads from this socket's descriptor.
    _receiver.reset();
    QUdpSocket* s = socket;
    socket = nullptr;
    if (!s)
        return;
    // Signals are cut before close, so the close's state change does not call _onSocketClosed;
    // deleteLater lets this run from inside one of the socket's own signals.
    s->disconnect(this);
    s->close();
    s->deleteLater();
}

void DiscoveryService::_startReceiving(QUdpSocket* s)
{
    _receiver.reset();
    // Bumped even when nothing starts, so failures reported by an older receiver no longer match
    // in _onReceiveFailed.
    const quint64 g = ++_receiverGeneration;
    if (s->socketDescriptor() < 0)
        return; // a socket that is not bound hears nothing
    DatagramReceiver::Options options;
    options.perSourcePerSecond = kMaxDatagramsPerSecond;
    options.clock = _receiveClock;
    // Both run on the receiving thread: they only post to this loop.
    auto wake = [this] { QMetaObject::invokeMethod(this, &DiscoveryService::_takeReceived, Qt::QueuedConnection); };
    auto failed = [this, g](const QString& reason) {
        QMetaObject::invokeMethod(
            this, [this, g, reason] { _onReceiveFailed(g, reason); }, Qt::QueuedConnection);
    };
    _receiver = std::make_unique<DatagramReceiver>(int(s->socketDescriptor()), options, wake, failed);
    // A receiver that cannot start is reported through the same queued failure path as one that
    // fails later.
    if (!_receiver->started())
        QMetaObject::invokeMethod(
            this, [this, g] { _onReceiveFailed(g, QStringLiteral("cannot read the socket")); }, Qt::QueuedConnection);
}

void DiscoveryService::_takeReceived()
{
    if (!_receiver)
        return;
    // A slice per turn of the loop, so that other work comes in between.
    constexpr qsizetype kDatagramsPerTurn = 64;
    bool more = false;
    // At most 64 datagrams per turn; more tells whether others are still waiting.
    const std::vector<DatagramReceiver::Datagram> batch = _receiver->take(kDatagramsPerTurn, &more);
    // A callback may delete the service; the guarded pointer then stops the loop before it touches
    // freed members.
    QPointer<DiscoveryService> self(this);
    for (const DatagramReceiver::Datagram& d : batch) {
        _handleIncomingDatagram(d.payload, d.source, d.sourcePort);
        if (!self)
            return;
    }
    // Leftovers are taken on a later turn rather than in this one.
    if (more && _receiver)
        QMetaObject::invokeMethod(this, &DiscoveryService::_takeReceived, Qt::QueuedConnection);
}

void DiscoveryService::_onReceiveFailed(quint64 receiverGeneration, const QString& reason)
{
    // A failure from a replaced receiver, or one arriving after the socket is gone, is ignored.
    if (receiverGeneration != _receiverGeneration || !socket)
        return;
    logLine(QStringLiteral("[DiscoveryService] Socket error: ") + reason);
    _forgetSocket();
    if (isRunning)
        _scheduleSocketRebind(generation);
}

void DiscoveryService::_onSocketError(QUdpSocket* from)
{
    // Errors raised during the service's own sends and joins, or by a socket already replaced, do
    // not trigger a rebind.
    if (_inOwnSocketCall || from != socket)
        return;
    logLine(QStringLiteral("[DiscoveryService] Socket error: ") + from->errorString());
    _forgetSocket();
    if (isRunning)
        _scheduleSocketRebind(generation);
}

void DiscoveryService::_onSocketClosed(QUdpSocket* from, const QString& logText)
{
    if (from != socket)
        return;
    // Unlike _forgetSocket it does not close the socket again, since the system has already closed
    // it; the log and rebind happen only while running.
    _receiver.reset();
    socket->disconnect(this);
    socket->deleteLater();
    socket = nullptr;
    if (isRunning) {
        logLine(logText);
        _scheduleSocketRebind(generation);
    }
}

void DiscoveryService::_scheduleSocketRebind(quint64 g, int delayMs)
{
    // Does nothing when stopped, stale, or while an attempt is in progress.
    if (!isRunning || generation != g || rebindInProgress)
        return;
    rebindTimer = _timers->singleShot(delayMs, [this, g] {
        // Re-checked when the timer fires: a socket already present means another path reopened it
        // in the meantime.
        if (!isRunning || generation != g || socket || rebindInProgress)
            return;
        // Set during the attempt, so rebinds scheduled by errors raised while opening are ignored.
        rebindInProgress = true;
        bool ok = false;
        try {
            // The interface cache is dropped so the attempt sees the current interfaces and
            // addresses.
            NetworkInfoService::invalidateInterfaceCache();
            _refreshLocalIps();
            ok = _openAndAttachSocket(g);
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok && isRunning && generation == g) {
            logLine(
                QStringLiteral("[DiscoveryService] Self-healed UDP discovery socket on port %1").arg(kDiscoveryPort));
            _scheduleInitialBurst();
            rebindInProgress = false;
            return;
        }
        // Cleared before retrying, because the scheduler refuses to run while the flag is set.
        rebindInProgress = false;
        if (isRunning && generation == g)
            _scheduleSocketRebind(g, kRebindRetryMs);
    });
}

void DiscoveryService::_refreshLocalIps()
{
    const QStringList ips = NetworkInfoService::getLocalIpAddresses();
    localIps = QSet<QString>(ips.begin(), ips.end());
    // If the local device's ip is no longer one of ours, the first current address replaces it;
    // with no addresses at all it keeps its old ip.
    if (localDevice && !ips.isEmpty() && !ips.contains(localDevice->ip()))
        localDevice = localDevice->copyWith({ .ip = ips.first() });
}

void DiscoveryService::refreshInterfacesAndMulticast()
{
    if (!isRunning)
        return;
    NetworkInfoService::invalidateInterfaceCache();
    _refreshLocalIps();
    // Without a socket it tries to reopen one and bursts only if that works; otherwise it joins
    // the group again on the current interfaces.
    if (!socket) {
        if (_openAndAttachSocket(generation))
            _scheduleInitialBurst();
    } else {
        _joinMulticastOnLanInterfaces(socket);
    }
}

// --- sending ---

void DiscoveryService::_sendBroadcastPayload(const QString& type, const OrderedJsonObject& extra)
{
    // Sends only during a run with a local device; a missing socket schedules a rebind instead.
    if (!isRunning || !localDevice)
        return;
    if (!socket) {
        _scheduleSocketRebind(generation);
        return;
    }
    try {
        const QStringList localAddresses = NetworkInfoService::getLocalIpAddresses();
        // No local address means no network to send on; this does not count as a send failure.
        if (localAddresses.isEmpty())
            return;
        const QList<NetworkInterfaceInfo> interfaces = NetworkInfoService::getLanInterfaces();
        const QByteArray payload = DiscoveryPacket::encode(type, isReceiver, *localDevice, extra);

        int sent = 0;
        _inOwnSocketCall = true;
        for (const QString& target : NetworkInfoService::getBroadcastAddresses()) {
            const QHostAddress address(target);
            if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // Limited broadcast and multicast leave by one interface only, and
            // fail outright on a host without a default route: send them once
            // per LAN interface. A subnet broadcast goes out where its subnet is.
            QList<int> via;
            const bool subnetBroadcast
                = target.endsWith(QLatin1String(".255")) && target != QLatin1String("255.255.255.255");
            const QString prefix = target.left(target.size() - 3);
            for (const NetworkInterfaceInfo& iface : interfaces) {
                if (subnetBroadcast
                    && std::none_of(iface.addresses.begin(), iface.addresses.end(),
                        [&](const QString& a) { return a.startsWith(prefix); }))
                    continue;
                via.append(iface.index);
            }
            // No matching interface leaves index 0, so the system picks the route.
            if (via.isEmpty())
                via.append(0);
            for (int index : via) {
                QNetworkDatagram datagram(payload, address, kDiscoveryPort);
                if (index > 0)
                    datagram.setInterfaceIndex(uint(index));
                if (_writeDatagram(datagram) > 0)
                    ++sent;
            }
        }
        _inOwnSocketCall = false;

        // One successful write anywhere resets the failure count.
        if (sent > 0) {
            consecutiveSendFailures = 0;
            return;
        }
        ++consecutiveSendFailures;
        // On the third send in a row where every write fails, the socket is dropped and rebuilt.
        if (consecutiveSendFailures > 2 && isRunning) {
            logLine(QStringLiteral("[DiscoveryService] Repeated UDP send failures — rebinding discovery socket"));
            _forgetSocket();
            _scheduleSocketRebind(generation);
        }
    } catch (const std::exception& e) {
        // The flag is cleared here too, or later socket errors would go unheeded.
        _inOwnSocketCall = false;
        logLine(QStringLiteral("[DiscoveryService] Broadcast error: ") + QString::fromLocal8Bit(e.what()));
    }
}

void DiscoveryService::_sendDirect(
    const QString& address, quint16 port, const QString& type, const OrderedJsonObject& extra)
{
    // Needs only a socket and a local device, not a running service. A failed write is logged and
    // does not count towards consecutiveSendFailures.
    if (!socket || !localDevice)
        return;
    const QHostAddress target(address);
    if (target.isNull()) {
        logLine(QStringLiteral("[DiscoveryService] Direct send error: bad address ") + address);
        return;
    }
    _inOwnSocketCall = true;
    const qint64 written = _writeDatagram(
        QNetworkDatagram(DiscoveryPacket::encode(type, isReceiver, *localDevice, extra), target, port));
    _inOwnSocketCall = false;
    if (written < 0)
        logLine(
            QStringLiteral("[DiscoveryService] Direct send error: ") + (socket ? socket->errorString() : QString()));
}

// The offer's JSON goes with its remaining lifetime in milliseconds; receivers clamp that value
// into 1000 to 60000.
OrderedJsonObject DiscoveryService::_airExtra(const AirGrabSession& offer)
{
    OrderedJsonObject extra;
    extra.insert(QStringLiteral("air"), offer.toJson());
    extra.insert(QStringLiteral("ttlMs"), qint64(offer.remainingDuration().count()));
    return extra;
}

void DiscoveryService::sendAirGrabDirect(const NearbyDevice& device, const AirGrabSession& offer)
{
    // A device without a declared LAN address gets no direct offer.
    const auto ip = declaredLanIp(device);
    if (!ip)
        return;
    _sendDirect(*ip, kDiscoveryPort, QStringLiteral("AIR_GRAB"), _airExtra(offer));
}

void DiscoveryService::broadcastAirGrab(const AirGrabSession& offer)
{
    const OrderedJsonObject extra = _airExtra(offer);
    // Each known peer gets the offer by unicast as well as by broadcast, so it may receive it
    // twice.
    for (const NearbyDevice& device : discoveredDevices.values()) {
        if (const auto ip = declaredLanIp(device))
            _sendDirect(*ip, kDiscoveryPort, QStringLiteral("AIR_GRAB"), extra);
    }
    _sendBroadcastPayload(QStringLiteral("AIR_GRAB"), extra);
}

void DiscoveryService::broadcastAirCancel(const QString& token)
{
    OrderedJsonObject extra;
    extra.insert(QStringLiteral("token"), token);
    _sendBroadcastPayload(QStringLiteral("AIR_CANCEL"), extra);
}

void DiscoveryService::sendAirClaim(const AirGrabSession& offer)
{
    OrderedJsonObject extra;
    extra.insert(QStringLiteral("token"), offer.token());
    // The claim goes straight to the sender's declared address when it has one, and is broadcast
    // in any case.
    if (const auto ip = declaredLanIp(offer.sender()))
        _sendDirect(*ip, kDiscoveryPort, QStringLiteral("AIR_CLAIM"), extra);
    _sendBroadcastPayload(QStringLiteral("AIR_CLAIM"), extra);
}

// --- receiving ---

void DiscoveryService::_storePeer(const NearbyDevice& peer, const QString& sourceAddress, bool confirmed)
{
    // A full map with no room drops the peer without any callback.
    const DiscoveredDeviceMap::Inserted inserted = discoveredDevices.insert(peer, confirmed);
    if (!inserted.stored)
        return;
    // The datagram's source address is kept beside the declared ip, since a BYE is accepted from
    // either.
    sourceAddresses.insert(peer.id(), sourceAddress);
    // The evicted peer is reported lost before the newcomer is reported found.
    if (const std::optional<QString>& evicted = inserted.evicted) {
        sourceAddresses.remove(*evicted);
        if (onDeviceLost)
            onDeviceLost(*evicted);
    }
    if (onDeviceFound)
        onDeviceFound(peer);
}

void DiscoveryService::_handleIncomingDatagram(
    const QByteArray& payload, const QHostAddress& source, quint16 sourcePort)
{
    try {
        const QString s = sourceText(source);
        const QDateTime now = QDateTime::currentDateTime();
        DiscoveryPacketRead read = DiscoveryPacket::read(payload, now);
        if (!read.packet) {
            _dropLog.log(s, read.dropReason,
                QStringLiteral("[DiscoveryService] Dropped datagram from ") + s + QStringLiteral(": ")
                    + read.dropReason);
            return;
        }
        const DiscoveryPacket& packet = *read.packet;
        const NearbyDevice& d = packet.device;
        const std::optional<QString> declared = declaredLanIp(d);

        if (localDevice) {
            // Our own packets are ignored: same id, or sent from one of our addresses, or
            // declaring one of them.
            if (d.id() == localDevice->id() || localIps.contains(s) || (declared && localIps.contains(*declared)))
                return;
        }

        const QString a = declared.value_or(s);
        const NearbyDevice peer = d.copyWith({ .ip = a, .lastSeen = now, .connectionType = QStringLiteral("lan") });
        const QString type = packet.type.value_or(QString());

        if (type == QLatin1String("AIR_GRAB")) {
            if (!packet.air)
                return;
            const NearbyDevice& offered = packet.air->sender();
            // The offer's sender keeps its own declared LAN address if it has one, else it takes
            // the peer's address.
            const QString senderIp = declaredLanIp(offered).value_or(a);
            AirGrabSession offer = packet.air->copyWith(
                offered.copyWith({ .ip = senderIp, .lastSeen = now, .connectionType = QStringLiteral("lan") }));
            // A ttlMs replaces the offer's expiry with now plus the clamped value: ttlMs 500
            // expires one second from now.
            if (packet.ttlMs)
                offer = offer.copyWith(offer.sender(), now.addMSecs(std::clamp(*packet.ttlMs, kMinTtlMs, kMaxTtlMs)));
            // Expired offers are dropped without a callback.
            if (!offer.isExpired(now) && onAirGrabReceived)
                onAirGrabReceived(offer, s);
            return;
        }
        if (type == QLatin1String("AIR_CANCEL")) {
            if (packet.token && onAirCancelReceived)
                onAirCancelReceived(*packet.token, s);
            return;
        }
        if (type == QLatin1String("AIR_CLAIM")) {
            if (!packet.token)
                return;
            // The claimer is whoever sent the datagram, not whatever it declares.
            // It is not stored: the stager checks the claim against the address
            // it already knows for that device, and only then records it.
            const NearbyDevice claimer = peer.copyWith({ .ip = s });
            if (onAirClaimReceived)
                onAirClaimReceived(*packet.token, claimer);
            return;
        }

        if (type == QLatin1String("DISCOVER") && isReceiver && localDevice) {
            // Answers go to where the datagram came from, never to the declared address.
            const QString announce = QStringLiteral("ANNOUNCE");
            // One answer goes to the discovery port and, when the sender used another port, one
            // more to that port.
            _sendDirect(s, kDiscoveryPort, announce);
            if (sourcePort != kDiscoveryPort)
                _sendDirect(s, sourcePort, announce);
            const quint64 g = generation;
            // Finished timers are pruned first, so the list does not grow with every DISCOVER.
            std::erase_if(secondAnswerTimers, [](const auto& t) { return !t->isActive(); });
            // The captured generation makes the delayed answer skip itself after a stop or
            // restart.
            secondAnswerTimers.push_back(_timers->singleShot(kSecondAnswerDelayMs, [this, s, g, announce] {
                if (isRunning && isReceiver && generation == g)
                    _sendDirect(s, kDiscoveryPort, announce);
            }));
        }

        // Only a non-receiver keeps peers, and it takes only packets that shouldAcceptPacket
        // passes.
        if (!isReceiver && shouldAcceptPacket(isReceiver, packet.role)) {
            if (type == QLatin1String("ANNOUNCE") || type == QLatin1String("DISCOVER")) {
                // ANNOUNCE and DISCOVER both record the sender and report it found.
                _storePeer(peer, s);
            } else if (type == QLatin1String("BYE")) {
                // Only the address a peer is known under may say it left.
                const auto known = discoveredDevices.value(d.id());
                // A BYE counts only from the peer's stored ip or from the source address it was
                // last heard from; anything else is ignored.
                if (!known || (known->ip() != s && sourceAddresses.value(d.id()) != s))
                    return;
                discoveredDevices.remove(d.id());
                sourceAddresses.remove(d.id());
                if (onDeviceLost)
                    onDeviceLost(d.id());
            }
        }
    } catch (const std::exception&) {
        // Nothing a datagram holds may take the service down.
    }
}

} // namespace flurbeam
