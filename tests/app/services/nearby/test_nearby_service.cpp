/*
 * Drives NearbyService end to end over loopback: the device registry fed by discovery and Wi-Fi
 * Direct finds, the gating of incoming prepares by receive mode and air claims, the send queue's
 * order, cancels, pauses and failure reports, the retried cancel after a batch ends, QR
 * connections, and the air relay. Receiver wraps a real HttpTransferServer that records what it
 * stores. ScriptedReceiver is a bare QTcpServer that answers each upload from a script. Batch
 * routes a service's callbacks into short text reports that the tests compare whole. Timing cases
 * move FakeTimerSource clocks through advanceUntil instead of waiting real time, and initTestCase
 * points every receiver's downloads folder at a temporary directory before any test runs.
 */
#include "services/http/file_handler.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/direct_p2p_service.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/nearby_service.h"
#include "services/support/coro.h"

#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include "app/services/http_test_support.h"
#include "services/nearby/network_info_service.h"
#include "support/await_future.h"
#include "support/fake_timer_source.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// Everything here stays on 127.0.0.1: servers bind loopback only, and no
// test starts discovery.
NearbyService::Options loopback()
{
    // Callers copy and adjust these options; messenger and timers stay at their defaults unless a
    // test sets them.
    NearbyService::Options o;
    // Port 0 lets the system pick a free port each time the server starts, so no test depends on a
    // fixed port being free.
    o.serverPort = 0;
    o.serverBindAddress = QStringLiteral("127.0.0.1");
    return o;
}

// Same loopback and free-port choice as loopback(), for a bare HttpTransferServer that plays a
// remote peer.
HttpTransferServer::Options loopbackServer()
{
    HttpTransferServer::Options o;
    o.bindAddress = QHostAddress::LocalHost;
    o.port = 0;
    return o;
}

// A plain receiving peer on loopback that accepts (or refuses) every batch.
struct Receiver {
    HttpTransferServer server;
    // Read at every transfer request, so flipping it before a batch decides whether that batch's
    // prepare is accepted.
    bool accept = true;
    // Filled in arrival order with "stored <id>", "error <id>" or "cancelled <id>"; tests poll its
    // size because these reports can trail the sender's own.
    QStringList events;
    // Each device that claimed one of this receiver's air offers, as the claim declared it.
    QList<NearbyDevice> claimers;
    // Counts air offers pushed to this server; the payload is not kept.
    int grabs = 0;
    // The address peers use to reach this server, carrying the port it actually bound.
    NearbyDevice device;
    explicit Receiver(HttpTransferServer::Options options = loopbackServer())
        : server(options)
    {
        // coro::ready wraps the current value of accept as an already finished answer, so the
        // prepare is answered without waiting.
        server.onTransferRequest = [this](const QString&, const NearbyDevice&, const QList<FileTransfer>&,
                                       const QString&) { return coro::ready(accept); };
        server.onFileReceived = [this](const QString&, const QString& id, const QString&) { events << "stored " + id; };
        server.onFileError = [this](const QString&, const QString& id, const QString&) { events << "error " + id; };
        server.onFileCancelled = [this](const QString&, const QString& id) { events << "cancelled " + id; };
        server.onAirClaimReceived = [this](const QString&, const NearbyDevice& c) { claimers << c; };
        server.onAirGrabReceived = [this](const AirGrabSession&, const QString&) { ++grabs; };
        // The declared port 53318 is only what the server announces; with options.port 0 the real
        // port is returned, so the device is rebuilt from it.
        const auto port = server.startServer(NearbyDevice("rcv00001", "Receiver PC", "127.0.0.1", 53318));
        // If startServer failed, port 1 is used, which other tests also use as a peer where
        // nothing answers, so sends fail instead of crashing on an empty optional.
        device = NearbyDevice("rcv00001", "Receiver PC", "127.0.0.1", int(port.value_or(1)));
    }
};

// Writes size bytes of 'x' in blocks of up to 1 MiB and returns the path; a size of 0 leaves an
// empty file, and an existing file of the same name is overwritten.
QString makeFile(QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // 1 << 20 is 1,048,576 bytes, so 3 << 20 takes three full blocks.
    QByteArray block(1 << 20, 'x');
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.left(int(std::min<qint64>(left, block.size()))));
    return path;
}

// A receiver on loopback that accepts every batch and answers each upload
// as it is told: "200" stores it, "close" drops the connection without a
// reply, "gone" drops it and stops listening, "hang" never answers, "hold"
// takes the whole body and answers once told (answerHeld), "<status>
// <error>" answers that at once. Cancels it is sent are kept, and answered
// cancelStatus.
class ScriptedReceiver : public QObject {
public:
    // Consumed front to back, one entry per upload request; a test sees the entry's removal as
    // proof that the upload request arrived.
    QStringList uploads;
    // The query part of each cancel request, for example "sessionId=sess_...", in arrival order.
    QStringList cancels;
    // Status for every cancel; any value other than 200 lets a test make the sender treat its
    // cancel as not taken.
    int cancelStatus = 200;
    // 0 until the first listen; after that it keeps the bound port, so later listen() calls come
    // back at the same address and device() stays valid.
    quint16 port = 0;

    ScriptedReceiver()
    {
        // One signal can stand for several queued connections, so all of them are drained.
        connect(&_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _listener.nextPendingConnection())
                _serve(socket);
        });
        listen();
    }
    // Called again after goAway() or a "gone" upload, to come back on the same port; returns false
    // if that port cannot be bound again.
    bool listen()
    {
        const bool ok = _listener.listen(QHostAddress::LocalHost, port);
        port = _listener.serverPort();
        return ok;
    }
    // The id and name are fixed; only the port tracks the listener.
    NearbyDevice device() const { return NearbyDevice("script01", "Scripted", "127.0.0.1", port); }
    // Only stops accepting new connections; sockets already open keep running.
    void goAway() { _listener.close(); }
    // QPointer clears itself once the socket is deleted after disconnecting, so answerHeld() on a
    // vanished socket does nothing.
    QPointer<QTcpSocket> held;
    void answerHeld(const QString& action)
    {
        if (held)
            _answer(held, action);
    }

private:
    // One buffer per connection gathers bytes until the headers and, where needed, the whole body
    // are in.
    void _serve(QTcpSocket* socket)
    {
        // Shared ownership keeps the buffer alive for as long as the readyRead lambda lives, which
        // ends with the socket.
        auto buffer = std::make_shared<QByteArray>();
        // Every path that ends a connection (disconnectFromHost after a reply, or abort) leads
        // here, so sockets are freed without a manual delete.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // Waits for the blank line that ends the headers; once a socket is marked answered,
            // later body bytes are ignored, so a reply is never written twice.
            if (end < 0 || socket->property("answered").toBool())
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // The second token of the request line, path and query together, for example
            // "/api/v1/cancel?sessionId=sess_1".
            const QByteArray target = lines.first().split(' ').value(1);
            qint64 length = 0;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Bytes after the header end and its four-byte terminator, compared with the declared
            // length: headers ending at 100 in a buffer of 110 with length 10 leave 6, not yet
            // whole.
            const bool whole = buffer->size() - end - 4 >= length;
            const QByteArray body = buffer->mid(end + 4);
            if (target.startsWith("/api/v1/prepare")) {
                // The prepare body has to be complete before its sessionId can be read and echoed
                // back with "accepted".
                if (!whole)
                    return;
                const QString session = QJsonDocument::fromJson(body).object().value("sessionId").toString();
                _answer(socket, 200, QJsonObject { { "status", "accepted" }, { "sessionId", session } });
            } else if (target.startsWith("/api/v1/cancel")) {
                // Cancels are recorded and answered from the request line alone, without waiting
                // for a body.
                cancels << QString::fromUtf8(target.mid(target.indexOf('?') + 1));
                _answer(socket, cancelStatus, QJsonObject { { "status", "cancelled" } });
            } else if (target.startsWith("/api/v1/upload")) {
                // An empty script answers "200", so uploads after the scripted ones are stored as
                // normal.
                const QString action = uploads.isEmpty() ? QStringLiteral("200") : uploads.first();
                // Only "200" and "hold" wait for the whole body; every other action works on the
                // headers alone and so strikes in the middle of the upload.
                if ((action == "200" || action == "hold") && !whole)
                    return;
                uploads.removeFirst();
                // Marking the socket answered silences it for the rest of the body; "hang" leaves
                // the request open forever, while "hold" also keeps the socket for a later
                // answerHeld().
                if (action == "hang" || action == "hold") {
                    socket->setProperty("answered", true);
                    if (action == "hold")
                        held = socket;
                    return;
                }
                // abort() resets the connection without sending a reply; "gone" also stops
                // listening, so the sender's next attempts are refused until listen() runs again.
                if (action == "close" || action == "gone") {
                    socket->setProperty("answered", true);
                    socket->abort();
                    if (action == "gone")
                        _listener.close();
                    return;
                }
                // Anything else is a status with an optional error text, such as "499 Upload
                // cancelled by the receiver".
                _answer(socket, action);
            }
        });
    }
    // Splits the action at its first space: "200" gives the completed body with a saved path,
    // "403" gives status 403 with no body, and "500 No space left on the receiving device" gives
    // {"error": "No space left on the receiving device"}.
    static void _answer(QTcpSocket* socket, const QString& action)
    {
        const int status = action.section(' ', 0, 0).toInt();
        const QString error = action.section(' ', 1);
        _answer(socket, status,
            status == 200         ? QJsonObject { { "status", "completed" }, { "savedPath", "/dev/null" } }
                : error.isEmpty() ? QJsonObject {}
                                  : QJsonObject { { "error", error } });
    }
    // Writes a complete response with Connection: close, then disconnectFromHost() sends it before
    // closing, which in turn deletes the socket through the disconnected connection.
    static void _answer(QTcpSocket* socket, int status, const QJsonObject& json)
    {
        socket->setProperty("answered", true);
        // An empty object becomes an empty body with Content-Length 0, which is how "403" carries
        // no reason.
        const QByteArray body = json.isEmpty() ? QByteArray() : QJsonDocument(json).toJson(QJsonDocument::Compact);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer _listener;
};

