// The client against peers that answer without end, over 127.0.0.1: every
// reply is cut off at its limit, its connection closed, the call fails, the
// memory comes back, and a genuine peer is served right after.
#include "services/http/file_handler.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"

#include "app/services/http/flooding_peer.h"
#include "app/services/http_test_support.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;
using testing::await;
using testing::FloodingPeer;
using testing::memory;
using testing::Memory;
using testing::resetPeak;

namespace {

enum class Flood { body, chunked, hugeLength, headers, chunkLine, trailer };

QByteArray head(Flood flood)
{
    switch (flood) {
    case Flood::body:
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
    case Flood::chunked:
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    case Flood::chunkLine: // a chunk extension that never ends
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1;";
    case Flood::trailer: // the last chunk, then trailer fields without end
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
               "2\r\n{}\r\n0\r\n";
    case Flood::hugeLength:
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 107374182400\r\n\r\n";
    case Flood::headers:
        return "HTTP/1.1 200 OK\r\n";
    }
    return {};
}

QByteArray piece(Flood flood)
{
    const QByteArray fill(64 * 1024 - 16, 'a');
    switch (flood) {
    case Flood::chunked:
        return QByteArray::number(fill.size(), 16) + "\r\n" + fill + "\r\n";
    case Flood::headers:
    case Flood::trailer:
        return "X-Pad: " + fill + "\r\n";
    case Flood::chunkLine:
        return fill;
    default:
        return fill;
    }
}

// Answers each request with a reply that never ends. A bare connect and
// close (the sweep's first look) is no request and gets nothing.
void answerWithoutEnd(FloodingPeer& peer, int fd, Flood flood)
{
    if (!peer.readHeader(fd).isEmpty() && peer.write(fd, head(flood)))
        peer.flood(fd, piece(flood));
}

} // namespace

class TestHttpClientLimits : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    std::unique_ptr<HttpTransferServer> _server;
    quint16 _port = 0;

    static NearbyDevice device(quint16 port) { return NearbyDevice("peer", "Peer", "127.0.0.1", port); }
    static NearbyDevice self() { return NearbyDevice("me000001", "Me", "127.0.0.1", 53318); }
    static AirGrabSession grabFrom(quint16 port)
    {
        return AirGrabSession(
            "abcd1234-abc", device(port), 1, "shot.png", 10, QDateTime::currentDateTime().addSecs(30));
    }

    // One call of each kind; true when it succeeded. An upload to the genuine
    // peer is prepared first.
    bool call(HttpTransferClient& client, const QString& kind, quint16 port)
    {
        const QList<FileTransfer> files { FileTransfer("f_0", "a.txt", 3, TransferStatus::pending, false) };
        if (kind == "upload") {
            const QString path = _root.filePath("a.txt");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("abc") != 3)
                return false;
            file.close();
            if (port == _port && !await(client.prepareTransfer(files, self(), "sess_u", device(port))))
                return false;
            return bool(await(client.uploadFile(
                nullptr, path, files.first(), [] { return false; }, [] { return false; }, {}, "sess_u", device(port),
                {})));
        }
        if (kind == "info")
            return await(client.ping("127.0.0.1", port)).has_value();
        if (kind == "sweep")
            return await(client.fastProbe("127.0.0.1")).has_value();
        if (kind == "prepare")
            return bool(await(client.prepareTransfer(files, self(), "sess_1", device(port))));
        if (kind == "air grab")
            return await(client.postAirGrab(device(port), grabFrom(port)));
        if (kind == "air claim")
            return await(client.postAirClaim(grabFrom(port), self()));
        return false;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(_root.isValid());
        FileHandler::setDownloadsDirectoryOverride(_root.filePath("receive"));
        HttpTransferServer::Options options;
        options.bindAddress = QHostAddress::LocalHost;
        options.port = 0;
        _server = std::make_unique<HttpTransferServer>(options);
        _server->onTransferRequest = [](const QString&, const NearbyDevice&, const QList<FileTransfer>&,
                                         const QString&) { return QtFuture::makeReadyFuture(true); };
        _port = _server->startServer(NearbyDevice("srv00001", "Server", "127.0.0.1", 53318)).value_or(0);
        QVERIFY(_port);
        if (!resetPeak())
            QSKIP("the peak resident set cannot be reset here");
    }

    void endlessRepliesAreCutOff_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("flood");
        const std::pair<const char*, Flood> floods[] { { "endless body", Flood::body },
            { "endless chunks", Flood::chunked }, { "100 GB announced", Flood::hugeLength },
            { "endless header", Flood::headers }, { "endless chunk line", Flood::chunkLine },
            { "endless trailer", Flood::trailer } };
        for (const char* kind : { "info", "sweep", "prepare", "upload", "air grab", "air claim" })
            for (const auto& [name, flood] : floods)
                QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << int(flood);
    }
    void endlessRepliesAreCutOff()
    {
        QFETCH(QString, kind);
        QFETCH(int, flood);
        FloodingPeer peer([flood](FloodingPeer& p, int fd) { answerWithoutEnd(p, fd, Flood(flood)); });
        HttpTransferClient::Options options;
        options.fastProbePort = peer.port();
        HttpTransferClient client(options);
        const Memory before = memory();
        QVERIFY(resetPeak());

        QVERIFY(!call(client, kind, peer.port()));
        // Cut off at its limit: the peer sees its connection closed long before its budget.
        QTRY_VERIFY(peer.closedByClient);
        QVERIFY2(peer.sent < (64LL << 20), qPrintable(QStringLiteral("%1 bytes sent").arg(peer.sent.load())));
        const Memory after = memory();
        QVERIFY2(after.peakMiB < 64, qPrintable(QStringLiteral("peak %1 MiB").arg(after.peakMiB)));
        QVERIFY2(after.rssMiB < before.rssMiB + 10,
            qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(before.rssMiB).arg(after.rssMiB)));

        // A genuine peer right after, through the same client (the sweep's
        // port is the flooder's in this one, so through a second one).
        HttpTransferClient::Options genuine;
        genuine.fastProbePort = _port;
        HttpTransferClient sweeper(genuine);
        QVERIFY(call(kind == "sweep" ? sweeper : client, kind, _port));
    }
};

QTEST_GUILESS_MAIN(TestHttpClientLimits)
#include "test_http_client_limits.moc"
