// The client against the real server (and, for replies the server never
// gives, a small canned peer), all over 127.0.0.1.
#include "services/http/file_handler.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/http/sigpipe_block.h"

#include "app/services/http_test_support.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace flurbeam;
using namespace std::chrono_literals;
using testing::await;

namespace {

// Answers every request with the same bytes (or never, when they are empty)
// and keeps what it was sent. With hangUp it drops each connection right
// after the header instead.
class CannedPeer : public QObject {
public:
    // Listens on a loopback port picked by the system; port() reads it back for the client.
    explicit CannedPeer(QByteArray reply, bool hangUp = false)
        : _reply(std::move(reply))
    {
        QVERIFY(_server.listen(QHostAddress::LocalHost, 0));
        connect(&_server, &QTcpServer::newConnection, this, [this, hangUp] {
            // Takes every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s, hangUp] {
                    // received gathers the bytes of every connection and every read, so checks see
                    // the whole request.
                    received += s->readAll();
                    // Only the end of the head is awaited; a reply or a hang-up can therefore come
                    // while a body is still arriving.
                    if (hangUp && received.contains("\r\n\r\n")) {
                        // abort drops the connection at once without a graceful close, so the
                        // sender's later writes fail.
                        s->abort();
                    } else if (!_reply.isEmpty() && received.contains("\r\n\r\n")) {
                        // disconnectFromHost closes only after the queued reply has been written.
                        s->write(_reply);
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    QByteArray received;

private:
    QTcpServer _server;
    QByteArray _reply;
};

// Takes one upload and answers it in two writes, cut at `split`, a couple
// of event-loop turns apart so the client reads the first part on its own.
class SplitReplyPeer : public QObject {
public:
    SplitReplyPeer(QByteArray reply, qsizetype split)
    {
        QVERIFY(_server.listen(QHostAddress::LocalHost, 0));
        connect(&_server, &QTcpServer::newConnection, this, [this, reply, split] {
            QTcpSocket* s = _server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s, reply, split] {
                _received += s->readAll();
                // The blank line's offset; the bytes after it, size - end - 4, are the body
                // received so far.
                const qsizetype end = _received.indexOf("\r\n\r\n");
                // Answers only once, and only after the whole body named by Content-Length is in.
                if (_answered || end < 0 || _received.size() - end - 4 < _length())
                    return;
                // Set before writing, so later reads on this connection never answer a second
                // time.
                _answered = true;
                s->write(reply.left(split));
                // flush pushes the first part onto the socket now rather than when control returns
                // to the event loop.
                s->flush();
                // Two nested zero-delay timers put at least two event-loop turns between the
                // parts; parenting them to the socket ties them to its lifetime.
                QTimer::singleShot(0, s, [s, reply, split] {
                    QTimer::singleShot(0, s, [s, reply, split] {
                        s->write(reply.mid(split));
                        s->disconnectFromHost();
                    });
                });
            });
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    qsizetype _length() const
    {
        const qsizetype at = _received.indexOf("Content-Length: ");
        // Reads the digits after the 16-character "Content-Length: " up to its line end; if the
        // field is absent the length is 0, so any complete head is answered.
        return at < 0 ? 0 : _received.mid(at + 16, _received.indexOf("\r\n", at) - at - 16).toLongLong();
    }
    QTcpServer _server;
    QByteArray _received;
    bool _answered = false;
};

// A slow link: takes one connection and reads a fixed amount from it per
// tick through a small receive buffer, so that the sender's queue backs up.
// It never answers.
class PacedReader : public QObject {
public:
    // Raw sockets, so the receive buffer can be set on the listener before listen and passed on to
    // the accepted connection.
    PacedReader(qint64 perTick, std::chrono::milliseconds tick)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int buffer = 16 << 10; // inherited by the accepted connection
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(_listener >= 0);
        // A 16 KiB receive buffer keeps what the kernel takes in on the reader's side small.
        QCOMPARE(::setsockopt(_listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer), 0);
        QCOMPARE(::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(_listener, 1), 0);
        // Port 0 was bound, so the system's choice is read back here.
        QCOMPARE(::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        _port = ntohs(address.sin_port);
        // A precise timer keeps the ticks close to their interval, so the rate stays near perTick
        // per tick.
        _tick.setTimerType(Qt::PreciseTimer);
        connect(&_tick, &QTimer::timeout, this, [this, perTick] { _read(perTick); });
        _tick.start(tick);
    }
    ~PacedReader() override
    {
        if (_connection >= 0)
            ::close(_connection);
        if (_listener >= 0)
            ::close(_listener);
    }
    quint16 port() const { return _port; }
    qint64 received = 0;
    bool idle = false; // the last tick found nothing to read

private:
    void _read(qint64 want)
    {
        // Accepts on the first tick that finds a connection waiting; the listener does not block,
        // so until then this is -1 and the tick does nothing.
        if (_connection < 0)
            _connection = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (_connection < 0)
            return;
        char chunk[16 << 10];
        qint64 got = 0;
        while (got < want) {
            // Reads at most want bytes per tick in pieces of up to 16 KiB, stopping early when
            // nothing more is waiting or the peer has closed (n <= 0).
            const ssize_t n = ::recv(_connection, chunk, size_t(std::min<qint64>(sizeof chunk, want - got)), 0);
            if (n <= 0)
                break;
            got += n;
        }
        received += got;
        // Set on every tick: true only when this tick read nothing, which means all queued bytes
        // have been read.
        idle = got == 0;
    }
    int _listener = -1;
    int _connection = -1;
    quint16 _port = 0;
    QTimer _tick;
};

// A complete reply with Content-Length and Connection: close, so the client can end the body at
// its length or at the close.
QByteArray jsonReply(const QByteArray& body, int status = 200)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// One progress report: bytes sent, total, speed, and milliseconds since a clock started, or 0
// where no clock is kept.
struct Progress {
    qint64 sent;
    qint64 total;
    double speed;
    qint64 at;
};

} // namespace

class TestHttpTransferClient : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    // A new server for each case, created in init and dropped in cleanup.
    std::unique_ptr<HttpTransferServer> _server;
    quint16 _port = 0;
    // Byte counts the server reported through onProgress; empty means no body byte reached it.
    QList<qint64> _serverProgress;
    // Ids of files the server reported through onFileError.
    QStringList _serverErrors;
    // Paths of the files the server stored.
    QStringList _received;
    QString _receive;
    // The server's answer to every transfer request, read when each request comes in.
    bool _accept = true;

    NearbyDevice target(quint16 port = 0) const
    {
        // Port 0 stands for the test server's port.
        return NearbyDevice("peer", "Peer", "127.0.0.1", port ? port : _port);
    }
    NearbyDevice self() const
    {
        return NearbyDevice("me000001", "Me", "127.0.0.1", 53318, { .deviceType = "windows" });
    }

    QString makeFile(const QString& name, qint64 size)
    {
        const QString path = _root.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write test file");
        // A 1 MiB buffer, refilled for each chunk and written as far as the file size requires.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 off = 0; off < size; off += chunk.size()) {
            for (qsizetype i = 0; i < chunk.size(); ++i)
                chunk[i] = char((off + i) * 7 + ((off + i) >> 13));
            // The last write is cut to what remains: a 100-byte file is a single write of 100
            // bytes.
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - off));
        }
        return path;
    }