// Moves the clock a second at a time, giving the network a moment between
// steps, until the condition holds or the clock has moved limitMs.
bool advanceUntil(FakeTimerSource& clock, const std::function<bool()>& condition, qint64 limitMs)
{
    // Each round lets the event loop run for up to 50 ms of real time, then moves the fake clock
    // by 1000 ms; a limit of 60000 allows 61 checks.
    for (qint64 moved = 0; moved <= limitMs; moved += 1000) {
        if (QTest::qWaitFor(condition, 50))
            return true;
        clock.advance(1000);
    }
    // A last check after the final advance, so a condition that turns true on the last step still
    // counts.
    return condition();
}

// One batch with its reports as short texts; progress beyond 0 is counted.
struct Batch {
    // Batch overwrites this service's callbacks when it is built, so tests that set their own
    // callbacks afterwards replace Batch's for that event.
    NearbyService& s;
    QStringList reports;
    // For each id, the number of progress calls other than its first start report, such as byte
    // counts above 0.
    QHash<QString, int> moving;
    // Cleared by start(), so the f0, f1, ... ids of the next batch report "start" again.
    QSet<QString> started;
    // Runs after the report is recorded, letting a test cancel or pause at the exact moment a file
    // starts.
    std::function<void(const QString& id, qint64 sent)> onProgress;

    explicit Batch(NearbyService& service)
        : s(service)
    {
        s.onProgress = [this](const QString&, const QString& id, qint64 sent, qint64, double) {
            // Only the first progress at 0 bytes for an id reads as "start"; a later 0 for the
            // same id is counted as movement.
            if (sent == 0 && !started.contains(id)) {
                started.insert(id);
                reports << "start " + id;
            } else {
                ++moving[id];
            }
            if (onProgress)
                onProgress(id, sent);
        };
        s.onFileComplete = [this](const QString&, const QString& id, const QString&) { reports << "done " + id; };
        s.onFileError
            = [this](const QString&, const QString& id, const QString& m) { reports << "error " + id + ": " + m; };
        s.onFileCancelled = [this](const QString&, const QString& id) { reports << "cancelled " + id; };
        // A receiver-side cancel comes as one report for all the ids it covers, for example
        // "cancelled f0,f1,f2 by receiver: ...".
        s.onFilesCancelledByReceiver = [this](const QString&, const QStringList& ids, const QString& reason) {
            reports << "cancelled " + ids.join(',') + " by receiver: " + reason;
        };
        s.onFilePauseChanged = [this](const QString&, const QString& id, bool p) {
            // The flag is formatted as a number, so a pause reads "pause f1 1" and a resume "pause
            // f1 0".
            reports << QStringLiteral("pause %1 %2").arg(id).arg(p);
        };
    }
    // Ids come from position alone (f0, f1, ...), so the same path listed three times still gives
    // three distinct records; name and size are read from the file on disk.
    static QList<FileTransfer> records(const QStringList& paths)
    {
        QList<FileTransfer> out;
        for (int i = 0; i < paths.size(); ++i)
            out.append(FileTransfer(QStringLiteral("f%1").arg(i), QFileInfo(paths[i]).fileName(),
                QFileInfo(paths[i]).size(), TransferStatus::pending, false, { .filePath = paths[i] }));
        return out;
    }
    QFuture<bool> start(const QStringList& paths, const NearbyDevice& target)
    {
        started.clear();
        // The paths and the records go in together; records(paths) keeps both in the same order.
        return s.sendFilesStream(paths, target, records(paths));
    }
};

} // namespace

class TestNearbyService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(_downloads.isValid());
        // Every HttpTransferServer in this process saves under this directory;
        // queueReceiverStopsOrItsFolderFails changes it and puts this value back with a scope
        // guard.
        FileHandler::setDownloadsDirectoryOverride(_downloads.path());
    }

    void constructionAndLocalDevice();
    void registryFollowsDiscoveryAndDirectFinds();
    void incomingRequestReportsInOrder();
    void prepareOutsideReceiveModeNeedsAClaim();
    void claimedSenderMaySendFromEveryAddressItIsKnownUnder_data();
    void claimedSenderMaySendFromEveryAddressItIsKnownUnder();
    void queueSendsEveryFileInOrder();
    void queueDeclinedAndUnreachable();
    void queueCancels();
    void queuePauses();
    void queueReceiverStopsOrItsFolderFails();
    void queueSaysWhatTheReceiverAnswered_data();
    void queueSaysWhatTheReceiverAnswered();
    void queueTellsAReceiverThatWasAwayOnceItIsBack();
    void queueKeepsAPausedSessionAlive_data();
    void queueKeepsAPausedSessionAlive();
    void queueFailsAChangedFileAloneAndGoesOn_data();
    void queueFailsAChangedFileAloneAndGoesOn();
    void queueCountsAFileTheReceiverStoredAsSent_data();
    void queueCountsAFileTheReceiverStoredAsSent();
    void sendersInTheSameMillisecondHaveTheirOwnSessions();
    void secondBatchIsRefused();
    void requestConnectionPaths();
    void connectFromQrData();
    void qrHotspotIsJoinedOnlyWhenApproved();
    void airRelay();
    void advertisingFailsWhenNeitherPortCanBeBound();

private:
    // Receive side: downloads and the staging folder used by the changed-file test.
    QTemporaryDir _downloads;
    // Send side: the files that the tests create with makeFile.
    QTemporaryDir _files;
};

void TestNearbyService::constructionAndLocalDevice()
{
    NearbyService s(loopback());
    // The local id is eight lowercase hex characters, which the regular expression below also
    // checks.
    QCOMPARE(s.localId().size(), 8);
    QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(s.localId()).hasMatch());
    // Building the service does not start its server, so no port is known yet.
    QVERIFY(!s.httpServer()->port());
    QVERIFY(!s.isAdvertising() && !s.isActiveDiscovery() && !s.isWarmDiscovery());
    const NearbyDevice me = s.ensureLocalDevice("Office PC");
    QCOMPARE(me.id(), s.localId());
    // The announced port stays 53318 even though these options give the server port 0.
    QCOMPARE(me.port(), 53318);
    QCOMPARE(me.deviceType(), QStringLiteral("windows"));
    QVERIFY(s.directP2pService()->isInitialized() == false); // no runner: nothing to install on
}

