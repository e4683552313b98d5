/*
 * Tests DiscoveryService through a subclass that swaps in its own socket binding, multicast joins
 * and datagram writes, feeds payloads straight into the incoming-datagram handler, and records
 * every callback the service makes. A fake timer source replaces the service's clock, so delayed
 * answers, rebinds and bind retries fire only when a test calls advance(). init() gives
 * NetworkInfoService two fixed interfaces and cleanup() removes that override, so every expected
 * address and interface index below comes from that list. The tests cover which packets are
 * accepted and stored, answers to DISCOVER, BYE handling, air grab, claim and cancel traffic,
 * per-interface broadcasts, recovery after send failures or socket loss, the bounded device map,
 * and per-source rate limiting. Tests that use real loopback sockets wait with QTRY macros because
 * those datagrams arrive through the event loop.
 */
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"

#include "services/support/coro.h"

#include "support/error_socket.h"
#include "support/fake_timer_source.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QUdpSocket>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// A discovery service whose socket never leaves loopback and whose writes are
// captured instead of sent: no datagram of these tests reaches any network.
class CapturingDiscovery : public DiscoveryService {
public:
    // Every datagram handed to _writeDatagram, including those reported as failed, because the
    // append happens before failWrites is checked.
    QList<QNetworkDatagram> sent;
    // Counts every bind attempt, failed ones included.
    int binds = 0;
    // Number of upcoming binds that return nullptr; each failure decrements it, so 2 makes the
    // first two binds fail and the third succeed.
    int failBinds = 0;
    // When set, each write is still recorded but reports -1 to the service.
    bool failWrites = false;
    // When set, every join reports failure with the text "No such device".
    bool failJoins = false;
    // Interface index of each join attempt, in call order, failed ones included.
    QList<int> joins;
    // Sent to each new socket as soon as it is bound, before it is attached.
    QByteArray earlyDatagram;

    // Filled by the callbacks installed in the constructor, one entry per call; cancels are stored
    // as "token@source".
    QList<NearbyDevice> found;
    QStringList lost;
    QList<AirGrabSession> grabs;
    QStringList cancels;
    QList<QPair<QString, NearbyDevice>> claims;

    // The paced passes stay out of these tests; the clock moves only where a
    // test moves it (the socket's self-healing, the late second answer).
    FakeTimerSource frozenClock;
    // A QPointer, so it reads null once the service deletes the socket;
    // recoversAfterSocketErrorOrClose relies on that.
    QPointer<ErrorUdpSocket> lastSocket;

    // Installs the fake clock and the recording callbacks before any start, so every timer the
    // service arms runs on frozenClock.
    CapturingDiscovery()
    {
        setTimerSource(&frozenClock);
        onDeviceFound = [this](const NearbyDevice& d) { found.append(d); };
        onDeviceLost = [this](const QString& id) { lost.append(id); };
        onAirGrabReceived = [this](const AirGrabSession& s, const QString&) { grabs.append(s); };
        onAirCancelReceived = [this](const QString& t, const QString& from) { cancels.append(t + "@" + from); };
        onAirClaimReceived = [this](const QString& t, const NearbyDevice& d) { claims.append({ t, d }); };
    }

    // Hands a payload to the service's datagram handler as if it came from this address and port,
    // without any socket; 53317 is the port every broadcast in these tests goes to.
    void receive(const QByteArray& payload, const QString& from, quint16 port = 53317)
    {
        _handleIncomingDatagram(payload, QHostAddress(from), port);
    }

    // "address:port TYPE" of every captured datagram.
    QStringList sentSummary() const
    {
        // Payloads are parsed as JSON, so a datagram that is not a JSON object shows an empty
        // type.
        QStringList out;
        for (const auto& d : sent) {
            const QJsonObject o = QJsonDocument::fromJson(d.data()).object();
            out.append(QStringLiteral("%1:%2 %3")
                           .arg(d.destinationAddress().toString())
                           .arg(d.destinationPort())
                           .arg(o.value("type").toString()));
        }
        return out;
    }

    // One "id@ip" per stored device, in the order devices() returns them.
    QStringList storedSummary() const
    {
        QStringList out;
        for (const auto& d : devices())
            out.append(d.id() + "@" + d.ip());
        return out;
    }

    using DiscoveryService::_sendBroadcastPayload;
    // Exposes the service's run of failed send passes, which the rebind tests expect to be back at
    // 0 after healing.
    int failures() const { return consecutiveSendFailures; }

protected:
    // Returning nullptr stands for a failed bind; otherwise a real socket on loopback with an
    // ephemeral port, parented to the service so it is deleted with it.
    QUdpSocket* _bindDiscoverySocket() override
    {
        ++binds;
        if (failBinds > 0) {
            --failBinds;
            return nullptr;
        }
        // ErrorUdpSocket lets a test raise a socket error or a close by the system on demand.
        auto* s = new ErrorUdpSocket(this);
        s->bind(QHostAddress::LocalHost, 0);
        lastSocket = s;
        // The temporary peer is destroyed at the end of this block; the datagram is already on its
        // way to the new socket, which the service has not yet attached.
        if (!earlyDatagram.isEmpty()) {
            QUdpSocket peer;
            peer.writeDatagram(earlyDatagram, QHostAddress::LocalHost, s->localPort());
        }
        return s;
    }

