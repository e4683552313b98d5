/*
 * Checks the timing of DiscoveryService against a fake clock: how often broadcast passes go out,
 * when the /24 sweep runs and in what order, how cleanup pings keep or drop peers, and what start,
 * restart and stop leave behind. RecordingDiscovery gives the service the FakeTimerSource, binds
 * its socket to loopback, and logs each outgoing datagram with its fake time, type and target
 * instead of sending it. Probes installs ping and sweep-probe functions that answer from a table.
 * Each test advances the clock, then uses settleSweep to let the real event loop deliver probe
 * answers before it compares the records.
 */
#include "models/discovery_packet.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"
#include "services/support/coro.h"

#include "support/await_future.h"
#include "support/fake_timer_source.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <set>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// Discovery whose socket is bound to loopback and whose datagrams are only
// recorded, with the clock, the interfaces and the probes faked: nothing
// leaves this process.
class RecordingDiscovery : public DiscoveryService {
public:
    // One outgoing datagram: the fake-clock time it was written, the "type" field of its JSON
    // payload, and the destination address as text.
    struct Sent {
        qint64 atMs;
        QString type;
        QString target;
    };
    explicit RecordingDiscovery(FakeTimerSource* clock)
        : _clock(clock)
    {
        // Gives the service the fake clock, so the tests drive its timers with clock.advance()
        // instead of waiting in real time.
        setTimerSource(clock);
    }

    // Appended to by _writeDatagram; tests clear it so they compare only what follows a given
    // point.
    QList<Sent> sent;
    // When set, _bindDiscoverySocket yields nullptr, which failedBindKeepsTrying relies on.
    bool failBind = false;

    // Times (ms) at which a broadcast pass of this type went out.
    QList<qint64> passTimes(const QString& type) const
    {
        QList<qint64> out;
        for (const Sent& s : sent)
            if (s.type == type && s.target == QLatin1String("255.255.255.255"))
                out.append(s.atMs);
        return out;
    }
    int countTo(const QString& type, const QString& target) const
    {
        // Number of recorded datagrams that match both type and target exactly; used to check that
        // stop sends one BYE per target.
        int n = 0;
        for (const Sent& s : sent)
            n += (s.type == type && s.target == target);
        return n;
    }
    using DiscoveryService::_buildPrioritizedOctets;
    using DiscoveryService::_handleIncomingDatagram;
    // Exposes the service's sweep flag for settleSweep; cleaning() plays the same role for the
    // cleanup pings.
    bool sweeping() const { return sweepInProgress; }
    bool cleaning() const { return cleanupInProgress; }

protected:
    QUdpSocket* _bindDiscoverySocket() override
    {
        // A null socket stands for a failed bind; startDiscovery then returns false but the
        // service keeps running.
        if (failBind)
            return nullptr;
        auto* s = new QUdpSocket;
        // Port 0 lets the system pick a free port.
        s->bind(QHostAddress::LocalHost, 0);
        return s;
    }
    qint64 _writeDatagram(const QNetworkDatagram& d) override
    {
        // Reads the message type back out of the JSON payload; a payload that does not parse
        // records an empty type.
        const QJsonObject o = QJsonDocument::fromJson(d.data()).object();
        sent.append({ _clock->elapsedMs(), o.value("type").toString(), d.destinationAddress().toString() });
        // Reports the full size as written, so the service sees every send succeed.
        return d.data().size();
    }
    // Reports success without joining any group.
    bool _joinMulticastGroup(QUdpSocket*, int, QString*) override { return true; }

private:
    FakeTimerSource* _clock;
};

// This device as the service sees itself; its address is eth0's first address from initTestCase,
// which sweeps skip.
NearbyDevice me()
{
    return NearbyDevice(QStringLiteral("aa11bb22"), QStringLiteral("Me"), QStringLiteral("10.99.0.23"), 53318);
}

// Probes that count what they were asked and answer from a table.
struct Probes {
    // Every address the sweep probe was asked for, in order.
    QStringList asked;
    QHash<QString, NearbyDevice> answers;
    // inFlight rises when a probe is asked and falls when its zero-delay timer answers;
    // maxInFlight keeps the peak, which sweepOrderAndAnswers expects to reach 64.
    int inFlight = 0;
    int maxInFlight = 0;
    int pings = 0;
    // When false, every ping returns an empty optional; when true, it returns a peer1 device at
    // the pinged address and port.
    bool pingAnswers = false;