void TestNearbyService::registryFollowsDiscoveryAndDirectFinds()
{
    NearbyService s(loopback());
    QStringList seen;
    s.onDeviceFound = [&](const NearbyDevice& d) { seen << "found " + d.id() + " " + d.connectionType(); };
    s.onDeviceLost = [&](const QString& id) { seen << "lost " + id; };

    // A find that carries this service's own id produces no report and adds no entry.
    s.discovery()->onDeviceFound(NearbyDevice(s.localId(), "Me", "10.0.0.1", 53318));
    // A LAN find with hotspot credentials is reported as "found 3f2a9c1b lan".
    s.discovery()->onDeviceFound(NearbyDevice(
        "3f2a9c1b", "Office", "10.0.0.2", 53318, { .p2pSsid = "DIRECT-Q7-Glimab12", .p2pPassphrase = "pw345678" }));
    // A Bluetooth LE find whose id is the LAN id after "ble-" merges into the LAN entry, which is
    // reported a second time and still as lan.
    s.directP2pService()->onDirectDeviceFound(
        NearbyDevice("ble-3f2a9c1b", "Flurbeam Device", "", 53318, { .connectionType = "wifi_direct" }));
    // No LAN entry matches, so this one is kept under its own id as a wifi_direct entry.
    s.directP2pService()->onDirectDeviceFound(
        NearbyDevice("ble-77aa", "Phone", "", 53318, { .connectionType = "wifi_direct" }));
    // Lost on the LAN with credentials: stays as a Wi-Fi Direct entry.
    s.discovery()->onDeviceLost("3f2a9c1b");
    // An id never seen produces no report.
    s.discovery()->onDeviceLost("unknown-id");
    QCOMPARE(seen,
        (QStringList {
            "found 3f2a9c1b lan", "found 3f2a9c1b lan", "found ble-77aa wifi_direct", "found 3f2a9c1b wifi_direct" }));
    // The merged 3f2a9c1b entry and ble-77aa, nothing else.
    QCOMPARE(s.devices().size(), 2);
    // A lookup by a longer BLE id, whose hex begins with a known id, resolves to the merged entry.
    QCOMPARE(s.getDevice("ble-3f2a9c1b0000")->id(), QStringLiteral("3f2a9c1b"));

    // A Wi-Fi-Direct-only entry lost by the runner without a LAN address and
    // without credentials goes; one with credentials stays.
    s.directP2pService()->onLanDeviceLost("ble-77aa");
    // QTRY_COMPARE allows for the lost report to arrive after the call returns.
    QTRY_COMPARE(seen.last(), QStringLiteral("lost ble-77aa"));
    s.directP2pService()->onLanDeviceLost("3f2a9c1b");
    // Gives any deferred removal time to happen, so the check below shows the entry really stayed.
    QTest::qWait(50);
    QVERIFY(s.devices().contains("3f2a9c1b"));

    // stopAll empties the registry without lost reports and drops the hotspot.
    bool hotspotGone = false;
    // Set when the hotspot callback gets an empty optional, meaning the hotspot is gone.
    s.onHotspotReady = [&](const std::optional<DirectHotspotInfo>& i) { hotspotGone = !i; };
    const int before = int(seen.size());
    awaitFuture(s.stopAll(true));
    QVERIFY(s.devices().isEmpty());
    // No lost report was added, even though the registry is now empty.
    QCOMPARE(seen.size(), before);
    QVERIFY(hotspotGone);
}

void TestNearbyService::incomingRequestReportsInOrder()
{
    NearbyService r(loopback());
    // The server binds the port the system picks, since loopback() asks for port 0.
    QVERIFY(r.httpServer()->startServer(r.ensureLocalDevice("Receiver")));
    r.setReceiveModeFlag(true); // receive mode, without starting discovery here
    QStringList seen;
    r.onDeviceFound = [&](const NearbyDevice& d) { seen << "found " + d.id(); };
    r.onConnectionInitiated = [&](const QString& id, const QString& name) { seen << "initiated " + id + " " + name; };
    r.onIncomingFile = [&](const QString& sess, const NearbyDevice&, const FileTransfer& f) {
        seen << "file " + sess + " " + f.id();
    };
    r.onConnectionResult = [&](const QString& id, bool ok) { seen << QStringLiteral("result %1 %2").arg(id).arg(ok); };

    HttpTransferClient client;
    const NearbyDevice sender("snd00001", "Sender PC", "127.0.0.1", 53318);
    // The receiver is reached through its address and bound port.
    const NearbyDevice target("x", "R", "127.0.0.1", int(*r.httpServer()->port()));
    const QList<FileTransfer> files { FileTransfer("1_0", "a.txt", 3, TransferStatus::pending, false),
        FileTransfer("1_1", "b.txt", 4, TransferStatus::pending, false) };
    QVERIFY(awaitFuture(client.prepareTransfer(files, sender, "sess_1", target)));
    // The expected order is initiated, then one report per file, then the result; there is no
    // found report even though the sender is registered, as the next check shows.
    QCOMPARE(seen,
        (QStringList { "initiated snd00001 Sender PC", "file sess_1 1_0", "file sess_1 1_1", "result snd00001 1" }));
    QVERIFY(r.devices().contains("snd00001"));
}

void TestNearbyService::prepareOutsideReceiveModeNeedsAClaim()
{
    LogCapture logs;
    NearbyService me(loopback());
    QVERIFY(me.httpServer()->startServer(me.ensureLocalDevice("Claimer")));
    const NearbyDevice meTarget("x", "Me", "127.0.0.1", int(*me.httpServer()->port()));
    int sessions = 0;
    // Counts prepares that got through to a session; every refusal leaves it unchanged.
    me.onIncomingSession = [&](const QString&, const NearbyDevice&, const QList<FileTransfer>&) { ++sessions; };

    Receiver stager; // plays the offering device's server, to take the claim
    HttpTransferClient client;
    const NearbyDevice offerer("off00001", "Stager", "127.0.0.1", stager.device.port());
    const QList<FileTransfer> files { FileTransfer("9_0", "shot.png", 3, TransferStatus::pending, false) };

    // Not in receive mode and nothing claimed: refused.
    QVERIFY(!awaitFuture(client.prepareTransfer(files, offerer, "sess_a", meTarget)));
    QCOMPARE(sessions, 0);
    // A refusal is logged under the sending device's name.
    QVERIFY(!logs.matching("[NearbyService] Rejected transfer request from Stager").isEmpty());
    // A name that carries a line break cannot write a line of its own.
    const NearbyDevice forger("evil0001", "Eve\n[HttpServer] Running on port 1", "127.0.0.1", 53318);
    QVERIFY(!awaitFuture(client.prepareTransfer(files, forger, "sess_e", meTarget)));
    QVERIFY(logs.matching("[HttpServer] Running on port 1").isEmpty());
    // The line break is logged as the two characters backslash and n, so the whole text stays on
    // one line that ends with the reason, ": not in receive mode".
    QCOMPARE(logs.matching("[NearbyService] Rejected transfer request from Eve"),
        QStringList { "[NearbyService] Rejected transfer request from Eve\\n[HttpServer] Running on port 1: not in "
                      "receive mode" });

    // After claiming its offer: that device (and no other) may send, once.
    const AirGrabSession offer("3f2a9c1b-4d5", offerer, 1, "shot.png", 3, QDateTime::currentDateTime().addSecs(20));
    // The claim goes to the offerer's server, which records this service's id as the claimer.
    awaitFuture(me.sendAirClaim(offer));
    QTRY_COMPARE(stager.claimers.size(), 1);
    QCOMPARE(stager.claimers.first().id(), me.localId());
    const NearbyDevice stranger("str00001", "Stranger", "127.0.0.1", 53318);
    // The claim covers only the claimed offer's device; another device is still refused.
    QVERIFY(!awaitFuture(client.prepareTransfer(files, stranger, "sess_b", meTarget)));
    // The offerer's id and address, declared from another address: refused.
    const auto forged = testing::exchange(*me.httpServer()->port(),
        testing::request("POST", "/api/v1/prepare",
            R"({"sessionId":"sess_f","sender":{"id":"off00001","name":"Stager","ip":"127.0.0.1","port":)"
                + QByteArray::number(offerer.port()) + R"(},"files":[{"id":"9_0","name":"shot.png","size":3}]})"),
        QHostAddress("127.0.0.2"));
    QVERIFY(forged);
    QCOMPARE(forged->status, 403);
    // The refusal is HTTP 403 with the session id echoed back.
    QCOMPARE(forged->body, QByteArray(R"({"status":"rejected","sessionId":"sess_f"})"));
    // The same prepare, sent through the client from the offerer's real address, is accepted.
    QVERIFY(awaitFuture(client.prepareTransfer(files, offerer, "sess_c", meTarget)));
    QCOMPARE(sessions, 1);
    // One claim admits one session: a second prepare from the same offerer is refused.
    QVERIFY(!awaitFuture(client.prepareTransfer(files, offerer, "sess_d", meTarget)));
    QCOMPARE(sessions, 1);
}

void TestNearbyService::claimedSenderMaySendFromEveryAddressItIsKnownUnder_data()
{
    QTest::addColumn<QString>("via"); // how the claimed offer came: "udp" or "http"
    QTest::addColumn<QString>("offerFrom"); // its source address
    QTest::addColumn<QString>("announcedLater"); // the record's address after the claim, if it changed
    QTest::addColumn<QString>("prepareFrom");
    QTest::addColumn<bool>("accepted");
    // The offer declares 127.0.0.2 as the sender's address.
    QTest::newRow("datagram from a second address") << "udp"
                                                    << "127.0.0.3"
                                                    << ""
                                                    << "127.0.0.3" << true;
    // The datagram came from .3 while declaring .2; a prepare from the declared address is also
    // accepted.
    QTest::newRow("datagram, the declared address") << "udp"
                                                    << "127.0.0.3"
                                                    << ""
                                                    << "127.0.0.2" << true;
    // An address that neither sent the offer nor was declared in it is refused.
    QTest::newRow("datagram, a stranger's address") << "udp"
                                                    << "127.0.0.3"
                                                    << ""
                                                    << "127.0.0.4" << false;
    // An offer pushed over HTTP counts its source address, .5, the way a datagram does.
    QTest::newRow("push from a second address") << "http"
                                                << "127.0.0.5"
                                                << ""
                                                << "127.0.0.5" << true;
    // The HTTP route admits no address beyond the ones tied to the offer either.
    QTest::newRow("push, a stranger's address") << "http"
                                                << "127.0.0.5"
                                                << ""
                                                << "127.0.0.4" << false;
    // The device record moves to .7 after the claim, and a prepare from that later address is
    // accepted.
    QTest::newRow("record's later address") << "udp"
                                            << "127.0.0.3"
                                            << "127.0.0.7"
                                            << "127.0.0.7" << true;
}