    // On failure the error text is written through the pointer, so callers must pass a non-null
    // error when failJoins is set.
    bool _joinMulticastGroup(QUdpSocket*, int interfaceIndex, QString* error) override
    {
        joins.append(interfaceIndex);
        if (failJoins)
            *error = "No such device";
        return !failJoins;
    }

    // Success is reported as the full payload size, failure as -1.
    qint64 _writeDatagram(const QNetworkDatagram& d) override
    {
        sent.append(d);
        return failWrites ? -1 : d.data().size();
    }
};

// Builds a flurbeam-v1 JSON datagram by plain concatenation, without escaping; an empty type, role
// or ip leaves that key out. For example packet("BYE", "receiver", "p1", "") yields
// {"protocol":"flurbeam-v1","type":"BYE","role":"receiver","device":{"id":"p1","name":"Peer p1"}}.
QByteArray packet(
    const QString& type, const QString& role, const QString& id, const QString& ip, const QByteArray& rest = {})
{
    QByteArray out = R"({"protocol":"flurbeam-v1")";
    if (!type.isEmpty())
        out += R"(,"type":")" + type.toUtf8() + "\"";
    if (!role.isEmpty())
        out += R"(,"role":")" + role.toUtf8() + "\"";
    out += R"(,"device":{"id":")" + id.toUtf8() + R"(","name":"Peer )" + id.toUtf8() + "\"";
    if (!ip.isEmpty())
        out += R"(,"ip":")" + ip.toUtf8() + "\"";
    // rest lands in the top-level object after "device", so any non-empty rest must begin with a
    // comma.
    out += "}" + rest + "}";
    return out;
}

// The local identity with no address yet; the acceptRules rows drop packets carrying its id, and
// broadcastGoesOutOncePerInterface shows the first LAN address being filled in.
const NearbyDevice kMe("me000001", "Me", "0.0.0.0", 53318, { .deviceType = "windows" });

} // namespace

class TestDiscoveryService : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Clears the interface override so a test's own list, as in noLanAddressSendsNothing, does not
    // reach the next test.
    void cleanup() { NetworkInfoService::setPlatformForTesting({}); }
    void acceptRules_data();
    void acceptRules();
    void discoverIsAnsweredAtTheSource();
    void byeOnlyFromTheKnownAddress();
    void airGrabExpiryAndSender();
    void airClaimRecordsTheSource();
    void airCancel();
    void broadcastGoesOutOncePerInterface();
    void noLanAddressSendsNothing();
    void repeatedSendFailuresRebind();
    void failedRebindsRetryUntilStopped();
    void recoversAfterSocketErrorOrClose_data();
    void recoversAfterSocketErrorOrClose();
    void stopSaysByeBeforeClosing();
    void multicastJoins();
    void airGrabDatagrams();
    void deviceMapIsBoundedByLastSeen();
    void confirmedPeersOutlastAFloodOfUnconfirmedIds();
    void aPeerHeardAgainOutlastsAFloodOfOneTimeIds();
    void floodFromOneSourceIsDroppedUnread();
    void datagramsBeforeTheSocketIsAttachedAreRead();
};

void TestDiscoveryService::init()
{
    NetworkInfoService::setPlatformForTesting([] {
        return QList<NetworkInterfaceInfo> { { "eth0", 2, { "192.168.1.23" } }, { "wlan0", 3, { "10.0.0.5" } } };
    });
}