    void install(DiscoveryService& d)
    {
        // The first function is the ping and the second the sweep probe; both capture this, so the
        // Probes must stay alive while the service can still call them.
        d.setProbes(
            [this](const QString& ip, int port, std::chrono::milliseconds) {
                ++pings;
                if (!pingAnswers)
                    return coro::ready(std::optional<NearbyDevice>());
                return coro::ready(
                    std::optional(NearbyDevice(QStringLiteral("peer1"), QStringLiteral("Peer"), ip, port)));
            },
            [this](const QString& address) {
                asked << address;
                ++inFlight;
                maxInFlight = std::max(maxInFlight, inFlight);
                // The promise sits in a shared_ptr so that the timer lambda keeps it alive after
                // this function returns.
                auto promise = std::make_shared<QPromise<std::optional<NearbyDevice>>>();
                promise->start();
                const auto answer = answers.contains(address) ? std::optional(answers.value(address)) : std::nullopt;
                // Answering on the next event-loop pass rather than inline lets several probes be
                // outstanding at once, which is what gives maxInFlight its meaning; it also means
                // the answers need the real event loop, not the fake clock.
                QTimer::singleShot(0, [this, promise, answer] {
                    --inFlight;
                    promise->addResult(answer);
                    promise->finish();
                });
                return promise->future();
            });
    }
};

void settleSweep(RecordingDiscovery& d)
{
    // Answers come through QTimer on the real event loop, so this spins it for up to 5 s until the
    // sweep flag clears; if no sweep is running it returns at once.
    QVERIFY(QTest::qWaitFor([&] { return !d.sweeping(); }, 5000));
}

} // namespace

class TestDiscoveryTiming : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        NetworkInfoService::setPlatformForTesting([] {
            return QList<NetworkInterfaceInfo> { { "eth0", 2, { "10.99.0.23", "10.99.0.77" } } };
        });
    }
    // An empty function undoes the fake platform.
    void cleanupTestCase() { NetworkInfoService::setPlatformForTesting({}); }

    void burstAndActivePace();
    void passivePaceThenActive();
    void receiverAnnouncesAndNeverSweeps();
    void sweepPace();
    void sweepOrderAndAnswers();
    void prioritizedOctets_data();
    void prioritizedOctets();
    void cleanupPingsThenDrops();
    void byeDuringPingStaysGone();
    void cleanupPingsEachAddressOnceAFewAtATime();
    void restartKeepsPeersAndStopSendsBye();
    void failedBindKeepsTrying();
};

void TestDiscoveryTiming::burstAndActivePace()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    // The arguments are passive, receiver and this device, so this starts an active sender.
    QVERIFY(d.startDiscovery(false, false, me()));
    clock.advance(4600);
    // A burst at 0, 150, 400 and 900 ms, then the active pace of one pass per 1500 ms: 1500, 3000,
    // 4500. The advance to 4600 stops before 6000.
    QCOMPARE(d.passTimes("DISCOVER"), (QList<qint64> { 0, 150, 400, 900, 1500, 3000, 4500 }));
    d.stopDiscovery();
    settleSweep(d);
}

void TestDiscoveryTiming::passivePaceThenActive()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    QVERIFY(d.startDiscovery(true, false, me()));
    clock.advance(7100);
    // The same burst, then the passive pace of one pass per 3500 ms: 3500 and 7000.
    QCOMPARE(d.passTimes("DISCOVER"), (QList<qint64> { 0, 150, 400, 900, 3500, 7000 }));
    d.sent.clear();
    d.setPassiveMode(); // a new burst at once, then the active pace
    clock.advance(3100);
    // Each expected time is 7100 plus the active schedule from burstAndActivePace: +0, +150, +400,
    // +900, +1500, +3000.
    QCOMPARE(d.passTimes("DISCOVER"), (QList<qint64> { 7100, 7250, 7500, 8000, 8600, 10100 }));
    d.stopDiscovery();
    settleSweep(d);
}