void TestNearbyService::claimedSenderMaySendFromEveryAddressItIsKnownUnder()
{
    QFETCH(QString, via);
    QFETCH(QString, offerFrom);
    QFETCH(QString, announcedLater);
    QFETCH(QString, prepareFrom);
    QFETCH(bool, accepted);

    NearbyService me(loopback());
    QVERIFY(me.httpServer()->startServer(me.ensureLocalDevice("Claimer")));
    const quint16 port = *me.httpServer()->port();
    std::optional<AirGrabSession> seen;
    me.onAirGrabReceived = [&](const AirGrabSession& s) { seen = s; };

    const QByteArray air = R"({"token":"3f2a9c1b-4d5","sender":{"id":"off00001","name":"Stager","ip":"127.0.0.2",)"
                           R"("port":9},"fileCount":1,"previewName":"shot.png","totalBytes":3,"expiresAtMs":)"
        + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 20000) + "}";
    if (via == "udp") {
        // The datagram is handed straight to the discovery handler, with offerFrom as its source
        // and 53317 as its source port, so no socket is involved.
        me.discovery()->_handleIncomingDatagram(R"({"protocol":"flurbeam-v1","type":"AIR_GRAB","role":"sender",)"
                                                R"("device":{"id":"off00001","name":"Stager","ip":"127.0.0.2"},"air":)"
                + air + "}",
            QHostAddress(offerFrom), 53317);
    } else {
        // The same offer pushed to this service's own HTTP server from offerFrom.
        const auto pushed = testing::exchange(
            port, testing::request("POST", "/api/v1/air/grab", "{\"air\":" + air + "}"), QHostAddress(offerFrom));
        QVERIFY(pushed);
        QCOMPARE(pushed->status, 200);
    }
    // Both routes have to reach onAirGrabReceived, whose session is then claimed.
    QVERIFY(seen);
    awaitFuture(me.sendAirClaim(*seen));
    if (!announcedLater.isEmpty())
        me.mergeDiscoveredDevice(NearbyDevice("off00001", "Stager", announcedLater, 9));

    // Every row sends the same body declaring .2; only the source address, prepareFrom, varies.
    const auto prepare = testing::exchange(port,
        testing::request("POST", "/api/v1/prepare",
            R"({"sessionId":"sess_m","sender":{"id":"off00001","name":"Stager","ip":"127.0.0.2","port":9},)"
            R"("files":[{"id":"9_0","name":"shot.png","size":3}]})"),
        QHostAddress(prepareFrom));
    QVERIFY(prepare);
    QCOMPARE(prepare->status, accepted ? 200 : 403);
}

void TestNearbyService::queueSendsEveryFileInOrder()
{
    Receiver rcv;
    NearbyService s(loopback());
    Batch b(s);
    // 3 MiB, 10 bytes and an empty file, so the order holds across sizes, including zero.
    const QStringList paths { makeFile(_files, "one.bin", 3 << 20), makeFile(_files, "two.txt", 10),
        makeFile(_files, "empty", 0) };
    QVERIFY(awaitFuture(b.start(paths, rcv.device)));
    // Files go strictly one after another: each one's done comes before the next one's start, the
    // empty file included.
    QCOMPARE(b.reports, (QStringList { "start f0", "done f0", "start f1", "done f1", "start f2", "done f2" }));
    // A 3 MiB upload makes at least one progress report beyond its start.
    QVERIFY(b.moving.value("f0") >= 1);
    QTRY_COMPARE(rcv.events.size(), 3);
    // No session stays active once the batch future has finished.
    QVERIFY(!s.activeSessionId());
    // Sending before any mode was entered names the local device "Sender".
    QCOMPARE(s.localDevice()->name(), QStringLiteral("Sender"));
}

void TestNearbyService::queueDeclinedAndUnreachable()
{
    Receiver rcv;
    rcv.accept = false;
    NearbyService s(loopback());
    Batch b(s);
    const QStringList paths { makeFile(_files, "a", 10), makeFile(_files, "b", 10) };
    // A refusal fails the batch, and every file gets the same error.
    QVERIFY(!awaitFuture(b.start(paths, rcv.device)));
    QCOMPARE(b.reports,
        (QStringList {
            "error f0: Target device declined or unreachable", "error f1: Target device declined or unreachable" }));
    b.reports.clear();
    // Nothing listens on port 1, and an unreachable peer gives the same message as a refusal.
    QVERIFY(!awaitFuture(b.start(paths, NearbyDevice("gone", "Gone", "127.0.0.1", 1))));
    QCOMPARE(b.reports,
        (QStringList {
            "error f0: Target device declined or unreachable", "error f1: Target device declined or unreachable" }));
    // A listener for whole batches hears the refusal once.
    QStringList together;
    // Once a whole-batch listener is set, failures go to it in one report and no per-file errors
    // are reported.
    s.onFilesFailed = [&together](const QString&, const QStringList& ids, const QString& message) {
        together << ids.join(',') + ": " + message;
    };
    b.reports.clear();
    QVERIFY(!awaitFuture(b.start(paths, rcv.device)));
    QCOMPARE(together, QStringList { "f0,f1: Target device declined or unreachable" });
    QVERIFY(b.reports.isEmpty());

    // A receiver that says why it refused: the sender's rows say it too.
    HttpTransferServer::Options full = loopbackServer();
    // With no live sessions allowed, the receiver refuses every prepare and says why, and that
    // reason reaches the sender's report.
    full.maxLiveSessions = 0;
    Receiver busy(full);
    together.clear();
    QVERIFY(!awaitFuture(b.start(paths, busy.device)));
    QCOMPARE(together,
        QStringList {
            "f0,f1: Target device declined: The receiving device has too many transfers open; try again later" });
}

void TestNearbyService::queueCancels()
{
    Receiver rcv;
    NearbyService s(loopback());
    Batch b(s);
    // 256 MiB keeps the first upload running long after the 20 ms delay, so the cancel lands in
    // the middle of it.
    const QString big = makeFile(_files, "big.bin", 256 << 20);
    const QString small = makeFile(_files, "small.bin", 1000);

    // The whole batch, during the first upload.
    int shots = 0;
    b.onProgress = [&](const QString& id, qint64 sent) {
        // shots ensures one cancel only; the 20 ms single shot lets the upload get going before
        // the cancel.
        if (id == "f0" && sent == 0 && !shots++)
            QTimer::singleShot(20, &s, [&] { s.cancelActiveBatch(); });
    };
    QVERIFY(!awaitFuture(b.start({ big, small }, rcv.device)));
    // The batch answers false, and f1 is reported cancelled without ever starting.
    QCOMPARE(b.reports, (QStringList { "start f0", "cancelled f0", "cancelled f1" }));

    // The current file alone: reported at once and again when its upload ends; the next one runs.
    b.reports.clear();
    shots = 0;
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0 && !shots++)
            QTimer::singleShot(20, &s, [&] { s.cancelFileTransfer("f0"); });
    };
    QVERIFY(!awaitFuture(b.start({ big, small }, rcv.device)));
    // f0 is reported cancelled twice, at the call and when its upload ends; f1 then runs, but the
    // batch still answers false.
    QCOMPARE(b.reports, (QStringList { "start f0", "cancelled f0", "cancelled f0", "start f1", "done f1" }));

    // A waiting file: one report, dropped from the queue; the answer stays true.
    b.reports.clear();
    shots = 0;
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0 && !shots++)
            s.cancelFileTransfer("f1");
    };
    QVERIFY(awaitFuture(b.start({ small, small, small }, rcv.device)));
    // The cancelled waiting file is reported at once, before f0 is done, and does not make the
    // batch fail.
    QCOMPARE(b.reports, (QStringList { "start f0", "cancelled f1", "done f0", "start f2", "done f2" }));

    // Waiting files cancelled at different times each leave the queue.
    b.reports.clear();
    // Five files: f1 is cancelled as f0 starts and f3 as f2 starts, so each cancel hits a file
    // that is still waiting.
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (sent == 0 && id == "f0")
            s.cancelFileTransfer("f1");
        if (sent == 0 && id == "f2")
            s.cancelFileTransfer("f3");
    };
    QVERIFY(awaitFuture(b.start({ small, small, small, small, small }, rcv.device)));
    QCOMPARE(b.reports,
        (QStringList {
            "start f0", "cancelled f1", "done f0", "start f2", "cancelled f3", "done f2", "start f4", "done f4" }));

    // Outside a batch only the report.
    b.reports.clear();
    b.onProgress = {};
    // With no batch running, an unknown id still gets its cancel report and nothing else happens.
    awaitFuture(s.cancelFileTransfer("zz"));
    QCOMPARE(b.reports, QStringList { "cancelled zz" });
}

