// The clockwork of DiscoveryService: the burst at every (re)start, the
// periodic DISCOVER or ANNOUNCE, the cleanup that pings and then drops silent
// peers, the /24 sweep, and devices entered by hand.
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/timer_source.h"

#include <QStringList>

#include <memory>

namespace flurbeam {

namespace {

// Broadcast pace: every 1.5 s, or every 3.5 s while isPassive is set; the pace is read only when
// _refreshTimers builds the timer.
constexpr int kActivePeriodMs = 1500;
constexpr int kPassivePeriodMs = 3500;
// Cleanup runs every 4 s, so a peer silent for 9 s is first pinged on the cycle after that, and at
// most a few seconds late.
constexpr int kCleanupPeriodMs = 4000;
// A sender sweeps every 8 s, or every 20 s while passive; a passive sender skips the sweep
// entirely once it knows any peer.
constexpr int kSweepPeriodMs = 8000;
constexpr int kPassiveSweepPeriodMs = 20000;
constexpr int kFirstSweepDelayMs = 350;
// Ages are whole seconds since lastSeen: from 9 a LAN peer is pinged each cycle; from 16 one that
// did not answer is dropped. For example, a peer last heard 12 s ago that misses its ping stays,
// and the cycle that finds it 16 s old removes it.
constexpr int kPingAfterS = 9;
constexpr int kDropAfterS = 16;
// At most 64 sweep probes and 8 cleanup pings run at once; each cleanup ping gives up after 900
// ms.
constexpr int kSweepWorkers = 64;
constexpr qsizetype kCleanupPingsInFlight = 8;
constexpr std::chrono::milliseconds kCleanupPingTimeout { 900 };

} // namespace

void DiscoveryService::setTimerSource(TimerSource* timers)
{
    // A null source falls back to the system timers, so _timers is never null.
    _timers = timers ? timers : TimerSource::system();
}

void DiscoveryService::setProbes(PingProbe ping, SweepProbe fastProbe)
{
    _pingProbe = std::move(ping);
    _sweepProbe = std::move(fastProbe);
}

void DiscoveryService::setLocalDevice(const NearbyDevice& device)
{
    localDevice = device;
}

// Without a ping probe the answer is an empty ready future, so cleanup treats every pinged peer as
// silent and drops it at 16 s.
QFuture<std::optional<NearbyDevice>> DiscoveryService::_ping(const QString& ip, int port)
{
    if (_pingProbe)
        return _pingProbe(ip, port, kCleanupPingTimeout);
    Q_UNUSED(ip);
    Q_UNUSED(port);
    return coro::ready(std::optional<NearbyDevice>());
}

QFuture<std::optional<NearbyDevice>> DiscoveryService::_probe(const QString& address)
{
    if (_sweepProbe)
        return _sweepProbe(address);
    Q_UNUSED(address);
    return coro::ready(std::optional<NearbyDevice>());
}

// Drops the pending burst handles; each burst callback also checks isRunning and the generation it
// was made in.
void DiscoveryService::_cancelBurstTimers()
{
    burstTimers.clear();
}

void DiscoveryService::_stopTimers()
{
    _cancelBurstTimers();
    firstSweepTimer.reset();
    broadcastTimer.reset();
    cleanupTimer.reset();
    sweepTimer.reset();
}

// One broadcast now and three more at 150, 400 and 900 ms. The type and generation are captured at
// scheduling, so a restart, which changes the generation, leaves the old burst silent.
void DiscoveryService::_scheduleInitialBurst()
{
    _cancelBurstTimers();
    const QString type = _announceOrDiscover();
    _sendBroadcastPayload(type);
    const quint64 g = generation;
    for (const int delay : { 150, 400, 900 }) {
        burstTimers.push_back(_timers->singleShot(delay, [this, type, g] {
            if (isRunning && generation == g)
                _sendBroadcastPayload(type);
        }));
    }
}

// Assigning new timers replaces the old ones, so calling this again changes the pace without
// doubling the timers. Each callback rechecks isRunning, and the sweep callback also rechecks the
// role.
void DiscoveryService::_refreshTimers()
{
    broadcastTimer = _timers->periodic(isPassive ? kPassivePeriodMs : kActivePeriodMs, [this] {
        if (isRunning)
            _sendBroadcastPayload(_announceOrDiscover());
    });
    cleanupTimer = _timers->periodic(kCleanupPeriodMs, [this] {
        if (isRunning)
            _cleanupStaleDevices();
    });
    sweepTimer.reset();
    if (!isReceiver) {
        sweepTimer = _timers->periodic(isPassive ? kPassiveSweepPeriodMs : kSweepPeriodMs, [this] {
            if (!isRunning || isReceiver)
                return;
            if (isPassive && !discoveredDevices.isEmpty())
                return;
            _performSubnetSweep();
        });
    }
}

// A single sweep 350 ms after a start, for senders only; a later restart's generation makes the
// old timer do nothing.
void DiscoveryService::_scheduleFirstSweep()
{
    firstSweepTimer.reset();
    if (isReceiver)
        return;
    const quint64 g = generation;
    firstSweepTimer = _timers->singleShot(kFirstSweepDelayMs, [this, g] {
        if (isRunning && !isReceiver && generation == g)
            _performSubnetSweep();
    });
}

// Clears isPassive even when the service is stopped; only a running service gets new timers.
void DiscoveryService::setPassiveMode()
{
    const bool wasPassive = isPassive;
    isPassive = false;
    if (!isRunning)
        return;
    _refreshTimers();
    if (wasPassive)
        triggerBurst();
}

// With no socket, refreshInterfacesAndMulticast runs first; if it still leaves none, nothing is
// sent. A receiver gets the burst but no sweep.
void DiscoveryService::triggerBurst()
{
    if (!isRunning || !localDevice)
        return;
    if (!socket)
        refreshInterfacesAndMulticast(); // may reopen it, with its own burst
    else
        _refreshLocalIps();
    if (!socket)
        return;
    _scheduleInitialBurst();
    if (!isReceiver)
        _performSubnetSweep();
}

void DiscoveryService::registerManualDevice(const NearbyDevice& device)
{
    // Stored as confirmed, with its own ip as source address, so it can be evicted only for
    // another confirmed entry and a BYE counts only from that ip.
    _storePeer(device, device.ip(), true);
}

// Every worker of a round takes the next unclaimed index, so the workers share the targets and
// each address is pinged once. A thrown ping is stored as no answer, under the key "ip:port" that
// the cleanup looks up.
QFuture<void> DiscoveryService::_pingWorker(std::shared_ptr<PingRound> round)
{
    for (;;) {
        if (generation != round->generation)
            co_return;
        const qsizetype index = round->next++;
        if (index >= round->targets.size())
            co_return;
        const auto [ip, port] = round->targets.at(index);
        std::optional<NearbyDevice> r;
        try {
            auto ping = _ping(ip, port);
            r = co_await ping;
        } catch (...) {
            logLine(
                QStringLiteral("[DiscoveryService] Cleanup ping error: ") + exceptionText(std::current_exception()));
            r.reset();
        }
        round->answers.insert(ip + QLatin1Char(':') + QString::number(port), r);
    }
}

QFuture<void> DiscoveryService::_cleanupStaleDevices()
{
    if (cleanupInProgress)
        co_return;
    cleanupInProgress = true;
    try {
        // One reference time for the whole cycle: the ages of both passes are measured against it,
        // not against the time after the pings.
        const QDateTime noted = _timers->now();
        const QList<NearbyDevice> entries = discoveredDevices.values();
        const quint64 g = generation;
        // One ping per address per cycle, however many entries claim it, and
        // only a few at a time.
        auto round = std::make_shared<PingRound>();
        round->generation = g;
        QSet<QString> asked;
        for (const NearbyDevice& d : entries) {
            const QString key = d.ip() + QLatin1Char(':') + QString::number(d.port());
            // Only entries with a LAN ip are pinged; the others simply age out at 16 s.
            if (wholeSecondsBetween(d.lastSeen(), noted) >= kPingAfterS && d.hasLanIp() && !asked.contains(key)) {
                asked.insert(key);
                round->targets.append({ d.ip(), d.port() });
            }
        }
        QList<QFuture<void>> workers;
        // Workers number min(targets, 8). For example, three stale entries sharing two addresses
        // give two targets and two workers; no stale entry gives no workers.
        for (qsizetype i = 0; i < std::min<qsizetype>(round->targets.size(), kCleanupPingsInFlight); ++i)
            workers.append(_pingWorker(round));
        for (QFuture<void>& w : workers) {
            try {
                co_await w;
            } catch (...) {
                logLine(QStringLiteral("[DiscoveryService] Cleanup ping error: ")
                    + exceptionText(std::current_exception()));
            }
        }
        // The second pass walks the snapshot, so ages come from lastSeen as it was when the cycle
        // began.
        for (const NearbyDevice& d : entries) {
            if (generation != g)
                break; // stopped or restarted meanwhile: the list is gone
            const qint64 age = wholeSecondsBetween(d.lastSeen(), noted);
            if (age < kPingAfterS)
                continue;
            if (!discoveredDevices.contains(d.id()))
                continue; // a BYE removed it during the pings; it was reported lost then
            if (d.hasLanIp()) {
                const std::optional<NearbyDevice> r
                    = round->answers.value(d.ip() + QLatin1Char(':') + QString::number(d.port()));
                // An answer rebuilds the entry under its old id with a fresh lastSeen and the
                // answer's name, address and type. Its own p2p fields are kept, and the answer
                // fills only the ones it lacks. Then it is stored as confirmed.
                if (r) {
                    discoveredDevices.insert(
                        NearbyDevice(d.id(), r->name(), r->ip(), r->port(),
                            { .deviceType = r->deviceType(),
                                .serviceId = r->serviceId(),
                                .connectionType = QStringLiteral("lan"),
                                .lastSeen = _timers->now(),
                                .p2pDeviceAddress = d.p2pDeviceAddress() ? d.p2pDeviceAddress() : r->p2pDeviceAddress(),
                                .p2pSsid = d.p2pSsid() ? d.p2pSsid() : r->p2pSsid(),
                                .p2pPassphrase = d.p2pPassphrase() ? d.p2pPassphrase() : r->p2pPassphrase(),
                                .p2pGoIp = d.p2pGoIp() ? d.p2pGoIp() : r->p2pGoIp() }),
                        true);
                    continue;
                }
            }
            if (age < kDropAfterS)
                continue;
            // The source address goes with the entry, so a later BYE for that id finds nothing to
            // honour.
            discoveredDevices.remove(d.id());
            sourceAddresses.remove(d.id());
            if (onDeviceLost)
                onDeviceLost(d.id());
        }
    } catch (...) {
        logLine(QStringLiteral("[DiscoveryService] Cleanup error: ") + exceptionText(std::current_exception()));
    }
    // Reset after the catch, so a thrown error does not block later cycles.
    cleanupInProgress = false;
}

// For example, own 3 gives 4, 2, 5, 1, 6, 7 … 28 (0 and negatives are skipped), then 29..40, then
// 100..160, then every remaining number. That makes 253 numbers for an own octet in 1..254 and 254
// otherwise; the range check runs before taken[n] is read, so own+25 above 255 never indexes past
// the list.
QList<int> DiscoveryService::_buildPrioritizedOctets(int own)
{
    QList<int> out;
    out.reserve(254);
    QList<bool> taken(256, false);
    const auto add = [&](int n) {
        if (n >= 1 && n <= 254 && n != own && !taken[n]) {
            taken[n] = true;
            out.append(n);
        }
    };
    // An own octet outside 1..254, such as the -1 of an unparsable address, gets no neighbour
    // pass.
    if (own >= 1 && own <= 254) {
        for (int i = 1; i <= 25; ++i) {
            add(own + i);
            add(own - i);
        }
    }
    for (int n = 1; n <= 40; ++n)
        add(n);
    for (int n = 100; n <= 160; ++n)
        add(n);
    for (int n = 1; n <= 254; ++n)
        add(n);
    return out;
}

QStringList DiscoveryService::_buildSweepTargets(const QStringList& localAddresses)
{
    QStringList prefixes;
    QList<int> ownOctets;
    for (const QString& address : localAddresses) {
        const QStringList parts = address.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const QString prefix = parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');
        // Only the first address seen in a /24 sets the octet left out; another own address in
        // that /24 is probed, and the worker's id check drops its answer.
        if (prefixes.contains(prefix))
            continue;
        bool ok = false;
        const int own = parts.at(3).toInt(&ok);
        prefixes.append(prefix);
        ownOctets.append(ok ? own : -1);
    }
    QStringList targets;
    for (qsizetype i = 0; i < prefixes.size(); ++i) {
        for (const int n : _buildPrioritizedOctets(ownOctets.at(i)))
            targets.append(prefixes.at(i) + QString::number(n));
    }
    return targets;
}

QFuture<void> DiscoveryService::_sweepWorker(std::shared_ptr<SweepCursor> cursor)
{
    for (;;) {
        // Stops at a stop, at loss of the socket, or when a restart changes the generation. The
        // check is repeated after each probe, since the state may change while it waits.
        if (!isRunning || !socket || generation != cursor->generation)
            co_return;
        const qsizetype index = cursor->next++;
        if (index >= cursor->targets.size())
            co_return;
        const QString address = cursor->targets.at(index);
        std::optional<NearbyDevice> r;
        try {
            auto probe = _probe(address);
            r = co_await probe;
        } catch (...) {
            logLine(QStringLiteral("[DiscoveryService] Sweep probe error: ") + exceptionText(std::current_exception()));
            r.reset();
        }
        if (!r || !isRunning || generation != cursor->generation)
            continue;
        if (localDevice && r->id() == localDevice->id())
            continue;
        const NearbyDevice found = r->copyWith({ .lastSeen = _timers->now(), .connectionType = QStringLiteral("lan") });
        // A sweep find is stored as confirmed, with the probed address as its source.
        _storePeer(found, found.ip(), true);
        logLine(QStringLiteral("[DiscoveryService] Discovered via fast sweep: ") + logQuoted(found.name())
            + QStringLiteral(" at ") + found.ip());
    }
}

QFuture<void> DiscoveryService::_performSubnetSweep()
{
    // Single flight: a sweep that starts while one runs returns at once, and so does one without a
    // local device.
    if (sweepInProgress || !localDevice || !isRunning)
        co_return;
    sweepInProgress = true;
    try {
        const QStringList addresses = NetworkInfoService::getLocalIpAddresses();
        auto cursor = std::make_shared<SweepCursor>();
        cursor->targets = _buildSweepTargets(addresses);
        cursor->generation = generation;
        QList<QFuture<void>> workers;
        // Up to 64 workers share one cursor over about 253 targets per /24; with no IPv4 address
        // there are no targets and no workers.
        const qsizetype count = std::min<qsizetype>(cursor->targets.size(), kSweepWorkers);
        for (qsizetype i = 0; i < count; ++i)
            workers.append(_sweepWorker(cursor));
        for (QFuture<void>& w : workers) {
            try {
                co_await w;
            } catch (...) {
                logLine(QStringLiteral("[DiscoveryService] Sweep worker error: ")
                    + exceptionText(std::current_exception()));
            }
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DiscoveryService] Subnet sweep error: ") + QString::fromUtf8(e.what()));
    }
    sweepInProgress = false;
}

} // namespace flurbeam