void TestDiscoveryTiming::receiverAnnouncesAndNeverSweeps()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    // A receiver, because the second argument is true.
    QVERIFY(d.startDiscovery(false, true, me()));
    // Only two periodic timers, 1500 and 4000 ms; the 8000 ms period in failedBindKeepsTrying's
    // list, the sweep pace, is absent here.
    QCOMPARE(clock.activePeriods(), (std::vector<int> { 1500, 4000 }));
    clock.advance(30000);
    QVERIFY(probes.asked.isEmpty());
    QCOMPARE(d.passTimes("DISCOVER"), QList<qint64> {});
    // Announcements follow the same burst and 1500 ms pace that an active sender uses for
    // DISCOVER.
    QCOMPARE(d.passTimes("ANNOUNCE").mid(0, 5), (QList<qint64> { 0, 150, 400, 900, 1500 }));
    d.stopDiscovery();
    // Stopping leaves no timer active on the fake clock.
    QCOMPARE(clock.activeCount(), 0);
}

void TestDiscoveryTiming::sweepPace()
{
    // Passive mode; whether a peer is registered after the first sweep; how long to run; and how
    // many full sweeps to expect.
    struct Case {
        bool passive;
        bool knowsPeer;
        qint64 runMs;
        int sweeps;
    };
    // Active: 350 ms, then every 8 s. Passive: 350 ms, then every 20 s while no peer is known.
    for (const Case c :
        { Case { false, false, 16500, 3 }, Case { true, false, 40500, 3 }, Case { true, true, 40500, 1 } }) {
        FakeTimerSource clock;
        RecordingDiscovery d(&clock);
        Probes probes;
        probes.install(d);
        QVERIFY(d.startDiscovery(c.passive, false, me()));
        clock.advance(300);
        // At 300 ms no sweep has begun yet.
        QCOMPARE(probes.asked.size(), 0);
        clock.advance(100);
        settleSweep(d);
        // 253 addresses: hosts 1 to 254 of the /24, minus this device's own .23.
        QCOMPARE(probes.asked.size(), 253);
        if (c.knowsPeer)
            d.registerManualDevice(NearbyDevice("peer1", "Peer", "10.99.0.5", 53318, { .lastSeen = clock.now() }));
        probes.pingAnswers = true; // keep the peer known through the cleanups
        // Steps of 500 ms until t reaches runMs, so the clock ends at runMs + 400. That is 16900
        // ms in the active case, enough for 350 ms plus two 8 s intervals (three sweeps), and
        // 40900 ms in the passive cases, enough for 350 ms plus two 20 s intervals; a known peer
        // halts passive sweeps after the first.
        for (qint64 t = 400; t < c.runMs; t += 500) {
            clock.advance(500);
            settleSweep(d);
        }
        QCOMPARE(probes.asked.size(), 253 * c.sweeps);
        d.stopDiscovery();
    }
}

void TestDiscoveryTiming::sweepOrderAndAnswers()
{
    LogCapture logs;
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.answers.insert("10.99.0.5", NearbyDevice("peer1", "Peer One", "10.99.0.5", 53318));
    probes.answers.insert("10.99.0.30", NearbyDevice("aa11bb22", "Me again", "10.99.0.30", 53318));
    probes.install(d);
    QStringList found;
    // Records the id, address and connection type of each device reported found.
    d.onDeviceFound = [&](const NearbyDevice& dev) { found << dev.id() + "@" + dev.ip() + "/" + dev.connectionType(); };
    QVERIFY(d.startDiscovery(false, false, me()));
    clock.advance(350);
    settleSweep(d);

    // One /24 for both addresses, ordered around the first one's .23.
    QCOMPARE(probes.asked.size(), 253);
    // Nearest octets first, alternating above and below .23: 24, 22, 25, 21.
    QCOMPARE(probes.asked.mid(0, 4), (QStringList { "10.99.0.24", "10.99.0.22", "10.99.0.25", "10.99.0.21" }));
    QVERIFY(!probes.asked.contains("10.99.0.23"));
    // .77 is probed even though it is this device's second address; only the first address's octet
    // is left out.
    QVERIFY(probes.asked.contains("10.99.0.77"));
    // A set of the same size shows that no address was asked twice.
    QCOMPARE(std::set<QString>(probes.asked.begin(), probes.asked.end()).size(), size_t(253));
    // The peak of outstanding probes is exactly 64.
    QCOMPARE(probes.maxInFlight, 64);

    QCOMPARE(found, QStringList { "peer1@10.99.0.5/lan" });
    QCOMPARE(d.devices().size(), 1);
    // Exactly one sweep-find log line, naming peer1 by its name and address.
    QCOMPARE(logs.matching("[DiscoveryService] Discovered via fast sweep: "),
        QStringList { "[DiscoveryService] Discovered via fast sweep: Peer One at 10.99.0.5" });
    d.stopDiscovery();
}