    // The body's two ways to the socket, for the upload cases that go through both.
    static void bodyPaths()
    {
        QTest::addColumn<bool>("kernelCopy");
        QTest::newRow("kernel copy") << true;
        QTest::newRow("through the process") << false;
    }
    static HttpTransferClient::Options bodyPath(bool kernelCopy)
    {
        HttpTransferClient::Options options;
        options.kernelCopy = kernelCopy;
        return options;
    }

    bool prepare(const QString& sessionId, const QList<FileTransfer>& files)
    {
        // A new client for each prepare, so no state is shared with the client under test.
        return bool(await(HttpTransferClient().prepareTransfer(files, self(), sessionId, target())));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(_root.isValid());
        _receive = _root.filePath("receive");
        FileHandler::setDownloadsDirectoryOverride(_receive);
    }
    void init()
    {
        QDir(_receive).removeRecursively(); // each case (and data row) starts with nothing received
        HttpTransferServer::Options options;
        options.bindAddress = QHostAddress::LocalHost;
        options.port = 0;
        // Bound to localhost on a port the system picks.
        _server = std::make_unique<HttpTransferServer>(options);
        _serverProgress.clear();
        _serverErrors.clear();
        _received.clear();
        _accept = true;
        _server->onTransferRequest = [this](const QString&, const NearbyDevice&, const QList<FileTransfer>&,
                                         const QString&) { return QtFuture::makeReadyFuture(_accept); };
        _server->onProgress
            = [this](const QString&, const QString&, qint64 got, qint64, double) { _serverProgress << got; };
        _server->onFileError = [this](const QString&, const QString& id, const QString&) { _serverErrors << id; };
        _server->onFileReceived = [this](const QString&, const QString&, const QString& path) { _received << path; };
        // startServer gives the port it bound, or nothing, which becomes 0 and fails the check
        // below.
        _port
            = _server->startServer(NearbyDevice("srv00001", "Server", "127.0.0.1", 53318, { .deviceType = "windows" }))
                  .value_or(0);
        QVERIFY(_port);
    }
    // Dropping the server also drops its callbacks, some of which refer to a case's local
    // variables.
    void cleanup() { _server.reset(); }

    void ping()
    {
        HttpTransferClient client;
        const auto device = await(client.ping("127.0.0.1", _port));
        QVERIFY(device);
        // Each field comes from the identity the server was started with; the connection type
        // reads "lan".
        QCOMPARE(device->id(), QStringLiteral("srv00001"));
        QCOMPARE(device->name(), QStringLiteral("Server"));
        QCOMPARE(device->ip(), QStringLiteral("127.0.0.1"));
        QCOMPARE(device->port(), int(_port));
        QCOMPARE(device->deviceType(), QStringLiteral("windows"));
        QCOMPARE(device->connectionType(), QStringLiteral("lan"));
    }

