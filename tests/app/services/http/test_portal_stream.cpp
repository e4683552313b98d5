/*
 * Tests the drag-portal channel. A PortalStreamClient opens a websocket to an HttpTransferServer
 * on a free local port, and each drag event it sends should arrive as one JSON object in the list
 * that the receiver's onPortalEvent callback fills. Other tests set the client against peers that
 * misbehave: a closed port, a listener that never answers, and a FloodingPeer that completes the
 * handshake through floodPortal and then sends one of four endless streams. Those tests check that
 * the client closes such a peer while its memory stays bounded. A separate peer process, frozen
 * with SIGSTOP, shows that the receiver's pings drop a sender that goes silent.
 */
#include "models/portal_event.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/http/portal_stream_client.h"

#include "app/services/http/flooding_peer.h"
#include "app/services/http_test_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace flurbeam;
using namespace std::chrono_literals;
using testing::await;
using testing::FloodingPeer;

namespace {

// The four ways floodPortal misbehaves after the handshake; unrulyPeersAreClosed passes them
// through its data table as plain ints.
enum class PortalFlood { fragments, pings, smallFrames, hugeFrame };

// A server-side websocket frame header (never masked).
QByteArray frameHeader(quint8 firstByte, quint64 length)
{
    QByteArray h(1, char(firstByte));
    // Uses the websocket length encoding: up to 125 fits in the second byte, up to 65535 takes the
    // marker 126 plus two big-endian bytes, and anything larger takes 127 plus eight. For example,
    // 16384 gives 126, 0x40, 0x00, and 64 << 20 gives 127, 00 00 00 00 04 00 00 00. No mask bit is
    // ever set.
    if (length < 126) {
        h += char(length);
    } else if (length < 65536) {
        h += char(126);
        h += char(length >> 8);
        h += char(length & 0xff);
    } else {
        h += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            h += char((length >> shift) & 0xff);
    }
    return h;
}

// Completes the handshake, then sends without end and never reads.
void floodPortal(FloodingPeer& peer, int fd, PortalFlood flood)
{
    // If the request has no key, there is nothing to answer, so the peer just returns.
    const QByteArray request = peer.readHeader(fd);
    const qsizetype at = request.indexOf("Sec-WebSocket-Key: ");
    if (at < 0)
        return;
    // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from just after it up to the end
    // of that header line.
    const QByteArray key = request.mid(at + 19, request.indexOf("\r\n", at) - at - 19);
    // The key plus the protocol's fixed suffix, hashed with SHA-1 and then Base64-encoded, gives
    // the accept value the client checks before it treats the socket as open.
    const QByteArray accept
        = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    if (!peer.write(fd,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: "
                + accept + "\r\n\r\n"))
        return;
    // 16 KiB of payload, reused as the body of the fragment and huge-frame floods.
    const QByteArray text(16 * 1024, 'x');
    switch (flood) {
    // 0x01 opens a text message without the final bit, and every 0x00 continuation after it also
    // lacks that bit, so the message never completes and a client that buffers it would grow
    // without limit.
    case PortalFlood::fragments: // a text message whose last frame never comes
        if (peer.write(fd, frameHeader(0x01, text.size()) + text))
            peer.flood(fd, frameHeader(0x00, text.size()) + text);
        break;
    // 0x89 is a final ping with the largest control payload, 125 bytes. Each ping asks for a pong
    // that the peer never reads.
    case PortalFlood::pings: {
        QByteArray pings;
        for (int i = 0; i < 64; ++i)
            pings += frameHeader(0x89, 125) + QByteArray(125, 'p');
        peer.flood(fd, pings);
        break;
    }
    // Each 0x81 frame is a complete 16-byte text message, so every one is a whole event the client
    // would have to parse.
    case PortalFlood::smallFrames: {
        QByteArray frames;
        for (int i = 0; i < 512; ++i)
            frames += frameHeader(0x81, 16) + QByteArray("{\"type\":\"NOISE\"}");
        peer.flood(fd, frames);
        break;
    }
    case PortalFlood::hugeFrame:
        // Announces a single 64 MiB text frame, then only ever sends 16 KiB pieces of its body.
        if (peer.write(fd, frameHeader(0x81, 64 << 20)))
            peer.flood(fd, text);
        break;
    }
}

} // namespace

// Each test builds its own receivers. _root exists for the whole run, so the receive folder set in
// initTestCase stays valid.
class TestPortalStream : public QObject {
    Q_OBJECT

    QTemporaryDir _root;