void TestDiscoveryService::acceptRules_data()
{
    QTest::addColumn<bool>("receiver");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("sender keeps a receiver's ANNOUNCE") << false << packet("ANNOUNCE", "receiver", "p1", "192.168.1.41")
                                                        << "192.168.1.41" << QStringList { "p1@192.168.1.41" };
    QTest::newRow("declared 0.0.0.0 is stored at the source")
        << false << packet("ANNOUNCE", "receiver", "p1", "0.0.0.0") << "192.168.1.41"
        << QStringList { "p1@192.168.1.41" };
    QTest::newRow("declared address is kept when dotted IPv4")
        << false << packet("ANNOUNCE", "receiver", "p1", "192.168.1.40") << "192.168.1.41"
        << QStringList { "p1@192.168.1.40" };
    QTest::newRow("declared host name falls back to the source")
        << false << packet("ANNOUNCE", "receiver", "p1", "evil.example/x") << "192.168.1.41"
        << QStringList { "p1@192.168.1.41" };
    QTest::newRow("declared address is written plainly")
        << false << packet("ANNOUNCE", "receiver", "p1", "192.168.001.040") << "192.168.1.41"
        << QStringList { "p1@192.168.1.40" };
    QTest::newRow("sender ignores another sender's DISCOVER")
        << false << packet("DISCOVER", "sender", "p1", "") << "192.168.1.41" << QStringList {};
    QTest::newRow("sender keeps a DISCOVER without role")
        << false << packet("DISCOVER", "", "p1", "") << "192.168.1.41" << QStringList { "p1@192.168.1.41" };
    QTest::newRow("unknown type is ignored")
        << false << packet("HELLO", "receiver", "p1", "") << "192.168.1.41" << QStringList {};
    QTest::newRow("receiver keeps no list from ANNOUNCE")
        << true << packet("ANNOUNCE", "receiver", "p1", "") << "192.168.1.41" << QStringList {};
    QTest::newRow("receiver keeps no list from DISCOVER")
        << true << packet("DISCOVER", "sender", "p1", "") << "192.168.1.41" << QStringList {};
    QTest::newRow("own id is dropped") << false << packet("ANNOUNCE", "receiver", "me000001", "") << "192.168.1.41"
                                       << QStringList {};
    QTest::newRow("own source address is dropped")
        << false << packet("ANNOUNCE", "receiver", "other", "") << "10.0.0.5" << QStringList {};
    QTest::newRow("own declared address is dropped")
        << false << packet("ANNOUNCE", "receiver", "other", "192.168.1.23") << "192.168.1.41" << QStringList {};
    QTest::newRow("foreign protocol") << false
                                      << QByteArray(R"({"protocol":"x","type":"ANNOUNCE","device":{"id":"p1"}})")
                                      << "192.168.1.41" << QStringList {};
    QTest::newRow("device as text") << false
                                    << QByteArray(R"({"protocol":"flurbeam-v1","type":"ANNOUNCE","device":"p1"})")
                                    << "192.168.1.41" << QStringList {};
    // The explicit length keeps the embedded zero byte, which a plain C-string constructor would
    // cut off.
    QTest::newRow("not JSON") << false << QByteArray("\x00\x01garbage", 9) << "192.168.1.41" << QStringList {};
}

// The two time readings around receive() bound the lastSeen stamp of a stored device to the moment
// the packet was taken in.
void TestDiscoveryService::acceptRules()
{
    QFETCH(bool, receiver);
    QFETCH(QByteArray, payload);
    QFETCH(QString, from);
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, receiver, kMe));
    // Drops the start burst so only reactions to the single packet remain.
    d.sent.clear();
    const QDateTime before = QDateTime::currentDateTime();
    d.receive(payload, from);
    const QDateTime after = QDateTime::currentDateTime();
    // QTEST compares against the "stored" column directly; the QFETCH below is only needed to
    // count the found callbacks.
    QTEST(d.storedSummary(), "stored");
    QFETCH(QStringList, stored);
    QCOMPARE(d.found.size(), stored.size());
    if (!stored.isEmpty()) {
        QCOMPARE(d.found.first().connectionType(), QString("lan"));
        QVERIFY(d.found.first().lastSeen() >= before && d.found.first().lastSeen() <= after);
    }
    // As a sender the service answers none of these packets.
    if (!receiver)
        QVERIFY(d.sent.isEmpty());
}

// A receiver answers a DISCOVER at the datagram's source address, sending a second answer to port
// 53317 80 ms later. From port 40000 this gives two answers at once (53317 and 40000) and a third
// at 80 ms; from 53317 itself, one at once and one at 80 ms.
void TestDiscoveryService::discoverIsAnsweredAtTheSource()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, true, kMe));
    d.sent.clear();
    d.receive(packet("DISCOVER", "sender", "p1", "192.168.1.99"), "192.168.1.41", 40000);
    QCOMPARE(d.sentSummary(), QStringList({ "192.168.1.41:53317 ANNOUNCE", "192.168.1.41:40000 ANNOUNCE" }));
    // At 79 ms the late answer has not fired yet.
    d.frozenClock.advance(79);
    QCOMPARE(d.sent.size(), 2);
    d.frozenClock.advance(1); // the second answer, 80 ms later
    QCOMPARE(d.sent.size(), 3);
    QCOMPARE(d.sentSummary().last(), QString("192.168.1.41:53317 ANNOUNCE"));
    QVERIFY(d.devices().isEmpty());
    const QJsonObject answer = QJsonDocument::fromJson(d.sent.first().data()).object();
    QCOMPARE(answer.value("role").toString(), QString("receiver"));
    // The answer declares this device's first LAN address, eth0's 192.168.1.23.
    QCOMPARE(answer.value("device").toObject().value("ip").toString(), QString("192.168.1.23"));

    // From the discovery port itself: one answer now and one later.
    d.sent.clear();
    d.receive(packet("DISCOVER", "sender", "p2", ""), "192.168.1.42", 53317);
    QCOMPARE(d.sent.size(), 1);
    d.frozenClock.advance(80);
    QCOMPARE(d.sentSummary().filter("192.168.1.42"),
        QStringList({ "192.168.1.42:53317 ANNOUNCE", "192.168.1.42:53317 ANNOUNCE" }));

    // A stop before the late answer cancels it.
    d.sent.clear();
    d.receive(packet("DISCOVER", "sender", "p3", ""), "192.168.1.43", 53317);
    QCOMPARE(d.sentSummary().filter("192.168.1.43").size(), 1);
    // Stopping sends BYE datagrams, which the filter below leaves out, and cancels the pending
    // late answer.
    d.stopDiscovery();
    d.frozenClock.advance(1000);
    QCOMPARE(d.sentSummary().filter("192.168.1.43:53317 ANNOUNCE").size(), 1);
}

