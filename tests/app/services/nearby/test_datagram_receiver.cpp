/*
 * Checks the per-address rate limit and DatagramReceiver, which reads a UDP socket descriptor on
 * its own thread, queues datagrams and wakes its owner. The rate-limit tests call admit() directly
 * with millisecond timestamps. The receiver tests bind a real localhost socket, pass its
 * descriptor to DatagramReceiver, send from a second localhost socket and poll counts() with
 * QTRY_COMPARE, because delivery happens off the test thread. An injected clock pins the rate
 * window so results do not depend on how fast the test runs. take() drains the queue the way the
 * owner would after a wake.
 */
#include "services/nearby/datagram_receiver.h"

#include "support/log_capture.h"

#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <unistd.h>

using namespace flurbeam;
using namespace flurbeam::test;

class TestDatagramReceiver : public QObject {
    Q_OBJECT
private slots:
    void rateLimitPerSourceAndSecond();
    void rateLimitByClaimedId();
    void forgedFloodFromAPeersAddressLetsThePeerThrough();
    void rateDropsAreToldOncePerSourceWithTheirNumber();
    void queueIsBoundedAndWakesOncePerEmptying();
    void readFailureIsReported();
};

void TestDatagramReceiver::rateLimitPerSourceAndSecond()
{
    using Verdict = DatagramRateLimit::Verdict;
    // With these arguments the test shows three admits per address per second and a table of two
    // addresses: a and b fill it, so c is never counted.
    DatagramRateLimit limit(3, 2);
    const quint32 a = 0x0A000001;
    const quint32 b = 0x0A000002;
    const quint32 c = 0x0A000003;
    QList<Verdict> seen;
    // Timestamps are milliseconds, so 1000 to 1004 share one second; only the first refusal in a
    // second is reported as FirstRefused, and later ones are plain Refused.
    for (int i = 0; i < 5; ++i)
        seen.append(limit.admit(a, 1000 + i));
    QCOMPARE(seen,
        (QList<Verdict> {
            Verdict::Admitted, Verdict::Admitted, Verdict::Admitted, Verdict::FirstRefused, Verdict::Refused }));
    QCOMPARE(limit.admit(b, 1500), Verdict::Admitted); // another address has its own count
    // The table is full: a third address passes uncounted, however often.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(limit.admit(c, 1600), Verdict::Admitted);
    // 1999 still falls in the second that began at 1000, so a stays refused.
    QCOMPARE(limit.admit(a, 1999), Verdict::Refused);
    // A new second lets the first address in again; a clock that went back too.
    QCOMPARE(limit.admit(a, 2000), Verdict::Admitted);
    // A timestamp earlier than the current window still gets a fresh count, so a clock that went
    // backwards cannot lock an address out.
    QCOMPARE(limit.admit(a, 100), Verdict::Admitted);
}