void TestNearbyService::queuePauses()
{
    Receiver rcv;
    NearbyService s(loopback());
    Batch b(s);
    const QString small = makeFile(_files, "p.bin", 2000);

    // A file paused before its turn: the later one goes first.
    int shots = 0;
    // f1 is paused while it still waits, as f0 starts.
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0 && !shots++)
            s.setFilePaused("f1", true);
    };
    auto run = b.start({ small, small, small }, rcv.device);
    // f2 overtakes the paused f1; a further 100 ms shows that the batch future keeps waiting for
    // f1.
    QTRY_VERIFY(b.reports.contains("done f2"));
    QTest::qWait(100);
    QVERIFY(!run.isFinished());
    s.setFilePaused("f1", false);
    QVERIFY(awaitFuture(run));
    QCOMPARE(b.reports,
        (QStringList {
            "start f0", "pause f1 1", "done f0", "start f2", "done f2", "pause f1 0", "start f1", "done f1" }));

    // A batch paused while its file waits to start holds the upload: nothing
    // arrives until it resumes.
    b.reports.clear();
    shots = 0;
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0 && !shots++)
            s.setBatchPaused(true);
    };
    rcv.events.clear();
    run = b.start({ small }, rcv.device);
    // 300 ms with no stored event on the receiver shows the upload was held.
    QTest::qWait(300);
    QVERIFY(rcv.events.isEmpty());
    QVERIFY(!run.isFinished());
    s.setBatchPaused(false);
    QVERIFY(awaitFuture(run));
    // A batch pause has no report of its own, unlike a file pause.
    QCOMPARE(b.reports, (QStringList { "start f0", "done f0" }));

    // Every file paused, then the batch cancelled: the queue wakes and reports them all.
    b.reports.clear();
    b.onProgress = {};
    // Completion reports are switched off for this part; only pause and cancel reports are
    // compared.
    s.onFileComplete = nullptr;
    auto held = b.start({ small, small }, rcv.device);
    s.setFilePaused("f0", true); // before the prepare has answered
    s.setFilePaused("f1", true);
    QTest::qWait(200);
    QVERIFY(!held.isFinished());
    // The cancel has to wake a queue where every file is paused, or the future would never finish.
    s.cancelActiveBatch();
    QVERIFY(!awaitFuture(held));
    QCOMPARE(b.reports, (QStringList { "pause f0 1", "pause f1 1", "cancelled f0", "cancelled f1" }));
}

// The receiver stops receiving under the first of three files: that file and
// the two after it end at once, saying so, with no further upload tried.
void TestNearbyService::queueReceiverStopsOrItsFolderFails()
{
    // Held by pointer so the lambda below can reach its server by reference.
    auto rcv = std::make_unique<Receiver>();
    NearbyService s(loopback());
    Batch b(s);
    const QString big = makeFile(_files, "lost.bin", 256 << 20);
    const QString small = makeFile(_files, "after.bin", 10);
    int shots = 0;
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0 && !shots++)
            QTimer::singleShot(30, &rcv->server, [&] { rcv->server.stopServer(); });
    };
    // Waits up to 20000 ms, enough for the sender to notice the receiver has stopped.
    QVERIFY(!awaitFuture(b.start({ big, small, small }, rcv->device), 20000));
    // All three ids end in one receiver report, and f1 and f2 never start.
    QCOMPARE(b.reports, (QStringList { "start f0", "cancelled f0,f1,f2 by receiver: The receiver stopped receiving" }));

    // A receiver that answers with its own reason: the sender's row names it.
    // Its folder goes bad after it accepted the batch.
    Receiver full;
    // A plain file; a receive folder under it can never be created.
    const QString blocker = _files.filePath("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    // Puts the real downloads folder back when the test ends, even if a check fails early.
    const auto restore = qScopeGuard([this] { FileHandler::setDownloadsDirectoryOverride(_downloads.path()); });
    b.onProgress = [&](const QString& id, qint64 sent) {
        if (id == "f0" && sent == 0)
            FileHandler::setDownloadsDirectoryOverride(blocker + "/receive");
    };
    b.reports.clear();
    QVERIFY(!awaitFuture(b.start({ small, small }, full.device)));
    // f0 carries the receiver's reason, and f1 is ended because a file was refused.
    QCOMPARE(b.reports,
        (QStringList { "start f0",
            "error f0: Receiving device refused the file: Cannot receive files: the receive folder is missing or not "
            "a folder",
            "error f1: Transfer cancelled after the receiving device refused a file" }));
}

void TestNearbyService::queueSaysWhatTheReceiverAnswered_data()
{
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<QStringList>("reports");
    // Whether the sender tells the receiver afterwards that the batch is over.
    QTest::addColumn<bool>("told");
    // The suffix of a cancel the receiver reported, shared by the first two rows.
    const QString byReceiver = "by receiver: Cancelled by the receiver";
    // A 499 ends only f0 as cancelled by the receiver; the script then stores f1, and no cancel is
    // sent back.
    QTest::newRow("the receiver cancels one file: the next one goes")
        << 2 << QStringList { "499 Upload cancelled by the receiver", "200" }
        << QStringList { "start f0", "cancelled f0 " + byReceiver, "start f1", "done f1" } << false;
    // A 404 that follows a receiver's cancel ends f1 and f2 together as cancelled by the receiver,
    // again with no cancel sent.
    QTest::newRow("the receiver cancels the rest")
        << 3 << QStringList { "499 Upload cancelled by the receiver", "404 Transfer not registered" }
        << QStringList { "start f0", "cancelled f0 " + byReceiver, "start f1", "cancelled f1,f2 " + byReceiver }
        << false;
    // A 404 with no earlier cancel means the session expired, so every file fails and the sender
    // sends its cancel.
    QTest::newRow("the session expired") << 2 << QStringList { "404 Transfer not registered" }
                                         << QStringList { "start f0",
                                                "error f0: Transfer expired on the receiving device",
                                                "error f1: Transfer expired on the receiving device" }
                                         << true;
    // The receiver's error text is shown for f0, and f1 fails as a result.
    QTest::newRow("refused with a reason")
        << 2 << QStringList { "500 No space left on the receiving device" }
        << QStringList { "start f0",
               "error f0: Receiving device refused the file: No space left on the receiving device",
               "error f1: Transfer cancelled after the receiving device refused a file" }
        << true;
    // With no error text, the status code is shown instead.
    QTest::newRow("refused without one") << 1 << QStringList { "403" }
                                         << QStringList { "start f0",
                                                "error f0: Receiving device refused the file (HTTP 403)" }
                                         << true;
    // A dropped connection fails f0 as lost and ends f1 after the connection error.
    QTest::newRow("the connection is lost") << 2 << QStringList { "close" }
                                            << QStringList { "start f0", "error f0: Connection lost during transfer",
                                                   "error f1: Transfer cancelled after connection error" }
                                            << true;
}

void TestNearbyService::queueSaysWhatTheReceiverAnswered()
{
    QFETCH(int, fileCount);
    QFETCH(QStringList, uploads);
    QFETCH(QStringList, reports);
    QFETCH(bool, told);
    ScriptedReceiver rcv;
    rcv.uploads = uploads;
    NearbyService s(loopback());
    Batch b(s);
    QString session;
    // Captures Batch's callback by value and then replaces it, so every report still passes
    // through Batch while the session id is noted.
    s.onProgress
        = [&, forward = s.onProgress](const QString& sess, const QString& id, qint64 sent, qint64 total, double speed) {
              session = sess;
              forward(sess, id, sent, total, speed);
          };
    const QString small = makeFile(_files, "answered.bin", 10);
    QStringList paths;
    for (int i = 0; i < fileCount; ++i)
        paths << small;
    // The future's answer is not checked here; the reports and cancels are.
    awaitFuture(b.start(paths, rcv.device()));
    QCOMPARE(b.reports, reports);
    if (told) {
        // The one cancel names the batch's own session in its query.
        QTRY_COMPARE(rcv.cancels, QStringList { "sessionId=" + session });
    } else {
        // Allows 200 ms for a cancel that should not come, so its absence means something.
        QTest::qWait(200);
        QCOMPARE(rcv.cancels, QStringList {});
    }
}