// A BYE removes a device only when it comes from the address that device was heard from; p2 was
// stored at its declared .50 but heard from .51, and the BYE from .51 removes it. BYEs from
// elsewhere, or for an unknown id, are ignored without a lost callback.
void TestDiscoveryService::byeOnlyFromTheKnownAddress()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    d.receive(packet("ANNOUNCE", "receiver", "p1", "0.0.0.0"), "192.168.1.41");
    d.receive(packet("ANNOUNCE", "receiver", "p2", "192.168.1.50"), "192.168.1.51");
    d.receive(packet("BYE", "receiver", "p1", ""), "192.168.1.99");
    d.receive(packet("BYE", "receiver", "ghost", ""), "192.168.1.99");
    QCOMPARE(d.lost, QStringList());
    QCOMPARE(d.devices().size(), 2);
    d.receive(packet("BYE", "receiver", "p1", ""), "192.168.1.41");
    d.receive(packet("BYE", "receiver", "p2", ""), "192.168.1.51"); // heard from there, declared .50
    QCOMPARE(d.lost, QStringList({ "p1", "p2" }));
    QVERIFY(d.devices().isEmpty());
    // A BYE of a sender is ignored by a sender, like its DISCOVER.
    d.receive(packet("ANNOUNCE", "receiver", "p3", ""), "192.168.1.60");
    d.receive(packet("BYE", "sender", "p3", ""), "192.168.1.60");
    QCOMPARE(d.devices().size(), 1);
}

void TestDiscoveryService::airGrabExpiryAndSender()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, true, kMe));
    const auto grab = [&](const QByteArray& air, const QByteArray& ttl) {
        d.receive(packet("AIR_GRAB", "sender", "p1", "192.168.1.40", R"(,"air":)" + air + ttl), "192.168.1.41");
    };
    // Expiries count from the moment a datagram is taken in, between these two readings.
    const QDateTime before = QDateTime::currentDateTime();
    grab(R"({"token":"t0","sender":{"id":"p1","ip":"0.0.0.0"}})", R"(,"ttlMs":0)");
    grab(R"({"token":"t1","sender":{"id":"p1","ip":"10.1.1.1"}})", R"(,"ttlMs":600000)");
    grab(R"({"token":"t2","sender":{"id":"p1","ip":"not-an-ip"},"expiresAtMs":1000})", "");
    grab(R"({"token":"t3","sender":{"id":"p1"}})", "");
    // An "air" value that is a string instead of an object is not delivered.
    grab(R"("t4")", "");
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(d.grabs.size(), 3);
    const auto livesFor = [&](int i, int ms) {
        return d.grabs[i].expiresAt() >= before.addMSecs(ms) && d.grabs[i].expiresAt() <= after.addMSecs(ms);
    };
    QVERIFY(livesFor(0, 1000)); // at least 1 s
    QVERIFY(livesFor(1, 60000)); // at most 60 s
    QVERIFY(livesFor(2, 20000)); // a past expiry: the default 20 s
    QCOMPARE(d.grabs[0].sender().ip(), QString("192.168.1.40")); // the packet's peer address
    QCOMPARE(d.grabs[1].sender().ip(), QString("10.1.1.1"));
    QCOMPARE(d.grabs[2].sender().ip(), QString("192.168.1.40"));
    QCOMPARE(d.grabs[2].token(), QString("t3"));
    // Air grabs store no device.
    QVERIFY(d.devices().isEmpty());
}

void TestDiscoveryService::airClaimRecordsTheSource()
{
    // The same rules hold for both roles: only a claim with a non-empty token is delivered, and
    // its device carries the datagram source, not the declared 192.168.1.77.
    for (bool receiver : { false, true }) {
        CapturingDiscovery d;
        QVERIFY(d.startDiscovery(false, receiver, kMe));
        d.receive(packet("AIR_CLAIM", "receiver", "p1", "192.168.1.77", R"(,"token":"tok")"), "192.168.1.41");
        d.receive(packet("AIR_CLAIM", "receiver", "p2", "", R"(,"token":"")"), "192.168.1.42");
        d.receive(packet("AIR_CLAIM", "receiver", "p3", ""), "192.168.1.43");
        QCOMPARE(d.claims.size(), 1);
        QCOMPARE(d.claims[0].first, QString("tok"));
        QCOMPARE(d.claims[0].second.ip(), QString("192.168.1.41"));
        // A claim alone records no device: the stager decides whether it counts.
        QVERIFY(d.storedSummary().isEmpty());
        QVERIFY(d.found.isEmpty());
    }
}

// A sender accepts an AIR_CANCEL whose role is sender, unlike a sender's DISCOVER or BYE; an empty
// token is ignored.
void TestDiscoveryService::airCancel()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    // The withdrawal carries the datagram's source, not the declared address.
    d.receive(packet("AIR_CANCEL", "sender", "p1", "192.168.1.99", R"(,"token":"tok")"), "192.168.1.41");
    d.receive(packet("AIR_CANCEL", "sender", "p1", "", R"(,"token":"")"), "192.168.1.41");
    QCOMPARE(d.cancels, QStringList { "tok@192.168.1.41" });
}