void TestDatagramReceiver::rateLimitByClaimedId()
{
    using Verdict = DatagramRateLimit::Verdict;
    // Builds a discovery-shaped JSON payload around the given id and returns the value claimedId
    // derives from it.
    const auto id = [](const char* text) {
        const QByteArray payload = QByteArray(R"({"protocol":"flurbeam-v1","device":{"id":")") + text + "\"}}";
        return DatagramRateLimit::claimedId(payload.constData(), payload.size());
    };
    QVERIFY(id("victim") != 0 && id("victim") != id("other"));
    // A payload with no readable id gives 0, the same value passed to admit() further down for a
    // datagram that claims no id.
    QCOMPARE(DatagramRateLimit::claimedId("x", 1), quint64(0));

    // Here one address allows four a second and one id gets only two of them, so the third victim
    // datagram is FirstRefusedForId although the address still has room.
    DatagramRateLimit limit(4, 16, 2);
    const quint32 a = 0x0A000001;
    // One id may not use all of its address's share.
    QList<Verdict> seen;
    for (int i = 0; i < 4; ++i)
        seen.append(limit.admit(a, 1000, id("victim")));
    QCOMPARE(
        seen, (QList<Verdict> { Verdict::Admitted, Verdict::Admitted, Verdict::FirstRefusedForId, Verdict::Refused }));
    // A new second resets the victim's own count; victim has now been heard in two seconds, 1000
    // and 2000, before the flood starts.
    QCOMPARE(limit.admit(a, 2000, id("victim")), Verdict::Admitted);
    // Later: made-up ids, many more than the ids remembered per address, take
    // the address over its limit; the id heard in earlier seconds still passes.
    QList<Verdict> flood;
    // Forty distinct ids in one second: the first four use up the address's four, the fifth is the
    // single FirstRefused, and the remaining 35 are not admitted.
    for (int i = 0; i < 40; ++i)
        flood.append(limit.admit(a, 3000, id(QByteArray::number(i).constData())));
    QCOMPARE(flood.count(Verdict::Admitted), 4);
    QCOMPARE(flood.count(Verdict::FirstRefused), 1);
    // With the address full, a datagram without an id is refused, yet the earlier-heard victim id
    // still gets its own two, then its id-specific first refusal.
    QCOMPARE(limit.admit(a, 3000, 0), Verdict::Refused);
    QCOMPARE(limit.admit(a, 3000, id("victim")), Verdict::Admitted);
    QCOMPARE(limit.admit(a, 3000, id("victim")), Verdict::Admitted);
    QCOMPARE(limit.admit(a, 3000, id("victim")), Verdict::FirstRefusedForId);
    QCOMPARE(limit.admit(a, 4000, id("victim")), Verdict::Admitted);
}

// A flood sent with a peer's own source address but other ids: the peer's
// datagrams still come through the socket, the flood's are dropped.
void TestDatagramReceiver::forgedFloodFromAPeersAddressLetsThePeerThrough()
{
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    // A 4 MiB receive buffer lets the burst below fit in the socket, so the expected counts come
    // from the receiver's decisions.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    // Shared and atomic because the clock lambda is copied into the receiver, which reads it while
    // the test stores new times.
    auto now = std::make_shared<std::atomic<qint64>>(1000);
    DatagramReceiver::Options options;
    options.perSourcePerSecond = 20;
    options.maxQueued = 4096;
    options.clock = [now] { return now->load(); };
    DatagramReceiver receiver(
        int(socket.socketDescriptor()), options, [] {}, [](const QString&) {});
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const auto datagram = [](const QString& id) {
        return QByteArray(R"({"protocol":"flurbeam-v1","type":"DISCOVER","device":{"id":")") + id.toUtf8()
            + R"(","name":"n"}})";
    };
    // Drains the whole queue and counts victim payloads, so each call sees only what arrived since
    // the previous call.
    const auto victimCount = [&] {
        int n = 0;
        for (const auto& d : receiver.take(100000))
            n += d.payload.contains("\"victim\"") ? 1 : 0;
        return n;
    };
    // The peer was heard before the flood began, in two seconds.
    for (const qint64 t : { 1000, 2500 }) {
        now->store(t);
        peer.writeDatagram(datagram("victim"), QHostAddress::LocalHost, socket.localPort());
        // received counts every datagram read, so it reaches 1 and then 2 as each victim datagram
        // lands.
        QTRY_COMPARE(receiver.counts().received, quint64(t == 1000 ? 1 : 2));
        QCOMPARE(victimCount(), 1);
    }

    now->store(5000);
    for (int i = 0; i < 150; ++i)
        peer.writeDatagram(datagram(QString("forged%1").arg(i)), QHostAddress::LocalHost, socket.localPort());
    for (int i = 0; i < 3; ++i)
        peer.writeDatagram(datagram("victim"), QHostAddress::LocalHost, socket.localPort());
    // 155 is 2 earlier + 150 forged + 3 victim; at 20 a second from one address, 20 forged pass
    // and 130 are dropped, while all 3 victim datagrams still pass.
    QTRY_COMPARE(receiver.counts().received, quint64(155));
    QCOMPARE(receiver.counts().droppedByRate, quint64(130));
    QCOMPARE(victimCount(), 3);
}