void TestDiscoveryTiming::prioritizedOctets_data()
{
    // own is the device's last octet, head the expected start of the list, and size its length.
    QTest::addColumn<int>("own");
    QTest::addColumn<QList<int>>("head");
    QTest::addColumn<int>("size");
    QTest::newRow("23") << 23 << QList<int> { 24, 22, 25, 21 } << 253;
    QTest::newRow("1") << 1 << QList<int> { 2, 3, 4, 5 } << 253;
    QTest::newRow("254") << 254 << QList<int> { 253, 252, 251 } << 253;
    // -1 and 0 name no host in 1..254, so nothing is left out and the list holds all 254 octets.
    QTest::newRow("not a number") << -1 << QList<int> { 1, 2, 3 } << 254;
    QTest::newRow("0") << 0 << QList<int> { 1, 2, 3 } << 254;
}

void TestDiscoveryTiming::prioritizedOctets()
{
    QFETCH(int, own);
    QFETCH(QList<int>, head);
    QFETCH(int, size);
    // A static member, reached through the using declaration in RecordingDiscovery.
    const QList<int> list = RecordingDiscovery::_buildPrioritizedOctets(own);
    QCOMPARE(list.size(), size);
    QCOMPARE(list.mid(0, head.size()), head);
    // The count of distinct values equals the length, so there are no duplicates.
    QCOMPARE(std::set<int>(list.begin(), list.end()).size(), size_t(size));
    QVERIFY(!list.contains(own));
    if (own == 23) {
        // ... 45, 1, 46, 47, 48, then 100..160, then 49..99 and 161..254.
        const qsizetype at45 = list.indexOf(45);
        QCOMPARE(list.mid(at45, 5), (QList<int> { 45, 1, 46, 47, 48 }));
        QCOMPARE(list.at(at45 + 5), 100);
        QCOMPARE(list.at(list.indexOf(160) + 1), 49);
        QCOMPARE(list.at(list.indexOf(99) + 1), 161);
        QCOMPARE(list.last(), 254);
    }
    if (own == -1) {
        // Index 40 holding 100 and index 101 holding 41 fit a start of 1..40 (indices 0 to 39)
        // followed by the 61 values 100..160 (indices 40 to 100).
        QCOMPARE(list.at(40), 100);
        QCOMPARE(list.at(101), 41);
    }
}