void TestDiscoveryService::broadcastGoesOutOncePerInterface()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    QCOMPARE(d.binds, 1);
    QStringList sends;
    for (const auto& dg : d.sent)
        sends.append(QStringLiteral("%1 if%2").arg(dg.destinationAddress().toString()).arg(dg.interfaceIndex()));
    QCOMPARE(sends,
        QStringList({ "255.255.255.255 if2", "255.255.255.255 if3", "224.0.0.1 if2", "224.0.0.1 if3", "224.0.0.167 if2",
            "224.0.0.167 if3", "192.168.1.255 if2", "10.0.0.255 if3" }));
    for (const auto& dg : d.sent)
        QCOMPARE(dg.destinationPort(), 53317);
    const QJsonObject o = QJsonDocument::fromJson(d.sent.first().data()).object();
    QCOMPARE(o.value("type").toString(), QString("DISCOVER"));
    QCOMPARE(o.value("role").toString(), QString("sender"));
    // This device had no address yet: it announces its first LAN address.
    QCOMPARE(o.value("device").toObject().value("ip").toString(), QString("192.168.1.23"));
    // The filled-in address also becomes the one the service reports for itself.
    QCOMPARE(d.announcedDevice()->ip(), QString("192.168.1.23"));
}

// With only loopback there is nowhere to send: nothing goes out, no failure is counted, and the
// socket stays open.
void TestDiscoveryService::noLanAddressSendsNothing()
{
    NetworkInfoService::setPlatformForTesting([] {
        return QList<NetworkInterfaceInfo> { { "lo", 1, { "127.0.0.1" } } };
    });
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    for (int i = 0; i < 4; ++i)
        d._sendBroadcastPayload("DISCOVER");
    QVERIFY(d.sent.isEmpty());
    QCOMPARE(d.failures(), 0);
    QVERIFY(d.hasSocket());
}

// Three failing send passes in a row drop the socket; a rebind follows 600 ms later on the fake
// clock, sends a fresh burst and resets the failure count.
void TestDiscoveryService::repeatedSendFailuresRebind()
{
    CapturingDiscovery d;
    // Passive, past the start burst: the next paced pass is seconds away, so
    // only the failures below ask for a rebind.
    QVERIFY(d.startDiscovery(true, false, kMe));
    // Moves past the start burst so its paced sends do not add passes of their own.
    d.frozenClock.advance(1000);
    d.failWrites = true;
    d._sendBroadcastPayload("DISCOVER");
    d._sendBroadcastPayload("DISCOVER");
    QVERIFY(d.hasSocket());
    d._sendBroadcastPayload("DISCOVER"); // third failing pass in a row
    QVERIFY(!d.hasSocket());
    // Dropping the socket does not rebind at once; binds stays 1 until the timer fires.
    QCOMPARE(d.binds, 1);
    d.failWrites = false;
    d.sent.clear();
    d.frozenClock.advance(599);
    QCOMPARE(d.binds, 1);
    d.frozenClock.advance(1); // the rebind, 600 ms after the failure
    QCOMPARE(d.binds, 2);
    QVERIFY(d.hasSocket());
    QVERIFY(!d.sent.isEmpty()); // a fresh burst after healing
    QCOMPARE(d.failures(), 0);
}

// A failed bind makes startDiscovery return false while the service keeps running and retries.
// Trace with failBinds 2: the bind at start fails, the retry at 600 ms fails, the next waits 2 s
// and succeeds, so binds reaches 3.
void TestDiscoveryService::failedRebindsRetryUntilStopped()
{
    CapturingDiscovery d;
    d.failBinds = 2;
    // Passive: no paced pass (which would ask for a rebind of its own) before 3.5 s.
    QVERIFY(!d.startDiscovery(true, false, kMe));
    QVERIFY(d.running());
    QCOMPARE(d.binds, 1);
    d.frozenClock.advance(600); // fails again
    QCOMPARE(d.binds, 2);
    d.frozenClock.advance(1999); // the next try waits 2 s
    QCOMPARE(d.binds, 2);
    d.frozenClock.advance(1); // succeeds
    QCOMPARE(d.binds, 3);
    QVERIFY(d.hasSocket());

    // With binds that never succeed, stopDiscovery ends the retries: binds stays at 2 through 10 s
    // of fake time.
    CapturingDiscovery e;
    e.failBinds = 100;
    QVERIFY(!e.startDiscovery(false, false, kMe));
    e.frozenClock.advance(600);
    QCOMPARE(e.binds, 2);
    e.stopDiscovery();
    e.frozenClock.advance(10000);
    QCOMPARE(e.binds, 2);
}

// Each row gives the way the socket is lost and the exact log line expected for it.
void TestDiscoveryService::recoversAfterSocketErrorOrClose_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("log");
    QTest::newRow("error") << false << "[DiscoveryService] Socket error: Network is down";
    QTest::newRow("closed by the system")
        << true << "[DiscoveryService] UDP socket closed by OS — scheduling self-heal rebind";
}