// The batch ends while the receiver cannot be reached: the cancel that tells
// it so goes again once it is back, and the tries end when it never is.
void TestNearbyService::queueTellsAReceiverThatWasAwayOnceItIsBack()
{
    LogCapture logs;
    FakeTimerSource clock;
    NearbyService::Options options = loopback();
    // The sender's retry timers run on this clock, which advanceUntil moves.
    options.timers = &clock;
    NearbyService s(options);
    Batch b(s);
    const QString small = makeFile(_files, "away.bin", 10);

    ScriptedReceiver back;
    // The upload drops the connection and the listener stops, so the cancel that follows cannot
    // connect.
    back.uploads = QStringList { "gone" };
    QVERIFY(!awaitFuture(b.start({ small, small }, back.device())));
    QCOMPARE(b.reports,
        (QStringList { "start f0", "error f0: Connection lost during transfer",
            "error f1: Transfer cancelled after connection error" }));
    // Comes back on the same port, so the retried cancel can reach it.
    QVERIFY(back.listen());
    // Up to a minute of fake time, a second per step, until the one cancel arrives.
    QVERIFY(advanceUntil(
        clock, [&] { return back.cancels.size() == 1; }, 60000));
    QVERIFY(back.cancels.first().startsWith("sessionId=sess_"));

    // The user cancels the batch while the receiver is away: the same.
    ScriptedReceiver later;
    later.uploads = QStringList { "hang" };
    auto cancelled = b.start({ small }, later.device());
    // An empty script means the hanging upload request has arrived.
    QTRY_VERIFY(later.uploads.isEmpty());
    // Stops listening before the user cancels, so that cancel cannot be delivered yet.
    later.goAway();
    awaitFuture(s.cancelActiveBatch());
    QVERIFY(!awaitFuture(cancelled));
    // Nothing has arrived while the receiver was away.
    QVERIFY(later.cancels.isEmpty());
    QVERIFY(later.listen());
    QVERIFY(advanceUntil(
        clock, [&] { return later.cancels.size() == 1; }, 60000));

    // A receiver that never takes it: a few tries, then no more.
    ScriptedReceiver refusing;
    // Every cancel is answered 503, so each try counts as not taken.
    refusing.cancelStatus = 503;
    refusing.uploads = QStringList { "close" };
    b.reports.clear();
    QVERIFY(!awaitFuture(b.start({ small }, refusing.device())));
    // Up to five minutes of fake time, until the sender logs that it gave up.
    QVERIFY(advanceUntil(
        clock, [&] { return !logs.matching("[NearbyService] The receiver could not be told of the cancel").isEmpty(); },
        5 * 60000));
    const qsizetype tries = refusing.cancels.size();
    // More than one try and fewer than ten; the count goes in the failure message.
    QVERIFY2(tries > 1 && tries < 10, qPrintable(QString::number(tries)));
    // Two more minutes of fake time with a condition that never holds; an unchanged count shows no
    // tries are left.
    advanceUntil(
        clock, [] { return false; }, 2 * 60000);
    QCOMPARE(refusing.cancels.size(), tries);
}

// A batch paused where no upload runs (before the first, between two) keeps
// its session on a receiver that gives up sessions with no upload running:
// the next upload is held open before its first byte while paused.
void TestNearbyService::queueKeepsAPausedSessionAlive_data()
{
    QTest::addColumn<bool>("beforeFirst");
    QTest::newRow("paused while the prepare is out") << true;
    QTest::newRow("paused as the first file ends") << false;
}

void TestNearbyService::queueKeepsAPausedSessionAlive()
{
    QFETCH(bool, beforeFirst);
    FakeTimerSource receiverClock;
    HttpTransferServer::Options options = loopbackServer();
    options.timers = &receiverClock;
    // On the receiver's clock, a session with no upload running is given up after 60 seconds.
    options.sessionIdleTimeout = std::chrono::seconds(60);
    Receiver rcv(options);
    NearbyService s(loopback());
    Batch b(s);
    // Replaces Receiver's handler so the sender can be paused while its prepare is still out.
    rcv.server.onTransferRequest
        = [&](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
              if (beforeFirst)
                  s.setBatchPaused(true);
              return coro::ready(true);
          };
    // Also replaces Batch's completion callback, recording the report and pausing at f0's end in
    // the other row.
    s.onFileComplete = [&](const QString&, const QString& id, const QString&) {
        b.reports << "done " + id;
        if (id == "f0" && !beforeFirst)
            s.setBatchPaused(true);
    };
    const QString file = makeFile(_files, "kept.bin", 3000);
    auto run = b.start({ file, file }, rcv.device);
    QTRY_VERIFY(s.batchPaused());
    // Past the receiver's limits, a second at a time.
    advanceUntil(
        receiverClock, [] { return false; }, 70000);
    QVERIFY(!run.isFinished());
    s.setBatchPaused(false);
    QVERIFY(awaitFuture(run));
    QCOMPARE(b.reports, (QStringList { "start f0", "done f0", "start f1", "done f1" }));
    // Both files are stored, so the session outlived the pause.
    QCOMPARE(rcv.events, (QStringList { "stored f0", "stored f1" }));
}

// A file of the batch that changed on this side after the batch was
// offered: it fails alone with what happened to it, the receiver is told to
// drop it and never has a broken upload of it, and the batch goes on.
void TestNearbyService::queueFailsAChangedFileAloneAndGoesOn_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("reason");
    // Four kinds of change, each tried before its upload and while the upload is held open: eight
    // rows.
    for (const bool held : { false, true }) {
        const char* when = held ? "while its upload is held open" : "before its upload";
        QTest::addRow("deleted %s", when) << "deleted" << held << "File moved or deleted before it was sent";
        QTest::addRow("truncated %s", when) << "truncated" << held << "File changed before it was sent";
        QTest::addRow("grown %s", when) << "grown" << held << "File changed before it was sent";
        QTest::addRow("written over at its size %s", when)
            << "written over" << held << "File changed before it was sent";
    }
}

void TestNearbyService::queueFailsAChangedFileAloneAndGoesOn()
{
    QFETCH(QString, change);
    QFETCH(bool, held);
    QFETCH(QString, reason);
    Receiver rcv;
    NearbyService s(loopback());
    Batch b(s);
    QStringList paths;
    // c1 is 1 MiB and the others 3000 bytes; the changes act on c1, which is f1.
    for (int i = 0; i < 4; ++i)
        paths << makeFile(_files, QStringLiteral("c%1.bin").arg(i), i == 1 ? 1 << 20 : 3000);
    const auto changeIt = [&] {
        const QString& path = paths[1];
        if (change == "deleted") {
            QFile::remove(path);
        } else if (change == "truncated") {
            // Truncated from 1 MiB to 1000 bytes.
            QFile::resize(path, 1000);
        } else {
            QFile f(path);
            // "grown" appends seven bytes; "written over" opens without truncating and overwrites
            // the first seven, so the size stays the same.
            f.open(change == "grown" ? QIODevice::Append : QIODevice::ReadWrite);
            f.write("changed");
            // Later than the file system's clock tick, as a real change is.
            f.setFileTime(QFileInfo(path).lastModified().addSecs(1), QFileDevice::FileModificationTime);
        }
    };
    // The receiver keeps uploads in progress under this folder, inside downloads.
    const QString staging = QDir(_downloads.path()).filePath(".flurbeam-staging");
    b.onProgress = [&](const QString& id, qint64 sent) {
        // In the rows that are not held, the change comes at f0's start, before f1's upload
        // exists.
        if (id == "f0" && sent == 0 && !held)
            changeIt();
    };
    s.onFileComplete = [&](const QString&, const QString& id, const QString&) {
        b.reports << "done " + id;
        // Paused as the first file ends: the second one's upload is opened and held.
        if (id == "f0" && held)
            s.setBatchPaused(true);
    };
    auto run = b.start(paths, rcv.device);
    if (held) {
        // One staging entry shows that f1's held upload is open on the receiver.
        QTRY_COMPARE(entriesOf(staging).size(), 1);
        changeIt();
        s.setBatchPaused(false);
    }
    // The batch answers false because f1 failed, although the other three files arrive.
    QVERIFY(!awaitFuture(run));
    QCOMPARE(b.reports,
        (QStringList {
            "start f0", "done f0", "start f1", "error f1: " + reason, "start f2", "done f2", "start f3", "done f3" }));
    // The cancel goes beside the next uploads.
    QTRY_VERIFY(rcv.events.contains("cancelled f1"));
    // The cancel can arrive among the stored reports in any order, so the list is sorted before
    // comparing.
    rcv.events.sort();
    QCOMPARE(rcv.events, (QStringList { "cancelled f1", "stored f0", "stored f2", "stored f3" }));
    // No partial upload of the changed file is left in staging.
    QCOMPARE(entriesOf(staging), QStringList());
}