void TestDatagramReceiver::rateDropsAreToldOncePerSourceWithTheirNumber()
{
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    LogCapture log;
    DatagramReceiver::Options options;
    options.perSourcePerSecond = 5;
    options.clock = [] { return qint64(5000); }; // one window, however slowly the test runs
    DatagramReceiver receiver(
        int(socket.socketDescriptor()), options, [] {}, [](const QString&) {});
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const auto send = [&](int n) {
        for (int i = 0; i < n; ++i)
            peer.writeDatagram("x", QHostAddress::LocalHost, socket.localPort());
    };
    // Twenty datagrams in one fixed window: 5 are queued and 15 dropped, yet exactly one log line
    // names the source and the limit.
    send(20);
    QTRY_COMPARE(receiver.counts().received, quint64(20));
    QCOMPARE(receiver.counts().droppedByRate, quint64(15));
    QCOMPARE(receiver.take(100).size(), size_t(5));
    const QString line = "[DiscoveryService] Dropped datagrams from 127.0.0.1: more than 5 a second";
    QCOMPARE(log.matching("[DiscoveryService] Dropped"), QStringList { line });
}

void TestDatagramReceiver::queueIsBoundedAndWakesOncePerEmptying()
{
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    LogCapture log;
    std::atomic<int> wakes { 0 };
    DatagramReceiver::Options options;
    options.perSourcePerSecond = 1000;
    // The rate limit is set high so only the eight-slot queue applies: of 20 datagrams, 8 are
    // queued and 12 dropped.
    options.maxQueued = 8;
    DatagramReceiver receiver(
        int(socket.socketDescriptor()), options, [&] { ++wakes; }, [](const QString&) {});
    QVERIFY(receiver.started());

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 20; ++i)
        peer.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, socket.localPort());
    QTRY_COMPARE(receiver.counts().received, quint64(20));
    QCOMPARE(receiver.counts().droppedQueueFull, quint64(12));
    // The owner is woken once, when the empty queue gains its first item, not for each datagram.
    QCOMPARE(wakes.load(), 1);

    bool more = false;
    // more tells whether items remain after this take; the oldest datagram comes first, so a full
    // queue drops newcomers and keeps earlier entries.
    std::vector<DatagramReceiver::Datagram> first = receiver.take(5, &more);
    QCOMPARE(first.size(), size_t(5));
    QVERIFY(more);
    QCOMPARE(first[0].payload, QByteArray("0"));
    QCOMPARE(first[0].source, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(first[0].sourcePort, peer.localPort());
    QCOMPARE(receiver.take(100, &more).size(), size_t(3));
    QVERIFY(!more);
    // Twelve queue-full drops produce only one log line.
    QCOMPARE(log.matching("[DiscoveryService] Dropped"),
        QStringList { "[DiscoveryService] Dropped datagrams: the receive queue is full" });

    // Emptied: the next datagram wakes the owner again.
    peer.writeDatagram("again", QHostAddress::LocalHost, socket.localPort());
    QTRY_COMPARE(wakes.load(), 2);
    QCOMPARE(receiver.take(100).front().payload, QByteArray("again"));

    // The owner may close its socket while the thread still reads its copy.
    socket.close();
}

void TestDatagramReceiver::readFailureIsReported()
{
    // A descriptor that is no socket at all fails on the first read.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    std::atomic<int> failures { 0 };
    DatagramReceiver receiver(
        pipeFds[0], {}, [] {}, [&](const QString&) { ++failures; });
    QVERIFY(receiver.started());
    QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
    // Writing a byte makes the pipe readable; the receiver's read then fails because the
    // descriptor is not a socket, and the failure callback runs.
    QTRY_COMPARE(failures.load(), 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

QTEST_GUILESS_MAIN(TestDatagramReceiver)
#include "test_datagram_receiver.moc"