// Losing the socket to an error or a close by the system drops it but keeps known peers, rebinds
// 600 ms later, logs the healing once, sends a new burst and reads real datagrams on the new
// socket.
void TestDiscoveryService::recoversAfterSocketErrorOrClose()
{
    QFETCH(bool, closed);
    QFETCH(QString, log);
    LogCapture logs;
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(true, false, kMe)); // passive, past the burst: no paced pass in the way
    d.frozenClock.advance(1000);
    d.receive(packet("ANNOUNCE", "receiver", "p1", ""), "192.168.1.41");
    QPointer<ErrorUdpSocket> first = d.lastSocket;
    QVERIFY(first);
    if (closed)
        first->dropByTheSystem();
    else
        first->raiseError();
    QVERIFY(!d.hasSocket());
    // Matching on the first 30 characters finds the line, and the comparison then requires exactly
    // one line with the full text.
    QCOMPARE(logs.matching(log.left(30)), QStringList { log });
    QCOMPARE(d.storedSummary(), QStringList { "p1@192.168.1.41" }); // peers outlive the socket

    d.sent.clear();
    d.frozenClock.advance(599);
    QCOMPARE(d.binds, 1);
    d.frozenClock.advance(1);
    QCOMPARE(d.binds, 2);
    QVERIFY(d.hasSocket());
    QVERIFY(d.lastSocket && d.lastSocket != first);
    QCOMPARE(logs.matching("[DiscoveryService] Self-healed").size(), 1);
    // A fresh burst goes out on the new socket, and it hears the peers again.
    QVERIFY(d.sentSummary().contains("255.255.255.255:53317 DISCOVER"));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    // A real loopback datagram, so QTRY_COMPARE has to spin the event loop until the new socket
    // delivers it.
    peer.writeDatagram(
        packet("ANNOUNCE", "receiver", "p2", "192.168.1.42"), QHostAddress::LocalHost, d.lastSocket->localPort());
    QTRY_COMPARE(d.storedSummary(), (QStringList { "p1@192.168.1.41", "p2@192.168.1.42" }));
    // By the time the event loop has delivered p2, the broken socket has been deleted.
    QVERIFY(!first); // the broken socket is gone
}

// Stopping with a known peer sends eight BYE datagrams, then closes the socket and clears the
// device list without any lost callback; a second stop sends nothing.
void TestDiscoveryService::stopSaysByeBeforeClosing()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    d.receive(packet("ANNOUNCE", "receiver", "p1", ""), "192.168.1.41");
    d.sent.clear();
    d.stopDiscovery();
    QCOMPARE(d.sent.size(), 8);
    for (const QString& s : d.sentSummary())
        QVERIFY2(s.endsWith(" BYE"), qPrintable(s));
    QVERIFY(!d.running());
    QVERIFY(!d.hasSocket());
    QVERIFY(d.devices().isEmpty());
    QVERIFY(d.lost.isEmpty());
    d.sent.clear();
    d.stopDiscovery(); // harmless, says nothing
    QVERIFY(d.sent.isEmpty());
}

// Start joins multicast on each interface index in list order; refreshInterfacesAndMulticast joins
// them all again. When every join fails, one more attempt is made with index 0 and the socket is
// kept.
void TestDiscoveryService::multicastJoins()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    QCOMPARE(d.joins, QList<int>({ 2, 3 }));

    d.refreshInterfacesAndMulticast(); // joins again on the current list
    QCOMPARE(d.joins, QList<int>({ 2, 3, 2, 3 }));

    CapturingDiscovery e;
    e.failJoins = true;
    QVERIFY(e.startDiscovery(false, false, kMe));
    QCOMPARE(e.joins, QList<int>({ 2, 3, 0 })); // no join held: the default interface
    QVERIFY(e.hasSocket());
}

void TestDiscoveryService::airGrabDatagrams()
{
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    d.receive(packet("ANNOUNCE", "receiver", "p1", ""), "192.168.1.41");
    d.sent.clear();
    const AirGrabSession offer("1a2b3c4d-5e6", NearbyDevice("p1", "Peer", "192.168.1.41", 53318), 1, "shot.png", 10,
        QDateTime::currentDateTime().addSecs(10));
    d.broadcastAirGrab(offer);
    QCOMPARE(d.sent.size(), 9);
    QCOMPARE(d.sentSummary().first(), QString("192.168.1.41:53317 AIR_GRAB"));
    const QJsonObject o = QJsonDocument::fromJson(d.sent.first().data()).object();
    QCOMPARE(o.value("air").toObject().value("token").toString(), QString("1a2b3c4d-5e6"));
    // ttlMs counts down to the offer's expiry, so 10 s ahead gives a value just under or at 10000.
    QVERIFY(o.value("ttlMs").toInteger() > 9000 && o.value("ttlMs").toInteger() <= 10000);

    d.sent.clear();
    d.sendAirGrabDirect(NearbyDevice("x", "X", "evil.example", 53318), offer);
    d.sendAirGrabDirect(NearbyDevice("x", "X", "0.0.0.0", 53318), offer);
    QVERIFY(d.sent.isEmpty());

    d.sendAirClaim(offer);
    QCOMPARE(d.sent.size(), 9);
    QCOMPARE(d.sentSummary().first(), QString("192.168.1.41:53317 AIR_CLAIM"));
    QCOMPARE(
        QJsonDocument::fromJson(d.sent.first().data()).object().value("token").toString(), QString("1a2b3c4d-5e6"));

    d.sent.clear();
    d.broadcastAirCancel("1a2b3c4d-5e6");
    QCOMPARE(d.sent.size(), 8);
    QVERIFY(d.sentSummary().first().endsWith("AIR_CANCEL"));
}