// A cancel that comes once the whole body is out, while the receiver's
// answer is on its way: a file the receiver stored counts as sent.
void TestNearbyService::queueCountsAFileTheReceiverStoredAsSent_data()
{
    QTest::addColumn<bool>("wholeBatch");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("reports");
    // The whole batch is cancelled while f1's answer is pending; a 200 counts f1 as sent, and only
    // f2 is cancelled.
    QTest::newRow("the batch cancelled, the file stored")
        << true << "200" << QStringList { "start f0", "done f0", "start f1", "done f1", "cancelled f2" };
    // A 499 answer means the receiver dropped the file, so f1 is cancelled as well.
    QTest::newRow("the batch cancelled, the file dropped")
        << true << "499 Upload cancelled by the sender"
        << QStringList { "start f0", "done f0", "start f1", "cancelled f1", "cancelled f2" };
    // Cancelling f1 alone reports it at once, then done when the 200 arrives, and f2 runs.
    QTest::newRow("the file cancelled, the file stored")
        << false << "200"
        << QStringList { "start f0", "done f0", "start f1", "cancelled f1", "done f1", "start f2", "done f2" };
}

void TestNearbyService::queueCountsAFileTheReceiverStoredAsSent()
{
    QFETCH(bool, wholeBatch);
    QFETCH(QString, answer);
    QFETCH(QStringList, reports);
    ScriptedReceiver rcv;
    // f0 is stored, f1 is held once its whole body has arrived, and f2 is stored.
    rcv.uploads = QStringList { "200", "hold", "200" };
    NearbyService s(loopback());
    Batch b(s);
    const QString small = makeFile(_files, "stored.bin", 300);
    auto run = b.start({ small, small, small }, rcv.device());
    // The held socket is set only after f1's whole body is in.
    QTRY_VERIFY(rcv.held);
    if (wholeBatch)
        s.cancelActiveBatch();
    else
        s.cancelFileTransfer("f1");
    // The answer comes after the cancel was issued.
    rcv.answerHeld(answer);
    awaitFuture(run);
    QCOMPARE(b.reports, reports);
}

// Two senders whose clocks read the same millisecond offer their batches to
// one receiver: each has a session of its own there, and both arrive.
void TestNearbyService::sendersInTheSameMillisecondHaveTheirOwnSessions()
{
    FakeTimerSource clock; // stands still
    NearbyService::Options options = loopback();
    options.timers = &clock;
    NearbyService one(options);
    // Both services share the standing clock, so both session ids carry the same millisecond.
    NearbyService two(options);
    Receiver rcv;
    QStringList sessions;
    // Records the session id of every prepare the receiver accepts.
    rcv.server.onTransferRequest
        = [&](const QString& id, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
              sessions << id;
              return coro::ready(true);
          };
    const QString file = makeFile(_files, "same.bin", 3000);
    // Both held before their first upload until the receiver has both batches.
    auto first = one.sendFilesStream({ file }, rcv.device, Batch::records({ file }));
    // Paused at once, yet its prepare still goes out; the first upload is what waits.
    one.setBatchPaused(true);
    auto second = two.sendFilesStream({ file }, rcv.device, Batch::records({ file }));
    two.setBatchPaused(true);
    // Both sessions are registered before either upload runs.
    QTRY_COMPARE(sessions.size(), 2);
    one.setBatchPaused(false);
    two.setBatchPaused(false);
    QVERIFY(awaitFuture(first));
    QVERIFY(awaitFuture(second));
    // Each batch numbers its own files, so both store an "f0".
    QCOMPARE(rcv.events, (QStringList { "stored f0", "stored f0" }));
    QVERIFY(sessions[0] != sessions[1]);
    // The form peers know: "sess_", the clock, then the random part.
    const QRegularExpression form("^sess_" + QString::number(clock.now().toMSecsSinceEpoch()) + "_[0-9a-f]{8}$");
    for (const QString& id : sessions)
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
}

void TestNearbyService::secondBatchIsRefused()
{
    Receiver rcv;
    NearbyService s(loopback());
    Batch b(s);
    const QString small = makeFile(_files, "s.bin", 100);
    // Replaces Batch's progress callback; a start report carries the first five characters of the
    // session, "sess_".
    s.onProgress = [&](const QString& sess, const QString& id, qint64 sent, qint64, double) {
        if (sent == 0)
            b.reports << "start " + sess.left(5) + " " + id;
    };
    QString refusedSession;
    // Keeps the session of the refused batch, to compare it with the running one.
    s.onFileError = [&](const QString& sess, const QString& id, const QString& m) {
        refusedSession = sess;
        b.reports << "error " + id + ": " + m;
    };
    auto first = b.start({ small }, rcv.device);
    // Pausing f0 keeps the first batch running while the second is tried.
    s.setFilePaused("f0", true);
    QTest::qWait(100);
    const QString running = *s.activeSessionId();
    QVERIFY(!awaitFuture(b.start({ small, small }, rcv.device)));
    // Both files of the refused batch fail; the running batch adds no report.
    QCOMPARE(b.reports,
        (QStringList { "pause f0 1", "error f0: Another transfer is already in progress",
            "error f1: Another transfer is already in progress" }));
    // The refusal carries a session of its own, not the running one.
    QVERIFY(refusedSession != running);
    QCOMPARE(*s.activeSessionId(), running);
    QVERIFY(s.pausedFileIds().contains("f0")); // the running batch's state is untouched
    b.reports.clear();
    s.setFilePaused("f0", false);
    QVERIFY(awaitFuture(first));
    // Once resumed, the first batch finishes as if nothing had been tried in between.
    QCOMPARE(b.reports, (QStringList { "pause f0 0", "start sess_ f0", "done f0" }));
}

void TestNearbyService::requestConnectionPaths()
{
    LogCapture logs;
    Receiver rcv;
    // Two linked messengers stand in for the app and the runner it talks to; the runner's handler
    // sits on the host side.
    BinaryMessenger host, app;
    BinaryMessenger::link(&host, &app);
    MethodChannel runner(&host, kDirectP2pChannel);
    QVariantMap joined;
    runner.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& r) {
        if (call.method == "connectWifiDirectPeer") {
            joined = call.arguments.toMap();
            r.success(QVariantMap { { "success", true }, { "goIp", "127.0.0.1" }, { "error", "" } });
            return;
        }
        r.success(true);
    });
    NearbyService::Options o = loopback();
    o.messenger = &app;
    NearbyService s(o);
    QStringList seen;
    s.onConnectionInitiated = [&](const QString& id, const QString&) { seen << "initiated " + id; };
    s.onConnectionResult = [&](const QString& id, bool ok) { seen << QStringLiteral("result %1 %2").arg(id).arg(ok); };

    // An unknown id fails with no reports and a single log line.
    QVERIFY(!awaitFuture(s.requestConnection("nobody")));
    QCOMPARE(seen, QStringList {});
    QCOMPARE(logs.matching("[NearbyService] Unknown endpointId: nobody").size(), 1);

    // A LAN peer that answers.
    s.devices().put(NearbyDevice("rcv00001", "Old name", "127.0.0.1", rcv.device.port()));
    QVERIFY(awaitFuture(s.requestConnection("rcv00001")));
    QCOMPARE(s.devices().value("rcv00001")->name(), QStringLiteral("Receiver PC"));

    // Known only by its Bluetooth LE entry, silent on the LAN, with
    // credentials: joined over the hotspot, its group owner answers.
    s.devices().clear();
    s.devices().put(NearbyDevice("ble-ab12cd34ef56", "Flurbeam Device", "", rcv.device.port(),
        { .connectionType = "wifi_direct",
            .p2pSsid = "DIRECT-Q7-Glimab12",
            .p2pPassphrase = "pw345678",
            .p2pGoIp = "192.168.49.1" }));
    seen.clear();
    // Asked for without the "ble-" prefix, the entry is still found.
    QVERIFY(awaitFuture(s.requestConnection("ab12cd34ef56")));
    QCOMPARE(seen, (QStringList { "initiated ble-ab12cd34ef56", "result ble-ab12cd34ef56 1" }));
    const NearbyDevice joinedEntry = *s.devices().value("ble-ab12cd34ef56");
    // The address comes from the join's answer, not from the stored p2pGoIp.
    QCOMPARE(joinedEntry.ip(), QStringLiteral("127.0.0.1"));
    QCOMPARE(joinedEntry.name(), QStringLiteral("Receiver PC"));
    QCOMPARE(joinedEntry.connectionType(), QStringLiteral("wifi_direct"));
    // The stored SSID is what the join request carries.
    QCOMPARE(joined.value("ssid").toString(), QStringLiteral("DIRECT-Q7-Glimab12"));

    // Silent, no credentials: fails.
    s.devices().put(NearbyDevice("quiet001", "Quiet", "127.0.0.1", 1));
    seen.clear();
    QVERIFY(!awaitFuture(s.requestConnection("quiet001")));
    QCOMPARE(seen, (QStringList { "initiated quiet001", "result quiet001 0" }));
}