    struct Receiver {
        std::unique_ptr<HttpTransferServer> server;
        QList<QJsonObject> frames;
        quint16 port = 0;
    };

    // Port 0 lets the system pick a free port. If startServer fails, the port is 0, which
    // theAddressAskedLastWins checks. The frames pointer stays valid because the Receiver lives on
    // the heap and owns the server that calls the callback.
    static std::unique_ptr<Receiver> receiver(const QString& address = QStringLiteral("127.0.0.1"),
        std::chrono::milliseconds pingInterval = HttpTransferServer::Options {}.portalPingInterval)
    {
        auto r = std::make_unique<Receiver>();
        HttpTransferServer::Options options;
        options.portalPingInterval = pingInterval;
        options.bindAddress = QHostAddress(address);
        options.port = 0;
        r->server = std::make_unique<HttpTransferServer>(options);
        auto* frames = &r->frames;
        r->server->onPortalEvent = [frames](const QJsonObject& m) { frames->append(m); };
        r->port = r->server->startServer(NearbyDevice("r", "R", address, 53318)).value_or(0);
        return r;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Points received files into the temporary root so that no test writes to the real
        // downloads folder.
        FileHandler::setDownloadsDirectoryOverride(_root.filePath("receive"));
    }

    void eventJson_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("type"); // -1: ignored
        QTest::addColumn<QString>("fileName");
        // For the ignored rows (-1), the trailing 0.0 values are never read.
        QTest::addColumn<double>("penetration");
        QTest::addColumn<double>("y");
        QTest::newRow("move") << QByteArray(
            "{\"type\":\"DRAG_MOVE\",\"fileName\":\"a\",\"penetration\":0.25,\"y\":0.75}")
                              << int(PortalEvent::Type::dragMove) << "a" << 0.25 << 0.75;
        // Missing fields fall back to an empty name, penetration 0 and y 0.5.
        QTest::newRow("move defaults") << QByteArray("{\"type\":\"DRAG_MOVE\"}") << int(PortalEvent::Type::dragMove)
                                       << "" << 0.0 << 0.5;
        QTest::newRow("drop") << QByteArray("{\"type\":\"DRAG_DROP\",\"fileName\":\"b\"}")
                              << int(PortalEvent::Type::dragDrop) << "b" << 0.0 << 0.5;
        QTest::newRow("cancel") << QByteArray("{\"type\":\"DRAG_CANCEL\"}") << int(PortalEvent::Type::dragCancel) << ""
                                << 0.0 << 0.5;
        QTest::newRow("unknown") << QByteArray("{\"type\":\"DRAG_SPIN\"}") << -1 << "" << 0.0 << 0.0;
        QTest::newRow("no type") << QByteArray("{\"fileName\":\"a\"}") << -1 << "" << 0.0 << 0.0;
    }
    void eventJson()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, type);
        const auto event = PortalEvent::fromJson(QJsonDocument::fromJson(frame).object());
        QCOMPARE(bool(event), type >= 0);
        if (!event)
            return;
        QFETCH(QString, fileName);
        QFETCH(double, penetration);
        QFETCH(double, y);
        QCOMPARE(int(event->type()), type);
        QCOMPARE(event->fileName(), fileName);
        QCOMPARE(event->penetration(), penetration);
        QCOMPARE(event->y(), y);
    }

    void framesOnTheWire()
    {
        auto r = receiver();
        PortalStreamClient client;
        // The early message is dropped rather than queued; frame 0 below is the a.png move.
        client.sendDragMove("early.png", 0.5, 1.0); // before any connect: nothing, no failure
        QVERIFY(!client.isConnected());
        QVERIFY(await(client.connect("127.0.0.1", r->port)));
        QVERIFY(client.isConnected());
        // sendDragMove takes y before penetration, so 0.25 lands in y and 0.65 in penetration.
        // PortalEvent::dragMove at 238 takes them the other way round.
        client.sendDragMove("a.png", 0.25, 0.65);
        client.sendDragDrop("a.png");
        client.sendDragCancel();
        QVERIFY(QTest::qWaitFor([&] { return r->frames.size() == 3; }, 3000));
        // The received object prints with sorted keys, whereas toBytes below keeps the order in
        // which the fields were built.
        QCOMPARE(QJsonDocument(r->frames[0]).toJson(QJsonDocument::Compact),
            QByteArray("{\"fileName\":\"a.png\",\"penetration\":0.65,\"type\":\"DRAG_MOVE\",\"y\":0.25}"));
        QCOMPARE(PortalEvent::dragMove("a.png", 0.65, 0.25).toJson().toBytes(),
            QByteArray("{\"type\":\"DRAG_MOVE\",\"fileName\":\"a.png\",\"penetration\":0.65,\"y\":0.25}"));
        QCOMPARE(r->frames[1], QJsonObject({ { "type", "DRAG_DROP" }, { "fileName", "a.png" } }));
        QCOMPARE(r->frames[2], QJsonObject({ { "type", "DRAG_CANCEL" } }));

        // The same address again reuses the socket, whatever the port.
        QVERIFY(await(client.connect("127.0.0.1", 1)));
        QVERIFY(client.isConnected());
        client.sendDragMove("b.png", 0.5, 1.0);
        QVERIFY(QTest::qWaitFor([&] { return r->frames.size() == 4; }, 3000));

        await(client.disconnect());
        QVERIFY(!client.isConnected());
        // The receiver sees the sender go.
        QVERIFY(QTest::qWaitFor([&] { return r->frames.size() == 5; }, 3000));
        QCOMPARE(r->frames[4], QJsonObject({ { "type", "DRAG_CANCEL" } }));
        client.sendDragMove("c.png", 0.5, 1.0); // not connected: dropped
        // Connected again, a marker frame comes through; nothing was held back for it.
        QVERIFY(await(client.connect("127.0.0.1", r->port)));
        client.sendDragDrop("marker.png");
        QVERIFY(QTest::qWaitFor([&] { return r->frames.size() == 6; }, 3000));
        QCOMPARE(r->frames[5], QJsonObject({ { "type", "DRAG_DROP" }, { "fileName", "marker.png" } }));
    }

    void connectToNothingFailsInTime()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        // A refused connection fails at once: with an hour's time-out, only
        // the refusal can end the wait.
        PortalStreamClient client(std::chrono::hours(1));
        // Listening and then closing frees a port on which nothing accepts, so the connection is
        // refused.
        QVERIFY(!await(client.connect("127.0.0.1", port)));
        QVERIFY(!client.isConnected());
        QVERIFY(!await(client.connect("not-an-address", port)));

        // A peer that accepts the connection but never completes the handshake: the time-out.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        PortalStreamClient quick(300ms);
        QElapsedTimer t;
        t.start();
        QVERIFY(!await(quick.connect("127.0.0.1", mute.serverPort())));
        // 250 rather than 300 leaves room for timer granularity.
        QVERIFY(t.elapsed() >= 250); // never before the time-out
        QVERIFY(!quick.isConnected());
    }

    void unrulyPeersAreClosed_data()
    {
        QTest::addColumn<int>("flood");
        QTest::newRow("a message that never ends") << int(PortalFlood::fragments);
        QTest::newRow("pings whose pongs are never read") << int(PortalFlood::pings);
        QTest::newRow("small frames") << int(PortalFlood::smallFrames);
        QTest::newRow("one 64 MiB frame") << int(PortalFlood::hugeFrame);
    }
    void unrulyPeersAreClosed()
    {
        QFETCH(int, flood);
        // Both checks read the peak resident set, so without a reset an earlier row's peak would
        // leak into this one.
        if (!testing::resetPeak())
            QSKIP("the peak resident set cannot be reset here");
        const testing::Memory before = testing::memory();
        {
            FloodingPeer peer([flood](FloodingPeer& p, int fd) { floodPortal(p, fd, PortalFlood(flood)); });
            PortalStreamClient client;
            QVERIFY(await(client.connect("127.0.0.1", peer.port())));
            client.sendDragMove("a.png", 0.5, 1.0);
            // The client never reads: the peer is closed after a few KiB.
            QTRY_VERIFY(peer.closedByClient);
            // 16LL << 20 is 16 MiB. The flood has to end well before that, and well before the 64
            // MiB frame could be taken in whole.
            QVERIFY2(peer.sent < (16LL << 20), qPrintable(QStringLiteral("%1 bytes sent").arg(peer.sent.load())));
            QVERIFY(!client.isConnected());
            const testing::Memory after = testing::memory();
            QVERIFY2(after.peakMiB < 64, qPrintable(QStringLiteral("peak %1 MiB").arg(after.peakMiB)));
            // Growth is allowed up to 10 MiB over the baseline taken before the peer started.
            QVERIFY2(after.rssMiB < before.rssMiB + 10,
                qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(before.rssMiB).arg(after.rssMiB)));

            // A genuine receiver right after, through the same client.
            auto r = receiver();
            QVERIFY(await(client.connect("127.0.0.1", r->port)));
            client.sendDragMove("b.png", 0.5, 1.0);
            QTRY_COMPARE(r->frames.size(), 1);
            QCOMPARE(r->frames[0].value("fileName").toString(), QStringLiteral("b.png"));
        }
    }

    void disconnectDeliversTheLastFramesAndCloses()
    {
        auto r = receiver();
        PortalStreamClient client;
        QVERIFY(await(client.connect("127.0.0.1", r->port)));
        client.sendDragDrop("a.png");
        await(client.disconnect());
        QVERIFY(!client.isConnected());
        QTRY_COMPARE(r->frames.size(), 2); // the drop, then the made-up cancel of a closed socket
        QCOMPARE(r->frames[0], QJsonObject({ { "type", "DRAG_DROP" }, { "fileName", "a.png" } }));
        QCOMPARE(r->frames[1], QJsonObject({ { "type", "DRAG_CANCEL" } }));
    }

    void senderThatStopsAnsweringIsDropped()
    {
        // A 300 ms ping interval keeps the wait for a dropped sender within seconds.
        auto r = receiver(QStringLiteral("127.0.0.1"), 300ms);
        // A sender that sends nothing but answers the pings keeps its socket.
        PortalStreamClient quiet;
        QVERIFY(await(quiet.connect("127.0.0.1", r->port)));
        // 1500 ms at 300 ms per ping is five pings, all of which are answered.
        QTest::qWait(1500); // five pings
        QVERIFY(quiet.isConnected());
        QCOMPARE(r->frames, QList<QJsonObject>());
        await(quiet.disconnect());
        // The single frame is the cancel made up on disconnect. It is cleared so that the next
        // part starts from empty.
        QTRY_COMPARE(r->frames.size(), 1);
        r->frames.clear();

        // A sender whose program stops (as if it left the network; its
        // kernel still holds the connection) hovering over this device: the
        // made-up cancel comes within a few pings, and the ghost card goes.
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The peer binary is found through FLURBEAM_BIN_DIR. It is told to hover for 60 s, far
        // longer than the wait, so only the freeze can bring the cancel.
        peer.start(qEnvironmentVariable("FLURBEAM_BIN_DIR") + "/flurbeam-peer",
            { "portal", "--to", "127.0.0.1:" + QString::number(r->port), "--duration-ms", "60000" });
        QVERIFY(peer.waitForStarted());
        // SIGKILL also ends a stopped process, so the guard never leaves the frozen peer behind.
        const auto end = qScopeGuard([&peer] {
            peer.kill();
            peer.waitForFinished();
        });
        QTRY_VERIFY(!r->frames.isEmpty());
        QCOMPARE(r->frames.first().value("type").toString(), "DRAG_MOVE");
        ::kill(pid_t(peer.processId()), SIGSTOP);
        QTRY_COMPARE_WITH_TIMEOUT(r->frames.last().value("type").toString(), QStringLiteral("DRAG_CANCEL"), 10000);
    }

    void theAddressAskedLastWins()
    {
        auto a = receiver("127.0.0.1");
        auto b = receiver("127.0.0.2");
        QVERIFY(a->port && b->port);
        PortalStreamClient client;
        // Two dock segments entered quickly: the first attempt is overtaken.
        auto first = client.connect("127.0.0.1", a->port);
        auto second = client.connect("127.0.0.2", b->port);
        // The earlier connect resolves false once a newer address is asked for.
        QVERIFY(!await(first));
        QVERIFY(await(second));
        client.sendDragMove("x", 0.5, 1.0);
        QVERIFY(QTest::qWaitFor([&] { return !b->frames.isEmpty(); }, 3000));
        QCOMPARE(b->frames[0].value("type").toString(), QStringLiteral("DRAG_MOVE"));
        // Moving on to another device closes the old socket.
        QVERIFY(await(client.connect("127.0.0.1", a->port)));
        // The cancel shows that b's socket was closed; a must receive no move, only the drop sent
        // after the switch.
        QVERIFY(QTest::qWaitFor([&] { return b->frames.size() == 2; }, 3000));
        QCOMPARE(b->frames[1], QJsonObject({ { "type", "DRAG_CANCEL" } }));
        client.sendDragDrop("x");
        QVERIFY(QTest::qWaitFor([&] { return !a->frames.isEmpty(); }, 3000));
        for (const QJsonObject& f : a->frames)
            QVERIFY(f.value("type") != QStringLiteral("DRAG_MOVE"));
    }
};

QTEST_GUILESS_MAIN(TestPortalStream)
#include "test_portal_stream.moc"