// The moc include must follow the Q_OBJECT class; the slots defined after it are already declared
// in that class.
QTEST_GUILESS_MAIN(TestDiscoveryService)
#include "test_discovery_service.moc"

void TestDiscoveryService::deviceMapIsBoundedByLastSeen()
{
    // insert() reports whether the device was stored and which id, if any, it evicted; the lambda
    // turns that into "-" for none and "refused" when not stored. Devices d0 to d255 fill the map
    // with lastSeen equal to their index in seconds.
    DiscoveredDeviceMap map;
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000);
    const auto device = [&](int i, int seenAtS, const QString& ip = "192.168.1.9") {
        return NearbyDevice(QString("d%1").arg(i), "D", ip, 53318, { .lastSeen = base.addSecs(seenAtS) });
    };
    const auto evicted = [&](const NearbyDevice& d, bool confirmed = false) {
        const auto r = map.insert(d, confirmed);
        return r.stored ? r.evicted.value_or("-") : QString("refused");
    };
    for (int i = 0; i < DiscoveredDeviceMap::kMaxDevices; ++i)
        QCOMPARE(evicted(device(i, i)), QString("-"));
    // Seen again: an update in place, at its place in the order.
    QCOMPARE(evicted(device(0, 1000)), QString("-"));
    // Updating d0 keeps it first in values() while raising its lastSeen to 1000 s.
    QCOMPARE(map.values().first().lastSeen(), base.addSecs(1000));
    // Full: the least recently seen makes way.
    QCOMPARE(evicted(device(999, 1001)), QString("d1"));
    QCOMPARE(map.size(), DiscoveredDeviceMap::kMaxDevices);
    QVERIFY(!map.contains("d1") && map.contains("d0") && map.contains("d999"));
    QVERIFY(map.remove("d999"));
    QVERIFY(!map.remove("d999"));
    // With d999 removed the last entry is d255, the last of the first fill.
    QCOMPARE(map.values().last().id(), QString("d255"));

    // A confirmed entry outranks any that only sent datagrams, however old it is.
    QCOMPARE(evicted(device(2, 2), true), QString("-"));
    QVERIFY(map.isConfirmed("d2"));
    QCOMPARE(evicted(device(1000, 1002)), QString("-"));
    QCOMPARE(evicted(device(1001, 1003)), QString("d3"));
    // Seen again by datagram at its address, it stays confirmed; moved elsewhere, it does not.
    QCOMPARE(evicted(device(2, 2)), QString("-"));
    QVERIFY(map.isConfirmed("d2"));
    // Full of confirmed entries: an unconfirmed newcomer is not stored, a confirmed one is.
    DiscoveredDeviceMap confirmedOnly;
    for (int i = 0; i < DiscoveredDeviceMap::kMaxDevices; ++i)
        confirmedOnly.insert(device(i, i), true);
    // Every entry confirmed: an unconfirmed newcomer is refused, and a confirmed one evicts the
    // oldest, d0.
    QVERIFY(!confirmedOnly.insert(device(2000, 2000)).stored);
    QCOMPARE(confirmedOnly.insert(device(2001, 2001), true).evicted, std::optional<QString>("d0"));
    confirmedOnly.insert(device(5, 3000, "192.168.1.77"));
    QVERIFY(!confirmedOnly.isConfirmed("d5"));

    // A sender flooded with new ids keeps 256 of them and reports the others lost.
    CapturingDiscovery d;
    QVERIFY(d.startDiscovery(false, false, kMe));
    for (int i = 0; i < 300; ++i)
        d.receive(packet("ANNOUNCE", "receiver", QString("f%1").arg(i), ""),
            QString("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1));
    QCOMPARE(d.devices().size(), DiscoveredDeviceMap::kMaxDevices);
    QCOMPARE(d.lost.size(), 300 - DiscoveredDeviceMap::kMaxDevices);
    QCOMPARE(d.found.size(), 300);
}

// A peer whose /info was read, or that the user entered, stays listed through
// a flood of made-up ids; the flood evicts only its own entries.
// A peer that announces itself every second outlasts made-up ids that are
// each heard once, even when it has not answered a ping yet.
void TestDiscoveryService::aPeerHeardAgainOutlastsAFloodOfOneTimeIds()
{
    // "genuine" is heard at 0 and 1000 ms and counts as heard again; "twice" does not. The 1000
    // one-time ids then evict "twice" but never "genuine".
    DiscoveredDeviceMap map;
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000);
    const auto at = [&](const QString& id, int ms) {
        return NearbyDevice(id, "D", "192.168.1.9", 53318, { .lastSeen = base.addMSecs(ms) });
    };
    map.insert(at("genuine", 0));
    map.insert(at("genuine", 1000));
    map.insert(at("twice", 0));
    map.insert(at("twice", 300)); // within the same second: heard once
    for (int i = 0; i < 1000; ++i)
        map.insert(at(QString("f%1").arg(i), 2000 + i));
    QCOMPARE(map.size(), DiscoveredDeviceMap::kMaxDevices);
    QVERIFY(map.contains("genuine"));
    QVERIFY(!map.contains("twice"));
    // Full of ids heard again, the least recently seen of them goes as before.
    DiscoveredDeviceMap recurring;
    for (int i = 0; i < DiscoveredDeviceMap::kMaxDevices; ++i) {
        recurring.insert(at(QString("r%1").arg(i), i));
        recurring.insert(at(QString("r%1").arg(i), 5000 + i));
    }
    QCOMPARE(recurring.insert(at("new", 9000)).evicted, std::optional<QString>("r0"));
}