void TestDiscoveryTiming::cleanupPingsThenDrops()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    QStringList events;
    d.onDeviceFound = [&](const NearbyDevice& dev) { events << "found " + dev.id(); };
    d.onDeviceLost
        = [&](const QString& id) { events << QStringLiteral("lost %1 at %2").arg(id).arg(clock.elapsedMs()); };
    QVERIFY(d.startDiscovery(false, true, me())); // a receiver: no sweep in the way

    // Heard 10 s ago, on the LAN: pinged at once; no answer keeps it until 16 s.
    d.registerManualDevice(NearbyDevice("lan10", "L", "10.99.0.5", 53318, { .lastSeen = clock.now().addSecs(-10) }));
    // No LAN address: never pinged, dropped at 16 s.
    d.registerManualDevice(NearbyDevice("nolan", "N", "", 53318, { .lastSeen = clock.now() }));
    // Answers its ping: stays, with a fresh last-seen and no report.
    d.registerManualDevice(NearbyDevice("alive", "A", "10.99.0.6", 53318, { .lastSeen = clock.now() }));
    // Drops whatever the registrations reported, so the checks see only cleanup outcomes.
    events.clear();

    d.setProbes(
        [&](const QString& ip, int port, std::chrono::milliseconds timeout) {
            ++probes.pings;
            // Every cleanup ping must wait 900 ms; any other timeout aborts the test run.
            if (timeout != std::chrono::milliseconds(900))
                qFatal("cleanup pings wait 900 ms");
            if (ip == QLatin1String("10.99.0.6"))
                return coro::ready(std::optional(NearbyDevice("alive", "Alive", ip, port)));
            return coro::ready(std::optional<NearbyDevice>());
        },
        {});
    clock.advance(4000); // lan10 is 14 s old: pinged, kept
    QCOMPARE(probes.pings, 1);
    QCOMPARE(events, QStringList {});
    clock.advance(4000); // lan10 18 s: lost
    QCOMPARE(events, QStringList { "lost lan10 at 8000" });
    clock.advance(4000); // alive is 12 s old: pinged, answers
    // Three pings by 12 s; nolan, which has no LAN address, is never among them.
    QCOMPARE(probes.pings, 3);
    // devices() hands out a copy: search one list, not two temporaries.
    const QList<NearbyDevice> devices = d.devices();
    QCOMPARE(devices.size(), 2);
    const auto alive = std::find_if(devices.begin(), devices.end(), [](auto& x) { return x.id() == "alive"; });
    QVERIFY(alive != devices.end());
    QCOMPARE(alive->name(), QStringLiteral("Alive"));
    // The answered ping set last-seen to the current fake time and took the name from its answer,
    // Alive instead of A.
    QCOMPARE(alive->lastSeen(), clock.now());
    clock.advance(4000); // nolan 16 s: dropped without a ping
    QCOMPARE(events, (QStringList { "lost lan10 at 8000", "lost nolan at 16000" }));
    // No new ping at 16 s: alive was refreshed only 4 s earlier, and nolan has no address.
    QCOMPARE(probes.pings, 3);
    d.stopDiscovery();
}

void TestDiscoveryTiming::cleanupPingsEachAddressOnceAFewAtATime()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    // A receiver, so no sweep probes compete with the cleanup pings.
    QVERIFY(d.startDiscovery(false, true, me()));
    // Thirty entries claim one address, twenty more have one each.
    for (int i = 0; i < 30; ++i)
        d.registerManualDevice(
            NearbyDevice(QString("same%1").arg(i), "S", "10.99.0.5", 53318, { .lastSeen = clock.now().addSecs(-10) }));
    for (int i = 0; i < 20; ++i)
        d.registerManualDevice(NearbyDevice(QString("own%1").arg(i), "O", QString("10.99.1.%1").arg(i + 1), 53318,
            { .lastSeen = clock.now().addSecs(-10) }));
    QList<std::shared_ptr<QPromise<std::optional<NearbyDevice>>>> pending;
    QStringList asked;
    int mostAtOnce = 0;
    // Each ping stays pending until the loop below finishes it, so pending.size() is the number of
    // pings in flight.
    d.setProbes(
        [&](const QString& ip, int, std::chrono::milliseconds) {
            asked << ip;
            auto p = std::make_shared<QPromise<std::optional<NearbyDevice>>>();
            p->start();
            pending << p;
            mostAtOnce = std::max(mostAtOnce, int(pending.size()));
            return p->future();
        },
        {});
    // At 4 s all fifty entries are 14 s old, the age at which lan10 was pinged in
    // cleanupPingsThenDrops.
    clock.advance(4000);
    // Unanswered pings end one by one; the next address is asked meanwhile.
    while (!pending.isEmpty()) {
        const auto p = pending.takeFirst();
        p->addResult(std::optional<NearbyDevice>());
        p->finish();
        // One millisecond of real event loop lets the service take the answer and ask the next
        // address before the next promise is finished.
        QTest::qWait(1);
    }
    QVERIFY(QTest::qWaitFor([&] { return !d.cleaning(); }, 3000));
    QCOMPARE(asked.count("10.99.0.5"), 1);
    QCOMPARE(asked.size(), 21);
    // At most 8 pings are outstanding at any moment.
    QVERIFY(mostAtOnce <= 8);
    d.stopDiscovery();
}