    void pingReadsDefaultsAndRefusesOtherProtocols_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        // A bare object gets the defaults "remote-<ip>" and "Device (<ip>)"; port -1 here means
        // the port the reply came from.
        QTest::newRow("bare") << jsonReply("{}") << true << "remote-127.0.0.1"
                              << "Device (127.0.0.1)" << -1;
        // 4000.9 is read as 4000: the fraction is dropped.
        QTest::newRow("port given") << jsonReply("{\"id\":\"x\",\"port\":4000.9}") << true << "x"
                                    << "Device (127.0.0.1)" << 4000;
        QTest::newRow("our protocol") << jsonReply("{\"protocol\":\"flurbeam-v1\"}") << true << "remote-127.0.0.1"
                                      << "Device (127.0.0.1)" << -1;
        // A different protocol refuses the reply, while our own one is accepted.
        QTest::newRow("other protocol") << jsonReply("{\"id\":\"x\",\"protocol\":\"other-v2\"}") << false << ""
                                        << "" << 0;
        // A number for id, or text for port, refuses the whole reply rather than falling back to a
        // default.
        QTest::newRow("id number") << jsonReply("{\"id\":5}") << false << ""
                                   << "" << 0;
        QTest::newRow("port text") << jsonReply("{\"port\":\"1\"}") << false << ""
                                   << "" << 0;
        QTest::newRow("not json") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi") << false << ""
                                  << "" << 0;
        QTest::newRow("500") << jsonReply("{}", 500) << false << ""
                             << "" << 0;
        // A 302 is not followed: it counts as no device.
        QTest::newRow("redirect") << QByteArray(
            "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n")
                                  << false << ""
                                  << "" << 0;
    }
    void pingReadsDefaultsAndRefusesOtherProtocols()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, found);
        CannedPeer peer(reply);
        const auto device = await(HttpTransferClient().ping("127.0.0.1", peer.port()));
        QCOMPARE(bool(device), found);
        if (!found)
            return;
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, port);
        QCOMPARE(device->id(), id);
        QCOMPARE(device->name(), name);
        // -1 in the data means the peer's own port.
        QCOMPARE(device->port(), port < 0 ? int(peer.port()) : port);
    }

    void pingsToNothingAndToBadAddresses()
    {
        HttpTransferClient client;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 deadPort = closed.serverPort();
        // Closing after listening leaves a loopback port with nothing on it, so connecting there
        // is refused.
        closed.close();
        QVERIFY(!await(client.ping("127.0.0.1", deadPort)));
        // Only dotted IPv4 addresses are dialled: a host name, an address with a path, and port 0
        // all fail.
        QVERIFY(!await(client.ping("localhost", _port)));
        QVERIFY(!await(client.ping("127.0.0.1/evil", _port)));
        QVERIFY(!await(client.ping("127.0.0.1", 0)));

        // A peer that never answers is given up after the time-out (never before it).
        CannedPeer silent { QByteArray() };
        QElapsedTimer t;
        t.start();
        QVERIFY(!await(client.ping("127.0.0.1", silent.port(), 400ms)));
        // 350 rather than 400 allows for timer slack while still showing that no early give-up
        // happens.
        QVERIFY(t.elapsed() >= 350);

        // Two attempts 250 ms apart, then none; zero attempts answer at once.
        t.restart();
        QVERIFY(!await(client.pingWithRetry("127.0.0.1", deadPort, 2, 250ms)));
        // Two failed attempts with 250 ms between them take at least 250 ms.
        QVERIFY(t.elapsed() >= 250);
        t.restart();
        const auto none = client.pingWithRetry("127.0.0.1", _port, 0);
        // With zero attempts the future is already finished and holds no device, without running
        // the event loop.
        QVERIFY(none.isFinished());
        QVERIFY(!none.result());
        QVERIFY(await(client.pingWithRetry("127.0.0.1", _port, 2, 250ms)));
    }

    void fastProbe()
    {
        HttpTransferClient::Options options;
        options.fastProbePort = _port;
        HttpTransferClient client(options);
        QVERIFY(await(client.fastProbe("127.0.0.1")));
        // Once the server stops, the same probe finds nothing on that port.
        _server->stopServer();
        QVERIFY(!await(client.fastProbe("127.0.0.1")));
    }

    void prepareTransfer()
    {
        const QList<FileTransfer> files { FileTransfer("1_0", "a.txt", 3, TransferStatus::pending, false) };
        QVERIFY(prepare("sess_p", files));
        _accept = false;
        // With _accept false the server refuses and the prepare fails.
        QVERIFY(!prepare("sess_q", files));
        // A status the client does not read as acceptance also fails the prepare.
        CannedPeer other(jsonReply("{\"status\":\"maybe\"}"));
        QVERIFY(!await(HttpTransferClient().prepareTransfer(files, self(), "s", target(other.port()))));
        // The request body the client sent: the session id followed by the sender's id, and each
        // file with its id, name and size.
        QVERIFY(other.received.contains("\"sessionId\":\"s\",\"sender\":{\"id\":\"me000001\""));
        QVERIFY(other.received.contains("\"files\":[{\"id\":\"1_0\",\"name\":\"a.txt\",\"size\":3}]"));
    }

    void uploadWithProgress_data() { bodyPaths(); }
    void uploadWithProgress()
    {
        QFETCH(bool, kernelCopy);
        // 24 MiB, enough for several reports at the paced rate.
        const qint64 size = 24LL << 20;
        const QString path = makeFile("up.bin", size);
        FileTransfer record("u_0", "ünïcode name.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_u", { record }));
        QList<Progress> reports;
        QElapsedTimer clock;
        clock.start();
        HttpTransferClient client(bodyPath(kernelCopy));
        // Paced: a chunk or so per tick, so the upload lasts long enough for several reports.
        int budget = 0;
        QTimer pacer;
        // Every 20 ms the budget is set to 2: the pause callback then answers "not paused" twice
        // and "paused" until the next tick.
        connect(&pacer, &QTimer::timeout, this, [&budget] { budget = 2; });
        pacer.start(20);
        auto future = client.uploadFile(
            nullptr, path, record, [] { return false; },
            [&budget] {
                if (budget <= 0)
                    return true;
                --budget;
                return false;
            },
            [&](qint64 sent, qint64 total, double speed) {
                reports.append({ sent, total, speed, clock.elapsed() });
            },
            "sess_u", target(), {});
        // Waits up to 30 s for the upload.
        QVERIFY(await(future, 30000));
        pacer.stop();
        QVERIFY(reports.size() >= 2);
        // Reports never go backwards, and all but the last are at least 95 ms apart; the final one
        // may follow sooner.
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QVERIFY(reports[i].sent >= reports[i - 1].sent);
            if (i < reports.size() - 1)
                QVERIFY2(reports[i].at - reports[i - 1].at >= 95, "at most one report per 100 ms");
        }
        QCOMPARE(reports.last().sent, size);
        QCOMPARE(reports.last().total, size);
        QCOMPARE(_received.size(), 1);
        // The stored name keeps the non-ASCII characters and spaces of the record's name.
        QCOMPARE(QFileInfo(_received[0]).fileName(), QStringLiteral("ünïcode name.bin"));
        QCOMPARE(QFileInfo(_received[0]).size(), size);
        QFile a(path), b(_received[0]);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The stored bytes equal the source bytes.
        QVERIFY(a.readAll() == b.readAll());
    }

    void unpacedUploadEndsWithTheFinalReport_data() { bodyPaths(); }
    void unpacedUploadEndsWithTheFinalReport()
    {
        QFETCH(bool, kernelCopy);
        // Full speed: every byte must be counted, the last report carries the total.
        const qint64 size = 96LL << 20;
        const QString path = makeFile("fast.bin", size);
        FileTransfer record("x_0", "fast.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_x", { record }));
        QList<qint64> sent;
        HttpTransferClient client(bodyPath(kernelCopy));
        QVERIFY(await(client.uploadFile(
                          nullptr, path, record, [] { return false; }, [] { return false; },
                          [&sent](qint64 s, qint64, double) { sent << s; }, "sess_x", target(), {}),
            30000));
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.last(), size);
        // The full size is reported exactly once, not repeated at the end.
        QCOMPARE(sent.count(size), 1);
    }

    void uploadReplySplitAnywhereIsRead()
    {
        // Real links hand a reply over in pieces; every cut must still read as one reply.
        const QString path = makeFile("split.bin", 100);
        FileTransfer record("p_0", "split.bin", 100, TransferStatus::pending, false);
        const QByteArray reply = jsonReply(R"({"status":"completed","fileId":"p_0"})");
        HttpTransferClient client;
        // Every cut from the first byte to the last, each against a new peer, through the same
        // client.
        for (qsizetype split = 1; split < reply.size(); ++split) {
            SplitReplyPeer peer(reply, split);
            QVERIFY2(await(client.uploadFile(
                         nullptr, path, record, [] { return false; }, [] { return false; }, {}, "s",
                         target(peer.port()), {})),
                qPrintable(QStringLiteral("cut at %1").arg(split)));
        }
    }

    void pauseHoldsTheBodyAndResumeGoesOn()
    {
        const qint64 size = 16LL << 20;
        const QString path = makeFile("pause.bin", size);
        FileTransfer record("p_0", "pause.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_pp", { record }));
        bool paused = true; // paused before the first chunk
        auto promise = std::make_shared<QPromise<void>>();
        int waits = 0;
        // Called when the upload parks in its pause: it counts the call and hands out a new
        // unfinished future, kept in promise so the case can finish it.
        auto wait = [&promise, &waits] {
            ++waits;
            promise = std::make_shared<QPromise<void>>();
            promise->start();
            return promise->future();
        };
        QList<Progress> reports;
        HttpTransferClient client;
        auto future = client.uploadFile(
            nullptr, path, record, [] { return false; }, [&paused] { return paused; },
            [&](qint64 sent, qint64 total, double speed) {
                reports.append({ sent, total, speed, 0 });
            },
            "sess_pp", target(), wait);
        // Parked in its pause once it waits for a change of state, with the
        // request's head at the server.
        QTRY_VERIFY(waits > 0);
        // One staging entry shows that the server has the request's head and has opened its file.
        QTRY_COMPARE(testing::entriesOf(QDir(_receive).filePath(".flurbeam-staging")).size(), 1);
        QVERIFY(!future.isFinished());
        QVERIFY(_serverProgress.isEmpty()); // no byte of the body yet
        QCOMPARE(QDir(QDir(_receive).filePath(".flurbeam-staging")).entryList(QDir::Files).size(), 1);
        for (const Progress& p : reports)
            QCOMPARE(p.speed, 0.0); // reports made while paused carry speed 0
        // paused is cleared before the future is finished, so the upload finds itself resumed when
        // it wakes.
        paused = false;
        promise->finish();
        QVERIFY(await(future));
        QCOMPARE(QFileInfo(_received.value(0)).size(), size);
    }

    // On a slow link a pause stops the bytes within about a second's worth
    // at the link's speed: no more than that waits unsent, in this process
    // or in the kernel, and the progress stops climbing as soon.
    void pauseOnASlowLinkStopsSoon_data() { bodyPaths(); }
    void pauseOnASlowLinkStopsSoon()
    {
        QFETCH(bool, kernelCopy);
        constexpr qint64 perTick = 10 << 10;
        constexpr auto tick = 10ms;
        constexpr qint64 perSecond = perTick * (1000ms / tick); // 1000 KiB/s at most
        // The receiver's own buffer, a segment or two, and a speed measured over a short while.
        constexpr qint64 margin = 512 << 10;
        PacedReader link(perTick, tick);
        // 1 GiB, far more than the link carries during the case, so the upload is still going when
        // it is paused.
        const qint64 size = 1LL << 30;
        const QString path = _root.filePath("slow.bin");
        {
            QFile f(path);
            // resize alone gives the size; no bytes are written.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size)); // sparse: nothing to write
        }
        FileTransfer record("l_0", "slow.bin", size, TransferStatus::pending, false);
        bool paused = false;
        qint64 sent = 0;
        // Started and left unfinished until the end, so a paused upload waits on it.
        auto held = std::make_shared<QPromise<void>>();
        held->start();
        HttpCancelToken token;
        HttpTransferClient client(bodyPath(kernelCopy));
        auto future = client.uploadFile(
            &token, path, record, [] { return false; }, [&paused] { return paused; },
            [&sent](qint64 s, qint64, double) { sent = s; }, "sess_l", target(link.port()),
            [held] { return held->future(); });
        // Long enough at the link's speed for the sender to have measured it.
        QTRY_VERIFY_WITH_TIMEOUT(link.received >= 2 * perSecond, 30000);
        // idle is cleared so that only a tick after the pause can set it again.
        paused = true;
        link.idle = false;
        // Both counts as they stood at the pause, to measure what came after.
        const qint64 receivedAtPause = link.received;
        const qint64 sentAtPause = sent;
        QTRY_VERIFY_WITH_TIMEOUT(link.idle, 30000); // all that was queued has arrived
        QVERIFY(!future.isFinished());
        const qint64 after = link.received - receivedAtPause;
        // 1,024,000 bytes per second plus 524,288 of margin: at most 1,548,288 bytes may arrive
        // after the pause.
        QVERIFY2(after <= perSecond + margin, qPrintable(QStringLiteral("%1 bytes after the pause").arg(after)));
        QVERIFY2(sent - sentAtPause <= perSecond + margin,
            qPrintable(QStringLiteral("progress climbed %1 bytes in the pause").arg(sent - sentAtPause)));
        // The cancel token ends the parked upload, whose future then holds failure.
        token.cancel();
        QVERIFY(!await(future));
        // Finished only after the future is done, so nothing is still waiting on it.
        held->finish();
    }

    void cancelWhilePausedAbortsAtOnce()
    {
        const qint64 size = 8LL << 20;
        const QString path = makeFile("cancel.bin", size);
        FileTransfer record("c_0", "cancel.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_c", { record }));
        HttpCancelToken token;
        bool cancelled = false;
        int asks = 0; // holds the body after its first few chunks
        HttpTransferClient client;
        // The pause callback answers false for its first three asks and true after that.
        auto future = client.uploadFile(
            &token, path, record, [&cancelled] { return cancelled; }, [&asks] { return ++asks > 3; }, {}, "sess_c",
            target(), {});
        const QString staging = QDir(_receive).filePath(".flurbeam-staging");
        // Waits up to 5 s for the server to open its staging file.
        QVERIFY(QTest::qWaitFor([&] { return testing::entriesOf(staging).size() == 1; }, 5000));
        QTRY_VERIFY(asks > 3); // holding the body
        QVERIFY(!future.isFinished());
        cancelled = true;
        token.cancel();
        // Checked at once, with no event-loop turn in between: the cancel itself finishes the
        // future.
        QVERIFY(future.isFinished()); // at once, not at the next chunk
        QVERIFY(!future.result());
        // The server sees the upload break, then the cancel: the file ends
        // once, cancelled, and nothing is left.
        QTRY_COMPARE(testing::entriesOf(staging), QStringList());
        QList<QStringList> cancels;
        // Installed after the break, so only the explicit cancel below is counted.
        _server->onFileCancelled = [&cancels](const QString& s, const QString& f) { cancels.append({ s, f }); };
        await(client.cancelTransfer("sess_c", target(), QStringLiteral("c_0")));
        // One cancel, for this session and file.
        QCOMPARE(cancels, (QList<QStringList> { { "sess_c", "c_0" } }));
        // The break before the cancel is not reported as a file error.
        QVERIFY(_serverErrors.isEmpty());
        QCOMPARE(testing::entriesOf(QDir(_receive).filePath(".flurbeam-staging")), QStringList());
        QVERIFY(!QFileInfo::exists(QDir(_receive).filePath("cancel.bin")));
    }

    void uploadFailures()
    {
        HttpTransferClient client;
        const QString path = makeFile("f.bin", 1000);
        FileTransfer record("f_0", "f.bin", 1000, TransferStatus::pending, false);
        // Neither cancelled nor paused.
        auto never = [] { return false; };
        // Not registered: 404 is a failure.
        QVERIFY(!await(client.uploadFile(nullptr, path, record, never, never, {}, "nope", target(), {})));
        // A missing file.
        QVERIFY(!await(
            client.uploadFile(nullptr, _root.filePath("missing"), record, never, never, {}, "nope", target(), {})));
        // Not an IPv4 address.
        QVERIFY(!await(client.uploadFile(
            nullptr, path, record, never, never, {}, "s", NearbyDevice("x", "x", "example.com", _port), {})));
        // A peer that hangs up while the body is still going: a failure, and
        // no broken-pipe signal ending the process.
        const qint64 bigSize = 16LL << 20;
        const QString big = makeFile("hangup.bin", bigSize);
        // Hangs up right after the head, with most of the 16 MiB body still to go.
        CannedPeer hangUp(QByteArray(), true);
        QVERIFY(!await(
            client.uploadFile(nullptr, big, FileTransfer("h_0", "hangup.bin", bigSize, TransferStatus::pending, false),
                never, never, {}, "s", target(hangUp.port()), {})));
    }

    void brokenPipeIsTakenBack()
    {
        // Under the default action this process would end at the write.
        int fds[2];
        // A pipe whose read end is closed: a write to it fails with EPIPE and raises SIGPIPE.
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        {
            // Inside this scope the write returns -1 with EPIPE instead of ending the process.
            SigPipeBlock block;
            QCOMPARE(::write(fds[1], "x", 1), ssize_t(-1));
            QCOMPARE(errno, EPIPE);
        }
        ::close(fds[1]);
        // A SIGPIPE still pending here would be delivered once the signal is unblocked.
        sigset_t pending;
        sigpending(&pending);
        QVERIFY(!sigismember(&pending, SIGPIPE));
        sigset_t mask;
        // A null set with SIG_SETMASK only reads the mask: SIGPIPE must not be left blocked.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        QVERIFY(!sigismember(&mask, SIGPIPE));
    }

    // A file that changes under its upload (held after a few chunks) is a
    // problem of the file, found before its last bytes go: the receiver
    // stores nothing, and the sender's cancel of the file, which reaches it
    // while the upload is still open, ends it there as cancelled rather than
    // as a broken upload.
    void fileThatChangesUnderItsUploadIsNotStored_data()
    {
        QTest::addColumn<bool>("kernelCopy");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("problem");
        // Stored as int so the expected problem can be a data column.
        const int changed = int(HttpTransferClient::FileProblem::changed);
        const int gone = int(HttpTransferClient::FileProblem::gone);
        // Five changes under each body path, ten rows in all.
        for (const bool kernelCopy : { true, false }) {
            const char* path = kernelCopy ? "kernel copy" : "through the process";
            QTest::addRow("truncated, %s", path) << kernelCopy << "truncated" << changed;
            QTest::addRow("grown, %s", path) << kernelCopy << "grown" << changed;
            QTest::addRow("written over at its size, %s", path) << kernelCopy << "written over" << changed;
            QTest::addRow("replaced by another, %s", path) << kernelCopy << "replaced" << changed;
            QTest::addRow("deleted, %s", path) << kernelCopy << "deleted" << gone;
        }
    }
    void fileThatChangesUnderItsUploadIsNotStored()
    {
        QFETCH(bool, kernelCopy);
        QFETCH(QString, change);
        QFETCH(int, problem);
        const qint64 size = 8LL << 20;
        const QString path = makeFile("changing.bin", size);
        FileTransfer record("ch_0", "changing.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_ch", { record }));
        QList<QStringList> cancels;
        _server->onFileCancelled = [&cancels](const QString& s, const QString& f) { cancels.append({ s, f }); };
        bool hold = true;
        int asks = 0;
        HttpTransferClient client(bodyPath(kernelCopy));
        // While hold is set the pause callback answers true after two asks; clearing hold lets the
        // upload go on.
        auto future = client.uploadFile(
            nullptr, path, record, [] { return false; }, [&] { return hold && ++asks > 2; }, {}, "sess_ch", target(),
            {});
        const QString staging = QDir(_receive).filePath(".flurbeam-staging");
        QVERIFY(QTest::qWaitFor([&] { return testing::entriesOf(staging).size() == 1; }, 5000));
        QTRY_VERIFY(asks > 2); // held with some of the body out

        // Read before any change, so the written-over row can set a time one second later.
        const QDateTime modified = QFileInfo(path).lastModified();
        if (change == "truncated") {
            QVERIFY(QFile::resize(path, 1 << 20));
        } else if (change == "grown") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append) && f.write("more") == 4);
        } else if (change == "written over") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write(QByteArray(4096, 'z')) == 4096);
            // A write within the file system's clock tick would keep the
            // time; a real one comes later than that.
            QVERIFY(f.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
        } else if (change == "replaced") {
            const QString other = makeFile("other.bin", size);
            // rename puts a different file of the same size at the path, so only the file's
            // identity differs.
            QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            QVERIFY(QFile::remove(path));
        }
        hold = false;
        // No reply status (0), nothing stored, and the problem was found while the body was being
        // sent.
        const HttpTransferClient::UploadResult result = await(future);
        QCOMPARE(int(result.fileProblem), problem);
        QVERIFY(!result.stored);
        QVERIFY(result.fileProblemWhileSending);
        QCOMPARE(result.status, 0);

        // The client's cancel reaches the server while the upload is still open.
        await(client.cancelTransfer("sess_ch", target(), QStringLiteral("ch_0")));
        QCOMPARE(cancels, (QList<QStringList> { { "sess_ch", "ch_0" } }));
        // No staging file and no stored file remain.
        QCOMPARE(testing::entriesOf(staging), QStringList());
        QVERIFY(_received.isEmpty());
        QTest::qWait(100); // the upload's end, had it been reported as broken, came with the cancel
        QCOMPARE(_serverErrors, QStringList());
    }

    // A file that is no longer the one announced when its upload starts is
    // not sent at all.
    void fileNoLongerTheOneAnnouncedIsNotSent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("problem");
        QTest::newRow("gone") << "gone" << int(HttpTransferClient::FileProblem::gone);
        QTest::newRow("a folder in its place") << "folder" << int(HttpTransferClient::FileProblem::gone);
        QTest::newRow("another size") << "resized" << int(HttpTransferClient::FileProblem::changed);
        QTest::newRow("written over at its size") << "written over" << int(HttpTransferClient::FileProblem::changed);
        QTest::newRow("unchanged") << "" << int(HttpTransferClient::FileProblem::none);
    }
    void fileNoLongerTheOneAnnouncedIsNotSent()
    {
        QFETCH(QString, change);
        QFETCH(int, problem);
        const qint64 size = 100000;
        const QString path = makeFile("announced.bin", size);
        // The file's stamp right after writing, passed as the announced one, to be compared when
        // the upload starts.
        const auto announced = FileStamp::ofPath(path);
        QVERIFY(announced);
        FileTransfer record("an_0", "announced.bin", size, TransferStatus::pending, false);
        QVERIFY(prepare("sess_an", { record }));
        if (change == "gone") {
            QVERIFY(QFile::remove(path));
        } else if (change == "folder") {
            // A folder at the path counts as gone.
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
        } else if (change == "resized") {
            // One byte shorter than announced.
            QVERIFY(QFile::resize(path, size - 1));
        } else if (change == "written over") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write("changed") == 7);
            QVERIFY(f.setFileTime(QFileInfo(path).lastModified().addSecs(1), QFileDevice::FileModificationTime));
        }
        HttpTransferClient client;
        const HttpTransferClient::UploadResult result = await(client.uploadFile(
            nullptr, path, record, [] { return false; }, [] { return false; }, {}, "sess_an", target(), {}, announced));
        // Removes the folder of that row; on a file or a missing path rmdir fails and changes
        // nothing.
        QDir().rmdir(path);
        QCOMPARE(int(result.fileProblem), problem);
        // Only the unchanged file is stored.
        QCOMPARE(result.stored, problem == int(HttpTransferClient::FileProblem::none));
        QVERIFY(!result.fileProblemWhileSending);
        // Nothing of it reached the receiver.
        if (!result.stored) {
            QVERIFY(_serverProgress.isEmpty());
            QCOMPARE(testing::entriesOf(QDir(_receive).filePath(".flurbeam-staging")), QStringList());
        }
    }

    void timeOuts()
    {
        HttpTransferClient::Options options;
        // Short transfer time-outs, so each case below ends within seconds.
        options.transfer = { 1000ms, 300ms, 300ms };
        HttpTransferClient client(options);
        const QString path = makeFile("t.bin", 4 << 20);
        FileTransfer record("t_0", "t.bin", 4 << 20, TransferStatus::pending, false);
        QVERIFY(prepare("sess_t", { record }));

        // A pause longer than the send time-out fails the upload.
        QElapsedTimer t;
        t.start();
        QVERIFY(!await(client.uploadFile(
            nullptr, path, record, [] { return false; }, [] { return true; }, {}, "sess_t", target(), {})));
        // At least 250 ms, a little under the 300 ms time-out to allow for timer slack.
        QVERIFY(t.elapsed() >= 250);
        // The receiver is done with a failed file; the next try is a new batch.
        QVERIFY(QTest::qWaitFor([this] { return !_serverErrors.isEmpty(); }, 10000));
        QVERIFY(prepare("sess_t", { record }));

        // A long upload that keeps sending is not cut off by the same short limit.
        bool paused = false;
        QTimer pacer;
        // Switches between paused and sending every 100 ms, so no single pause lasts as long as
        // the one that ended the first upload.
        connect(&pacer, &QTimer::timeout, this, [&paused] { paused = !paused; });
        pacer.start(100);
        t.restart();
        QVERIFY(await(client.uploadFile(
            nullptr, path, record, [] { return false; }, [&paused] { return paused; }, {}, "sess_t", target(), {})));
        pacer.stop();

        // A peer that takes the whole body and never answers: the receive
        // time-out ends it (the wait would give up long after it).
        CannedPeer silent { QByteArray() };
        QVERIFY(!await(client.uploadFile(
            nullptr, path, record, [] { return false; }, [] { return false; }, {}, "s", target(silent.port()), {})));
        // The headers the client sent: the file name, the length 4194304 (4 << 20), and no Origin.
        QVERIFY(silent.received.contains("X-File-Name: t.bin\r\n"));
        QVERIFY(silent.received.contains("Content-Length: 4194304\r\n"));
        QVERIFY(!silent.received.contains("Origin"));
        // Prepare to a peer that never answers.
        QVERIFY(!await(client.prepareTransfer({ record }, self(), "s", target(silent.port()))));
    }

    void cancelAndAirCalls()
    {
        CannedPeer peer(jsonReply("{\"status\":\"cancelled\"}"));
        HttpTransferClient client;
        await(client.cancelTransfer("sess_1", target(peer.port())));
        // A cancel without a file id is a POST to /api/v1/cancel carrying the session in its
        // query.
        QVERIFY(peer.received.startsWith("POST /api/v1/cancel?sessionId=sess_1 HTTP/1.1\r\n"));
        CannedPeer peer2(jsonReply("{\"status\":\"cancelled\"}"));
        // An empty file id gives the same request as none.
        await(client.cancelTransfer("sess 1+", target(peer2.port()), QString()));
        // The session id is percent-encoded: the space as %20 and the plus as %2B.
        QVERIFY(peer2.received.startsWith("POST /api/v1/cancel?sessionId=sess%201%2B HTTP/1.1\r\n"));

        QList<AirGrabSession> grabs;
        QStringList cancels;
        QList<NearbyDevice> claims;
        _server->onAirGrabReceived = [&grabs](const AirGrabSession& s, const QString&) { grabs << s; };
        _server->onAirCancelReceived = [&cancels](const QString& t, const QString&) { cancels << t; };
        _server->onAirClaimReceived = [&claims](const QString&, const NearbyDevice& d) { claims << d; };
        // before and after bracket the call, to bound the expiry that the receiver computes.
        const QDateTime before = QDateTime::currentDateTime();
        const AirGrabSession session("abcd1234-abc", target(), 1, "shot.png", 10, before.addSecs(15));
        QVERIFY(await(client.postAirGrab(target(), session)));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(grabs.size(), 1);
        // The offer's remaining life travels with it: the receiver's expiry is
        // its own clock plus what was left when it was sent.
        QVERIFY(grabs[0].expiresAt() >= session.expiresAt().addMSecs(-1));
        // The upper bound adds the call's duration and 1 ms to the sent expiry.
        QVERIFY(grabs[0].expiresAt() <= session.expiresAt().addMSecs(before.msecsTo(after) + 1));
        QVERIFY(await(client.postAirCancel(target(), "abcd1234-abc")));
        QCOMPARE(cancels, QStringList { "abcd1234-abc" });
        QVERIFY(await(client.postAirClaim(session, self())));
        QCOMPARE(claims.size(), 1);
        QCOMPARE(claims[0].id(), QStringLiteral("me000001"));

        // No LAN address: false at once, no request.
        for (const QString& ip : { QString(), QStringLiteral("0.0.0.0") }) {
            const NearbyDevice off("x", "x", ip, _port);
            auto f = client.postAirGrab(off, session);
            // The future is finished before any event-loop turn and holds false.
            QVERIFY(f.isFinished() && !f.result());
            f = client.postAirCancel(off, "t");
            QVERIFY(f.isFinished() && !f.result());
            f = client.postAirClaim(
                AirGrabSession("t", off, 1, "p", 1, QDateTime::currentDateTime().addSecs(5)), self());
            QVERIFY(f.isFinished() && !f.result());
        }
        // Still one grab: none of the calls without an address reached the server.
        QCOMPARE(grabs.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHttpTransferClient)
#include "test_http_transfer_client.moc"