void TestNearbyService::connectFromQrData()
{
    Receiver rcv;
    NearbyService s(loopback());
    QStringList found;
    s.onDeviceFound = [&](const NearbyDevice& d) { found << d.id() + "@" + d.ip(); };
    // Two addresses, of which only the second answers; hotspot credentials along.
    const QString text = QStringLiteral("flurbeam://127.0.0.9:%1?alts=127.0.0.1&ssid=DIRECT-Q7-Glimab12&pass=pw345678"
                                        "&p2pIp=192.168.49.1&name=Receiver+PC")
                             .arg(rcv.device.port());
    // Up to 15 seconds for the silent address to give up before the next one is tried.
    const auto device = awaitFuture(s.connectFromQrData(text), 15000);
    QVERIFY(device);
    QCOMPARE(device->ip(), QStringLiteral("127.0.0.1"));
    // Reached over the LAN, so the type is lan, while the QR credentials are kept on the entry.
    QCOMPARE(device->connectionType(), QStringLiteral("lan"));
    QCOMPARE(device->p2pSsid().value_or(""), QStringLiteral("DIRECT-Q7-Glimab12"));
    QVERIFY(s.devices().contains("rcv00001"));
    // One found report, carrying the address that answered.
    QCOMPARE(found, QStringList { "rcv00001@127.0.0.1" });

    // A malformed code reaches nobody.
    QVERIFY(!awaitFuture(s.connectFromQrData("flurbeam://evil.example:53318")));
    QVERIFY(!awaitFuture(s.connectFromQrData("")));
}

void TestNearbyService::qrHotspotIsJoinedOnlyWhenApproved()
{
    Receiver rcv;
    BinaryMessenger host, app;
    BinaryMessenger::link(&host, &app);
    MethodChannel runner(&host, kDirectP2pChannel);
    QStringList joins;
    runner.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& r) {
        if (call.method == "connectWifiDirectPeer") {
            joins << call.arguments.toMap().value("ssid").toString();
            r.success(QVariantMap { { "success", true }, { "goIp", "127.0.0.1" }, { "error", "" } });
            return;
        }
        r.success(true);
    });
    NearbyService::Options o = loopback();
    o.messenger = &app;
    NearbyService s(o);
    QStringList asked;
    // Builds an approval callback that records the network it was asked about and answers join.
    const auto answering = [&asked](bool join) {
        return [&asked, join](const QString& network) {
            asked << network;
            return coro::ready(join);
        };
    };

    // The LAN address answers: nothing to join, nobody is asked.
    const QString reachable
        = QStringLiteral("flurbeam://127.0.0.1:%1?ssid=DIRECT-Q7-Glimab12&pass=pw345678").arg(rcv.device.port());
    // The LAN address answers, so no hotspot question is asked at all.
    QVERIFY(awaitFuture(s.connectFromQrData(reachable, answering(true)), 15000));
    QCOMPARE(asked, QStringList {});

    // Silent LAN and group-owner addresses: the hotspot is the only way.
    const QString silent = QStringLiteral("flurbeam://127.0.0.8:%1?ssid=DIRECT-Q7-Glimab12&pass=pw345678"
                                          "&p2pIp=127.0.0.9")
                               .arg(rcv.device.port());
    // Declined: the question was asked once, and the runner was never asked to join.
    QVERIFY(!awaitFuture(s.connectFromQrData(silent, answering(false)), 15000));
    QCOMPARE(asked, QStringList { "DIRECT-Q7-Glimab12" });
    QCOMPARE(joins, QStringList {});

    // A cancelled answer (the question went away) declines too.
    const auto cancelled = [](const QString&) {
        QPromise<bool> never;
        return never.future(); // cancelled when `never` goes
    };
    // A cancelled future counts as a decline, and no join follows.
    QVERIFY(!awaitFuture(s.connectFromQrData(silent, cancelled), 15000));
    QCOMPARE(joins, QStringList {});

    // Approved: the runner joins, and the device is reached as wifi_direct at the address the join
    // returned.
    const auto device = awaitFuture(s.connectFromQrData(silent, answering(true)), 15000);
    QVERIFY(device);
    QCOMPARE(joins, QStringList { "DIRECT-Q7-Glimab12" });
    QCOMPARE(device->connectionType(), QStringLiteral("wifi_direct"));
    QCOMPARE(device->ip(), QStringLiteral("127.0.0.1"));
}

void TestNearbyService::airRelay()
{
    Receiver rcv;
    NearbyService s(loopback());
    // An offer of one one-byte file, open for 20 seconds.
    const AirGrabSession offer("3f2a9c1b-4d5", NearbyDevice("x", "X", "127.0.0.1", 53318), 1, "f", 1,
        QDateTime::currentDateTime().addSecs(20));
    // No LAN address: nothing is sent.
    awaitFuture(s.pushAirGrabToDevice(offer, NearbyDevice("w", "W", "", rcv.device.port())));
    awaitFuture(s.pushAirGrabToDevice(offer, rcv.device));
    QTRY_COMPARE(rcv.grabs, 1);

    // A claim before any mode was entered claims as "Receiver".
    const AirGrabSession theirs("aaaabbbb-ccc", rcv.device, 1, "f", 1, QDateTime::currentDateTime().addSecs(20));
    awaitFuture(s.sendAirClaim(theirs));
    QTRY_COMPARE(rcv.claimers.size(), 1);
    QCOMPARE(rcv.claimers.first().name(), QStringLiteral("Receiver"));
    // The claim declares the address this side is known by on loopback.
    QCOMPARE(rcv.claimers.first().ip(), QStringLiteral("127.0.0.1"));
    // Claiming an offer registers the offering device.
    QVERIFY(s.devices().contains("rcv00001"));
    // No hotspot is known for this offerer, so joining one fails.
    QVERIFY(!awaitFuture(s.connectToAirSenderHotspot()));

    // Withdrawals reach the slot with the address they really came from.
    QStringList cancels;
    s.onAirCancelReceived = [&](const QString& t, const QString& from) { cancels << t + "@" + from; };
    s.discovery()->_handleIncomingDatagram(
        R"({"protocol":"flurbeam-v1","type":"AIR_CANCEL","device":{"id":"p1","name":"P","ip":"192.168.1.99"},"token":"tok"})",
        QHostAddress("192.168.1.41"), 53317);
    // The server has to run so the HTTP cancel below has somewhere to land.
    QVERIFY(s.httpServer()->startServer(s.ensureLocalDevice("Me")));
    HttpTransferClient client;
    // Sent over loopback, so its source address is 127.0.0.1.
    awaitFuture(client.postAirCancel(NearbyDevice("x", "Me", "127.0.0.1", int(*s.httpServer()->port())), "tok"));
    QTRY_COMPARE(cancels, (QStringList { "tok@192.168.1.41", "tok@127.0.0.1" }));
}

void TestNearbyService::advertisingFailsWhenNeitherPortCanBeBound()
{
    // An address this host lacks: the fixed port and the ephemeral one both
    // fail to bind. Only loopback is listed, so even a wrongly started
    // discovery could send nothing anywhere.
    const QHostAddress absent(QStringLiteral("192.0.2.1"));
    // Checks the precondition first: if this host can bind the address, the test says so and
    // stops.
    QTcpServer probe;
    QVERIFY2(!probe.listen(absent, 0), "this host has 192.0.2.1; the test needs an address it lacks");
    // The service's view of network interfaces is replaced by loopback alone; the scope guard
    // below puts the platform's view back.
    NetworkInfoService::setPlatformForTesting([] {
        return QList<NetworkInterfaceInfo> { { "lo", 1, { "127.0.0.1" } } };
    });
    const auto restore = qScopeGuard([] { NetworkInfoService::setPlatformForTesting({}); });
    LogCapture logs;
    NearbyService::Options o = loopback();
    // kHttpPort is the fixed port, the one the expected log line names as 53318, before the
    // fallback to an ephemeral port.
    o.serverPort = kHttpPort;
    o.serverBindAddress = absent.toString();
    NearbyService s(o);
    // With neither port bound, advertising reports failure and leaves discovery and the server
    // stopped.
    QVERIFY(!awaitFuture(s.startAdvertising(QStringLiteral("Desk"))));
    QVERIFY(!s.isAdvertising());
    QVERIFY(!s.discovery()->running());
    QVERIFY(!s.httpServer()->port());
    // One failure on the fixed port, one critical error for the fallback, and one service-level
    // failure, each logged once.
    QCOMPARE(
        logs.matching(QStringLiteral("[HttpServer] Failed to bind to port 53318, trying ephemeral port...: ")).size(),
        1);
    QCOMPARE(logs.matching(QStringLiteral("[HttpServer] Critical server start error: ")).size(), 1);
    QCOMPARE(logs.matching(QStringLiteral("[NearbyService] Failed to start HTTP server")).size(), 1);
}

// Runs the tests with a console application and its event loop, without a GUI.
QTEST_GUILESS_MAIN(TestNearbyService)
#include "test_nearby_service.moc"