void TestDiscoveryTiming::byeDuringPingStaysGone()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    QStringList events;
    d.onDeviceFound = [&](const NearbyDevice& dev) { events << "found " + dev.id(); };
    d.onDeviceLost = [&](const QString& id) { events << "lost " + id; };
    QVERIFY(d.startDiscovery(false, false, me())); // a sender keeps a list
    const NearbyDevice peer("lan10", "L", "10.99.0.5", 53318, { .lastSeen = clock.now().addSecs(-10) });
    d.registerManualDevice(peer);
    events.clear();

    // The ping answers only after the peer said BYE.
    auto promise = std::make_shared<QPromise<std::optional<NearbyDevice>>>();
    promise->start();
    // Every ping gets this one unfinished future, so the ping stays open until the test finishes
    // it after the BYE.
    d.setProbes([&](const QString&, int, std::chrono::milliseconds) { return promise->future(); }, {});
    clock.advance(4000);
    // A BYE from the peer's address arrives while the ping is still open.
    d._handleIncomingDatagram(
        DiscoveryPacket::encode(QStringLiteral("BYE"), true, peer), QHostAddress(QStringLiteral("10.99.0.5")), 53317);
    // The BYE alone removes the peer and reports it lost.
    QCOMPARE(events, QStringList { "lost lan10" });
    promise->addResult(std::optional(peer));
    promise->finish();
    QVERIFY(awaitDelivered(promise->future())); // the ping's answer has been taken in
    // The late answer neither re-adds the peer nor reports it found again.
    QCOMPARE(d.devices().size(), 0);
    QCOMPARE(events, QStringList { "lost lan10" });
    d.stopDiscovery();
}

void TestDiscoveryTiming::restartKeepsPeersAndStopSendsBye()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    // Starts as a passive sender.
    QVERIFY(d.startDiscovery(true, false, me()));
    settleSweep(d);
    d.registerManualDevice(NearbyDevice("peer1", "Peer", "10.99.0.5", 53318, { .lastSeen = clock.now() }));
    clock.advance(1000);
    d.sent.clear();
    // Calling startDiscovery while already running restarts the service in place.
    QVERIFY(d.startDiscovery(false, false, me())); // in place: peers stay, a new burst
    QCOMPARE(d.devices().size(), 1);
    clock.advance(1000);
    settleSweep(d);
    // The new burst is timed from the restart at 1000 ms: 1000 plus 0, 150, 400 and 900.
    QCOMPARE(d.passTimes("DISCOVER").mid(0, 4), (QList<qint64> { 1000, 1150, 1400, 1900 }));

    d.sent.clear();
    d.stopDiscovery();
    // Four BYE targets, each hit exactly once: limited broadcast, two multicast groups, and eth0's
    // 10.99.0.255.
    for (const QString target : { "255.255.255.255", "224.0.0.1", "224.0.0.167", "10.99.0.255" })
        QCOMPARE(d.countTo("BYE", target), 1);
    QVERIFY(d.devices().isEmpty());
    // After stop, no timer remains, and 10 s more of fake time sends nothing.
    QCOMPARE(clock.activeCount(), 0);
    d.sent.clear();
    clock.advance(10000);
    QVERIFY(d.sent.isEmpty());
}

void TestDiscoveryTiming::failedBindKeepsTrying()
{
    FakeTimerSource clock;
    RecordingDiscovery d(&clock);
    Probes probes;
    probes.install(d);
    d.failBind = true;
    // The bind fails, so startDiscovery returns false, yet running() stays true.
    QVERIFY(!d.startDiscovery(false, false, me()));
    QVERIFY(d.running());
    // The periodic timers exist all the same.
    QCOMPARE(clock.activePeriods(), (std::vector<int> { 1500, 4000, 8000 }));
    d.stopDiscovery();
    QCOMPARE(clock.activeCount(), 0);
}

QTEST_GUILESS_MAIN(TestDiscoveryTiming)
#include "test_discovery_timing.moc"