void TestDiscoveryService::confirmedPeersOutlastAFloodOfUnconfirmedIds()
{
    CapturingDiscovery d;
    const NearbyDevice genuine("genuine1", "Genuine", "192.168.1.50", 53318);
    d.setProbes({}, [genuine](const QString& address) {
        return coro::ready(address == genuine.ip() ? std::optional<NearbyDevice>(genuine) : std::nullopt);
    });
    QVERIFY(d.startDiscovery(false, false, kMe));
    d.triggerBurst();
    // QTRY waits for the probe's result to reach the device list.
    QTRY_VERIFY(d.storedSummary().contains("genuine1@192.168.1.50"));
    d.registerManualDevice(NearbyDevice("manual01", "Typed in", "192.168.1.60", 53318));
    for (int i = 0; i < 1000; ++i)
        d.receive(packet("ANNOUNCE", "receiver", QString("f%1").arg(i), ""),
            QString("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1));
    QCOMPARE(d.devices().size(), DiscoveredDeviceMap::kMaxDevices);
    QVERIFY(d.storedSummary().contains("genuine1@192.168.1.50"));
    QVERIFY(d.storedSummary().contains("manual01@192.168.1.60"));
    QVERIFY(!d.lost.contains("genuine1") && !d.lost.contains("manual01"));
}

// The receive clock is fixed at 5000, so every datagram falls into the same rate window however
// long the loop takes.
void TestDiscoveryService::floodFromOneSourceIsDroppedUnread()
{
    CapturingDiscovery d;
    d.setReceiveClock([] { return qint64(5000); }); // one rate window, however slowly the test runs
    QVERIFY(d.startDiscovery(false, false, kMe));
    LogCapture log;
    const quint16 port = d.lastSocket->localPort();
    QUdpSocket flood;
    QUdpSocket other;
    QVERIFY(flood.bind(QHostAddress::LocalHost, 0));
    QVERIFY(other.bind(QHostAddress("127.0.0.2"), 0));
    for (int i = 0; i < 250; ++i)
        flood.writeDatagram(
            packet("ANNOUNCE", "receiver", QString("a%1").arg(i), "192.168.1.41"), QHostAddress::LocalHost, port);
    // Another address is not held back by the first one's flood.
    other.writeDatagram(packet("ANNOUNCE", "receiver", "other", "192.168.1.42"), QHostAddress::LocalHost, port);
    QTRY_COMPARE(d.receiveCounts().received, quint64(251));
    QCOMPARE(d.receiveCounts().droppedByRate, quint64(50));
    QTRY_COMPARE(d.found.size(), 201);
    QVERIFY(d.storedSummary().contains("other@192.168.1.42"));
    // The rate drop is logged once for the source, not once per dropped datagram.
    QCOMPARE(log.matching("[DiscoveryService] Dropped datagrams from 127.0.0.1: more than 200 a second").size(), 1);

    // Garbage is logged once per source and reason, not once per datagram.
    for (int i = 0; i < 50; ++i) {
        // Fifty unreadable payloads from each of two sources produce one log line per source.
        d.receive("garbage", "192.168.1.43");
        d.receive("garbage", "192.168.1.44");
    }
    const QStringList lines = log.lines();
    QCOMPARE(lines.filter("Dropped datagram from 192.168.1.43").size(), 1);
    QCOMPARE(lines.filter("Dropped datagram from 192.168.1.44").size(), 1);
}

// A datagram queued before the service attaches to its socket is still read once the event loop
// runs, which QTRY_COMPARE waits for.
void TestDiscoveryService::datagramsBeforeTheSocketIsAttachedAreRead()
{
    CapturingDiscovery d;
    d.earlyDatagram = packet("ANNOUNCE", "receiver", "early", "192.168.1.45");
    QVERIFY(d.startDiscovery(false, false, kMe));
    QTRY_COMPARE(d.storedSummary(), QStringList { "early@192.168.1.45" });
}
