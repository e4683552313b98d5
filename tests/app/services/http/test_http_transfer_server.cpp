// Conformance of the peer HTTP API: raw HTTP/1.1 over real sockets to the
// real server, every route with its status codes, headers and bodies.
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"

#include "app/services/http_test_support.h"
#include "support/await_future.h"
#include "support/failing_file.h"
#include "support/fake_timer_source.h"
#include "support/log_capture.h"
#include "support/mount_namespace.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace flurbeam;
using namespace std::chrono_literals;
using flurbeam::test::FailingFile;
using testing::exchange;
using testing::RawConnection;
using testing::request;

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray prepareBody(const QString& sessionId, const QList<std::tuple<QString, QString, qint64>>& files)
{
    QByteArray out = "{\"sessionId\":\"" + sessionId.toUtf8()
        + "\",\"sender\":{\"id\":\"peer0001\",\"name\":\"Peer\",\"ip\":\"10.0.0.5\",\"port\":53318},\"files\":[";
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto& [id, name, size] = files[i];
        out += (i ? "," : "") + QByteArray("{\"id\":\"") + id.toUtf8() + "\",\"name\":\"" + name.toUtf8()
            + "\",\"size\":" + QByteArray::number(size) + "}";
    }
    return out + "]}";
}

QByteArray uploadHead(const QString& sessionId, const QString& fileId, qint64 length)
{
    return "POST /api/v1/upload?sessionId=" + sessionId.toUtf8() + "&fileId=" + fileId.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

struct Events {
    QList<QStringList> requests;
    QList<std::tuple<QString, QString, qint64, qint64>> progress;
    QList<QStringList> received;
    QList<QStringList> errors;
    QList<QStringList> cancelled;
    QList<QJsonObject> portal;
    QList<AirGrabSession> grabs;
    QStringList airCancels;
    QList<std::pair<QString, NearbyDevice>> claims;
};

} // namespace

// Set in main(): the test runs in a mount namespace of its own.
bool ownMountNamespace = false;

class TestHttpTransferServer : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _receive;
    std::unique_ptr<HttpTransferServer> _server;
    Events _events;
    quint16 _port = 0;
    bool _accept = true;
    std::optional<AirGrabSession> _active;

    void makeServer(HttpTransferServer::Options options = {})
    {
        _server.reset();
        options.bindAddress = QHostAddress::LocalHost;
        if (options.port == kHttpPort)
            options.port = 0;
        _server = std::make_unique<HttpTransferServer>(options);
        _events = Events {};
        auto* s = _server.get();
        s->onTransferRequest = [this](const QString& sessionId, const NearbyDevice& sender,
                                   const QList<FileTransfer>& files, const QString& remote) {
            QStringList row { sessionId, sender.id() + "@" + remote };
            for (const FileTransfer& f : files)
                row << f.id() + QLatin1Char('=') + f.fileName() + QLatin1Char('=') + QString::number(f.fileSize());
            _events.requests.append(row);
            return QtFuture::makeReadyFuture(_accept);
        };
        s->onProgress = [this](const QString& sid, const QString& fid, qint64 got, qint64 total, double) {
            _events.progress.append({ sid, fid, got, total });
        };
        s->onFileReceived = [this](const QString& sid, const QString& fid, const QString& path) {
            _events.received.append({ sid, fid, path });
        };
        s->onFileError = [this](const QString& sid, const QString& fid, const QString& error) {
            _events.errors.append({ sid, fid, error });
        };
        s->onFileCancelled = [this](const QString& sid, const QString& fid) { _events.cancelled.append({ sid, fid }); };
        s->onPortalEvent = [this](const QJsonObject& m) { _events.portal.append(m); };
        s->onAirGrabReceived = [this](const AirGrabSession& a, const QString&) { _events.grabs.append(a); };
        s->onAirCancelReceived
            = [this](const QString& t, const QString& from) { _events.airCancels.append(t + "@" + from); };
        s->onAirClaimReceived = [this](const QString& t, const NearbyDevice& d) { _events.claims.append({ t, d }); };
        s->activeAirSessionProvider = [this] { return _active; };
        const auto port
            = s->startServer(NearbyDevice("abc12345", "Test PC", "127.0.0.1", 53318, { .deviceType = "windows" }));
        QVERIFY(port);
        _port = *port;
    }

    // Connections the server still holds (each owns its socket).
    int openConnections() const { return int(_server->findChildren<QTcpSocket*>().size()); }

    // Bytes in the one partial file of the staging folder.
    qint64 partialBytes() const
    {
        const QStringList files = partialFiles();
        return files.size() == 1
            ? QFileInfo(QDir(_receive).filePath(QStringLiteral(".flurbeam-staging/") + files.first())).size()
            : -1;
    }

    QStringList partialFiles() const
    {
        const QString staging = QDir(_receive).filePath(QStringLiteral(".flurbeam-staging"));
        return testing::entriesOf(staging);
    }

    void prepare(const QString& sessionId, const QList<std::tuple<QString, QString, qint64>>& files,
        const QHostAddress& from = QHostAddress())
    {
        const auto r = exchange(_port, request("POST", "/api/v1/prepare", prepareBody(sessionId, files)), from);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(_root.isValid());
    }
    void init()
    {
        _receive = _root.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        FileHandler::setDownloadsDirectoryOverride(_receive);
        _accept = true;
        _active.reset();
        makeServer();
    }
    void cleanup() { _server.reset(); }

    void everyReplyHasCorsAndUnknownRoutesAre404_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("options unknown") << QByteArray("OPTIONS") << QByteArray("/nowhere") << 200 << QByteArray();
        QTest::newRow("options upload") << QByteArray("OPTIONS") << QByteArray("/api/v1/upload") << 200 << QByteArray();
        QTest::newRow("get prepare") << QByteArray("GET") << QByteArray("/api/v1/prepare") << 404
                                     << QByteArray("Not Found");
        QTest::newRow("post info") << QByteArray("POST") << QByteArray("/api/v1/info") << 404
                                   << QByteArray("Not Found");
        QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/api/v2/info") << 404 << QByteArray("Not Found");
        QTest::newRow("trailing slash") << QByteArray("GET") << QByteArray("/api/v1/info/") << 404
                                        << QByteArray("Not Found");
        QTest::newRow("portal without upgrade")
            << QByteArray("GET") << QByteArray("/api/v1/portal/stream") << 404 << QByteArray("Not Found");
        QTest::newRow("delete cancel") << QByteArray("DELETE") << QByteArray("/api/v1/cancel") << 404
                                       << QByteArray("Not Found");
    }
    void everyReplyHasCorsAndUnknownRoutesAre404()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const auto r = exchange(_port, request(method, target));
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY(r->hasCors());
        QCOMPARE(r->body, body);
        if (status == 404)
            QVERIFY(r->header("Content-Type").value_or("").startsWith("text/plain"));
    }

    void info()
    {
        const auto r = exchange(_port, request("GET", "/api/v1/info"));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Content-Type").value_or(""), kJson);
        QVERIFY(r->hasCors());
        QCOMPARE(r->body,
            "{\"id\":\"abc12345\",\"name\":\"Test PC\",\"port\":" + QByteArray::number(_port)
                + ",\"deviceType\":\"windows\",\"serviceId\":\"com.orbalindrexia.flurbeam\",\"protocol\":\"flurbeam-"
                  "v1\"}");
        // The answer is kept between requests, and follows a new device record.
        QCOMPARE(exchange(_port, request("GET", "/api/v1/info"))->body, r->body);
        _server->startServer(NearbyDevice("abc12345", "Renamed PC", "127.0.0.1", 53318, { .deviceType = "windows" }));
        QCOMPARE(jsonOf(exchange(_port, request("GET", "/api/v1/info"))->body).value("name").toString(), "Renamed PC");
    }

    void portTakenFallsBackToEphemeral()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        HttpTransferServer::Options options;
        options.port = holder.serverPort();
        options.bindAddress = QHostAddress::LocalHost;
        HttpTransferServer server(options);
        const auto port = server.startServer(NearbyDevice("id", "n", "127.0.0.1", 53318));
        QVERIFY(port);
        QVERIFY(*port != holder.serverPort());
        QCOMPARE(server.port(), port);
        const auto r = exchange(*port, request("GET", "/api/v1/info"));
        QVERIFY(r);
        QCOMPARE(jsonOf(r->body).value("port").toInt(), int(*port));
        server.stopServer();
        QVERIFY(!server.port());
    }

    void prepareAcceptsAndRejects()
    {
        auto r = exchange(_port,
            request("POST", "/api/v1/prepare",
                prepareBody("sess_1", { { "1_0", "a.txt", 3 }, { "1_1", "b.txt", 0 }, { "1_0", "c.txt", 4 } })));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Content-Type").value_or(""), kJson);
        QCOMPARE(r->body, QByteArray("{\"status\":\"accepted\",\"sessionId\":\"sess_1\"}"));
        QCOMPARE(_events.requests.size(), 1);
        // A repeated id keeps the later entry.
        QCOMPARE(_events.requests[0], (QStringList { "sess_1", "peer0001@127.0.0.1", "1_0=c.txt=4", "1_1=b.txt=0" }));

        _accept = false;
        r = exchange(_port, request("POST", "/api/v1/prepare", prepareBody("sess_2", { { "2_0", "a.txt", 3 } })));
        QVERIFY(r);
        QCOMPARE(r->status, 403);
        QCOMPARE(r->header("Content-Type").value_or(""), kJson);
        QCOMPARE(r->body, QByteArray("{\"status\":\"rejected\",\"sessionId\":\"sess_2\"}"));
        r = exchange(_port, uploadHead("sess_2", "2_0", 3) + "abc");
        QVERIFY(r);
        QCOMPARE(r->status, 404);
        QCOMPARE(r->body, QByteArray("{\"error\":\"Transfer not registered\"}"));
        QVERIFY(r->header("Content-Type").value_or("").startsWith("text/plain"));
    }

    void prepareWaitsForAnAsynchronousAnswer()
    {
        auto promise = std::make_shared<QPromise<bool>>();
        bool asked = false;
        _server->onTransferRequest
            = [promise, &asked](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
                  asked = true;
                  promise->start();
                  return promise->future();
              };
        RawConnection c(_port);
        c.send(request("POST", "/api/v1/prepare", prepareBody("sess_a", { { "a", "a.txt", 1 } })));
        QTRY_VERIFY(asked);
        QCOMPARE(c.socket()->bytesAvailable(), 0); // no answer while the user decides
        // Uploads may arrive while the answer is pending.
        const auto up = exchange(_port, uploadHead("sess_a", "a", 1) + "z");
        QVERIFY(up);
        QCOMPARE(up->status, 200);
        promise->addResult(true);
        promise->finish();
        const auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 200);

        // A refusal that comes after the peer hung up still unregisters the session.
        auto later = std::make_shared<QPromise<bool>>();
        asked = false;
        _server->onTransferRequest
            = [later, &asked](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
                  asked = true;
                  later->start();
                  return later->future();
              };
        const int held = openConnections();
        {
            RawConnection gone(_port);
            gone.send(request("POST", "/api/v1/prepare", prepareBody("sess_g", { { "g", "g.txt", 1 } })));
            QTRY_VERIFY(asked);
            gone.abort();
        }
        QTRY_COMPARE(openConnections(), held); // the server saw the peer go
        later->addResult(false);
        later->finish();
        QVERIFY(flurbeam::test::awaitDelivered(later->future()));
        QCOMPARE(exchange(_port, uploadHead("sess_g", "g", 1) + "z")->status, 404);
    }

    void malformedPrepareIs500_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("{nope");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("size as string") << QByteArray(
            "{\"sessionId\":\"s\",\"sender\":{\"id\":\"p\"},\"files\":[{\"id\":\"1\",\"name\":\"a\",\"size\":\"3\"}]}");
        QTest::newRow("fractional size") << QByteArray(
            "{\"sessionId\":\"s\",\"sender\":{\"id\":\"p\"},\"files\":[{\"id\":\"1\",\"name\":\"a\",\"size\":1.5}]}");
        QTest::newRow("missing files") << QByteArray("{\"sessionId\":\"s\",\"sender\":{\"id\":\"p\"}}");
        QTest::newRow("sender port text")
            << QByteArray("{\"sessionId\":\"s\",\"sender\":{\"port\":\"1\"},\"files\":[]}");
        QTest::newRow("session id number") << QByteArray("{\"sessionId\":5,\"sender\":{},\"files\":[]}");
        QTest::newRow("id number") << QByteArray(
            "{\"sessionId\":\"s\",\"sender\":{},\"files\":[{\"id\":1,\"name\":\"a\",\"size\":3}]}");
    }
    void malformedPrepareIs500()
    {
        QFETCH(QByteArray, body);
        const auto r = exchange(_port, request("POST", "/api/v1/prepare", body));
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->hasCors());
        QVERIFY(r->header("Content-Type").value_or("").startsWith("text/plain"));
        QVERIFY(!jsonOf(r->body).value("error").toString().isEmpty());
        QVERIFY(_events.requests.isEmpty());
    }

    // The entries are counted as the text is read: what follows the one past
    // the limit is never looked at, however broken.
    void prepareOverTheFileLimitStopsAtTheLimit_data()
    {
        QTest::addColumn<QByteArray>("files");
        QTest::addColumn<int>("status");
        const QByteArray entry = "{\"id\":\"1\",\"name\":\"a\",\"size\":3}";
        QTest::newRow("at the limit") << "\"files\":[" + entry + "," + entry + "," + entry + "]}" << 200;
        QTest::newRow("one more, then junk")
            << "\"files\":[" + entry + "," + entry + "," + entry + "," + entry + ",{nope" << 500;
        QTest::newRow("escaped key") << QByteArray("\"fil\\u0065s\":[1,2,3,4,{nope") << 500;
        QTest::newRow("entries of any kind") << QByteArray("\"files\":[[],\"x\",null,{},[") << 500;
    }
    void prepareOverTheFileLimitStopsAtTheLimit()
    {
        QFETCH(QByteArray, files);
        QFETCH(int, status);
        HttpTransferServer::Options options;
        options.maxFilesPerPrepare = 3;
        makeServer(options);
        const QByteArray body = "{\"sessionId\":\"s\",\"sender\":{\"id\":\"p\"}," + files;
        const auto r = exchange(_port, request("POST", "/api/v1/prepare", body));
        QVERIFY(r);
        QCOMPARE(r->status, status);
        if (status == 500)
            QCOMPARE(jsonOf(r->body).value("error").toString(),
                QStringLiteral("Too many files in one transfer (at most 3)"));
    }

    // A receive folder that cannot take a file refuses the batch at once,
    // with the reason for the sender and for this side's screen.
    void unwritableReceiveFolderRefusesThePrepare_data()
    {
        QTest::addColumn<bool>("fileInItsPlace");
        QTest::newRow("a file in its place") << true;
        QTest::newRow("read-only folder") << false;
    }
    void unwritableReceiveFolderRefusesThePrepare()
    {
        QFETCH(bool, fileInItsPlace);
        QList<QPair<QString, QString>> refused;
        _server->onTransferRefused = [&](const NearbyDevice& sender, const QString& reason) {
            refused.append({ sender.id(), reason });
        };
        QVERIFY(QDir(_receive).removeRecursively());
        std::optional<test::ReadOnlyBind> readOnly;
        if (fileInItsPlace) {
            QFile file(_receive);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(_receive));
            if (::geteuid() == 0) {
                // Root writes through permissions; a read-only mount stops it.
                if (!ownMountNamespace)
                    QSKIP("root, and no mount namespace of its own to make a folder read-only in");
                readOnly.emplace(_receive);
                QVERIFY(readOnly->isMounted());
            } else {
                QVERIFY(QFile::setPermissions(_receive, QFile::ReadOwner | QFile::ExeOwner));
            }
        }
        const auto restore = qScopeGuard([this, &readOnly] {
            readOnly.reset();
            QFile::setPermissions(_receive, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::remove(_receive);
        });
        std::optional<testing::RawResponse> r;
        QStringList lines;
        {
            test::LogCapture log;
            r = exchange(_port, request("POST", "/api/v1/prepare", prepareBody("sess_ro", { { "f", "f.txt", 3 } })));
            lines = log.matching(QStringLiteral("[HttpServer] Refused a prepare"));
        }
        QVERIFY(r);
        QCOMPARE(r->status, 403);
        const QJsonObject body = jsonOf(r->body);
        QCOMPARE(body.value("status").toString(), QStringLiteral("rejected"));
        const QString told = body.value("error").toString();
        QVERIFY2(told.startsWith("Cannot receive files: "), qPrintable(r->body));
        // The path names this device's login: the sender learns only why.
        QVERIFY2(!told.contains(_root.path()), qPrintable(told));
        QVERIFY(_events.requests.isEmpty());
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().first, QStringLiteral("peer0001"));
        // This device's own screen and log keep the folder.
        QVERIFY2(refused.first().second.startsWith("Cannot receive files: "), qPrintable(refused.first().second));
        QVERIFY(refused.first().second.contains(QDir::toNativeSeparators(_receive)));
        QVERIFY2(lines.filter(QDir::toNativeSeparators(_receive)).size() == 1, qPrintable(lines.join('\n')));
    }

    // The receive folder moved, deleted or made read-only while a file
    // arrives: the upload ends with what happened, for the sender and for
    // this side, and its partial file is gone wherever the folder went. A
    // folder made read-only between two files refuses the next one so too.
    void receiveFolderChangedUnderAnUpload_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("told");
        QTest::newRow("renamed") << "rename"
                                 << "The receive folder was moved or renamed while the file was arriving";
        QTest::newRow("deleted") << "delete"
                                 << "The receive folder was deleted while the file was arriving";
        QTest::newRow("read-only") << "read-only"
                                   << "The receive folder cannot be written (";
        QTest::newRow("read-only before the next file")
            << "read-only between"
            << "Cannot receive files: the receive folder cannot be written (";
    }
    void receiveFolderChangedUnderAnUpload()
    {
        QFETCH(QString, change);
        QFETCH(QString, told);
        const bool readOnly = change.startsWith(QLatin1String("read-only"));
        if (readOnly && ::geteuid() == 0 && !ownMountNamespace)
            QSKIP("root, and no mount namespace of its own to make a folder read-only in");
        const qint64 size = 1000000;
        prepare("sess_g", { { "g0", "first.bin", 4 }, { "g", "big.bin", size } });
        std::optional<test::ReadOnlyBind> bind;
        const auto makeReadOnly = [&] {
            if (::geteuid() == 0)
                bind.emplace(_receive); // root writes through permissions
            else
                QFile::setPermissions(_receive, QFile::ReadOwner | QFile::ExeOwner);
        };
        const auto restore = qScopeGuard([&] {
            bind.reset();
            QFile::setPermissions(_receive, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (change == "read-only between") {
            QCOMPARE(exchange(_port, uploadHead("sess_g", "g0", 4) + "abcd")->status, 200);
            makeReadOnly();
        }
        const QString moved = _receive + "-moved";
        RawConnection up(_port);
        up.send(uploadHead("sess_g", "g", size) + QByteArray(400000, 'x'));
        if (change != "read-only between") {
            QTRY_COMPARE(partialBytes(), 400000); // under way
            if (change == "rename")
                QVERIFY(QDir().rename(_receive, moved));
            else if (change == "delete")
                QVERIFY(QDir(_receive).removeRecursively());
            else
                makeReadOnly();
            up.send(QByteArray(size - 400000, 'x'));
        }
        const auto r = up.read();
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        const QString error = jsonOf(r->body).value("error").toString();
        QVERIFY2(error.startsWith(told), qPrintable(error));
        QCOMPARE(_events.errors, (QList<QStringList> { { "sess_g", "g", error } }));
        // Nothing staged is left, in the folder's new place or under the mount.
        bind.reset();
        QCOMPARE(testing::entriesOf(moved + "/.flurbeam-staging"), QStringList());
        QCOMPARE(partialFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(QDir(_receive).filePath("big.bin")));
        QVERIFY(!QFileInfo::exists(QDir(moved).filePath("big.bin")));
        QDir(moved).removeRecursively();
    }

    void uploadStoresTheBytes()
    {
        const qint64 size = 5 * 1024 * 1024 + 7;
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(i * 131 + (i >> 11));
        prepare("sess_u", { { "u_0", "../report.pdf", size }, { "u_1", "report.pdf", 3 } });

        RawConnection c(_port);
        c.send(uploadHead("sess_u", "u_0", size));
        // Most of the file, then a byte at a time, each stored before the next
        // goes, until the server reports progress for part of the file (it
        // reports at most every 100 ms, so this takes that long).
        qint64 off = size - (256 << 10);
        c.send(data.left(off));
        QTRY_COMPARE(partialBytes(), off);
        while (_events.progress.isEmpty() && off < size - 1) {
            c.send(data.mid(off, 1));
            ++off;
            QTRY_COMPARE(partialBytes(), off);
        }
        QVERIFY(!_events.progress.isEmpty());
        c.send(data.mid(off));
        auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Content-Type").value_or(""), kJson);
        const QString saved = QDir(_receive).filePath("report.pdf");
        QCOMPARE(r->body, "{\"status\":\"completed\",\"fileId\":\"u_0\",\"savedPath\":\"" + saved.toUtf8() + "\"}");
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == data);
        QCOMPARE(_events.received, (QList<QStringList> { { "sess_u", "u_0", saved } }));
        QVERIFY(_events.progress.size() >= 2);
        QCOMPARE(std::get<2>(_events.progress.last()), size);
        QCOMPARE(std::get<3>(_events.progress.last()), size);

        // Same connection, kept alive: the second file of that name gets a free name.
        c.send(uploadHead("sess_u", "u_1", 3) + "xyz");
        r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(jsonOf(r->body).value("savedPath").toString(), QDir(_receive).filePath("report_1.pdf"));
        QCOMPARE(partialFiles(), QStringList());
        // The session is gone with its last file.
        r = exchange(_port, uploadHead("sess_u", "u_1", 3) + "xyz");
        QCOMPARE(r->status, 404);
    }

    // Bytes followed by nothing are still told: the first at once (a sender
    // that stalls after its first byte, read with the head), and ones held
    // back by the 100 ms pace once that gap is over.
    void bytesBeforeAStallAreReported()
    {
        prepare("sess_b", { { "b", "b.bin", 10 } });
        RawConnection c(_port);
        c.send(uploadHead("sess_b", "b", 10) + "z");
        QTRY_COMPARE(partialBytes(), 1);
        QTRY_COMPARE(_events.progress.size(), 1);
        QCOMPARE(_events.progress.first(), std::make_tuple(QString("sess_b"), QString("b"), qint64(1), qint64(10)));
        c.send("yy");
        QTRY_COMPARE(partialBytes(), 3);
        QTRY_COMPARE(std::get<2>(_events.progress.last()), qint64(3));
    }

    void chunkedUploadArrivingInPieces()
    {
        prepare("sess_k", { { "k", "k.txt", 10 } });
        RawConnection c(_port);
        const QByteArray bytes
            = "POST /api/v1/upload?sessionId=sess_k&fileId=k HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "4\r\nabcd\r\n6\r\nefghij\r\n0\r\n\r\n";
        // Chunk headers cut at every byte.
        // Each byte reaches the server's socket before the next is sent
        // (loopback hands it over at once), and the server reads it alone.
        for (char ch : bytes) {
            c.send(QByteArray(1, ch));
            QCoreApplication::processEvents();
        }
        const auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QFile f(QDir(_receive).filePath("k.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abcdefghij"));
    }

    void zeroByteUpload()
    {
        prepare("sess_z", { { "z", "empty.bin", 0 } });
        const auto r = exchange(_port, uploadHead("sess_z", "z", 0));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(QFileInfo(QDir(_receive).filePath("empty.bin")).size(), 0);
        QVERIFY(QFileInfo::exists(QDir(_receive).filePath("empty.bin")));
        QVERIFY(_events.progress.isEmpty());
    }

    void uploadErrors_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no fileId") << QByteArray("/api/v1/upload?sessionId=sess_e") << 400
                                   << QByteArray("{\"error\":\"Missing sessionId or fileId\"}");
        QTest::newRow("no sessionId") << QByteArray("/api/v1/upload?fileId=e") << 400
                                      << QByteArray("{\"error\":\"Missing sessionId or fileId\"}");
        QTest::newRow("unknown file") << QByteArray("/api/v1/upload?sessionId=sess_e&fileId=x") << 404
                                      << QByteArray("{\"error\":\"Transfer not registered\"}");
        QTest::newRow("unknown session") << QByteArray("/api/v1/upload?sessionId=nope&fileId=e") << 404
                                         << QByteArray("{\"error\":\"Transfer not registered\"}");
    }
    void uploadErrors()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        prepare("sess_e", { { "e", "e.txt", 3 } });
        RawConnection c(_port);
        c.send(request("POST", target, "abc"));
        auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(r->body, body);
        QVERIFY(r->hasCors());
        // The body was drained and the connection still serves.
        c.send(request("GET", "/api/v1/info"));
        r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(_events.errors.isEmpty());
    }

    void lengthThatDiffersFromThePrepareFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("longer") << QByteArray(uploadHead("sess_l", "l", 5) + "abcde");
        QTest::newRow("shorter") << QByteArray(uploadHead("sess_l", "l", 2) + "ab");
        QTest::newRow("chunked longer") << QByteArray(
            "POST /api/v1/upload?sessionId=sess_l&fileId=l HTTP/1.1\r\nTransfer-Encoding: "
            "chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n");
        QTest::newRow("chunked shorter") << QByteArray(
            "POST /api/v1/upload?sessionId=sess_l&fileId=l HTTP/1.1\r\nTransfer-Encoding: "
            "chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n");
    }
    void lengthThatDiffersFromThePrepareFails()
    {
        QFETCH(QByteArray, bytes);
        prepare("sess_l", { { "l", "l.txt", 3 } });
        const auto r = exchange(_port, bytes);
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(!jsonOf(r->body).value("error").toString().isEmpty());
        QCOMPARE(_events.errors.size(), 1);
        QVERIFY(_events.received.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir(_receive).filePath("l.txt")));
        QCOMPARE(partialFiles(), QStringList());
        // A failed file stays registered: the sender may send it again, and
        // the receiver is no longer waiting for it.
        QVERIFY(!_server->hasActiveIncomingFiles());
        const auto retry = exchange(_port, uploadHead("sess_l", "l", 3) + "abc");
        QVERIFY(retry);
        QCOMPARE(retry->status, 200);
        QCOMPARE(_events.received.size(), 1);
        QCOMPARE(QFile(QDir(_receive).filePath("l.txt")).size(), 3);
        // Done now: the session is gone.
        QCOMPARE(exchange(_port, uploadHead("sess_l", "l", 3) + "abc")->status, 404);
    }

    void cancelDuringUploadAnswers499_data()
    {
        QTest::addColumn<bool>("bySender");
        QTest::addColumn<QString>("told");
        QTest::newRow("by the sender") << true << "Upload cancelled by the sender";
        QTest::newRow("by the receiver") << false << "Upload cancelled by the receiver";
    }
    void cancelDuringUploadAnswers499()
    {
        QFETCH(bool, bySender);
        QFETCH(QString, told);
        prepare("sess_c", { { "c_0", "big.bin", 1000000 }, { "c_1", "other.bin", 10 } });
        RawConnection up(_port);
        up.send(uploadHead("sess_c", "c_0", 1000000) + QByteArray(400000, 'x'));
        QTRY_COMPARE(partialBytes(), 400000); // the upload is under way

        if (bySender) {
            const auto r = exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_c&fileId=c_0"));
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QCOMPARE(r->header("Content-Type").value_or(""), kJson);
            QCOMPARE(r->body, QByteArray("{\"status\":\"cancelled\"}"));
        } else {
            _server->cancelIncomingFile("sess_c", "c_0");
        }
        const auto upReply = up.read();
        QVERIFY(upReply);
        QCOMPARE(upReply->status, 499);
        // The sender is told who cancelled.
        QCOMPARE(jsonOf(upReply->body).value("error").toString(), told);
        QVERIFY(upReply->hasCors());
        QCOMPARE(_events.cancelled, (QList<QStringList> { { "sess_c", "c_0" } }));
        QVERIFY(_events.errors.isEmpty());
        QCOMPARE(partialFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(QDir(_receive).filePath("big.bin")));
        // The other file of the session is still registered.
        QCOMPARE(exchange(_port, uploadHead("sess_c", "c_1", 10) + "0123456789")->status, 200);
    }

    // A sender that hangs up and then cancels (as this application does):
    // the file ends once, cancelled. One that hangs up and says nothing
    // within the grace has failed, and a cancel after that adds nothing.
    void abortThenCancel()
    {
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options);
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        prepare("sess_a", { { "a_0", "a.bin", 1000000 }, { "a_1", "b.bin", 1000000 } });
        const auto hangUp = [this](const QString& fileId) {
            RawConnection up(_port);
            up.send(uploadHead("sess_a", fileId, 1000000) + QByteArray(300000, 'x'));
            QVERIFY(QTest::qWaitFor([this] { return partialFiles().size() == 1; }, 3000));
            up.abort();
            QTRY_COMPARE(partialFiles(), QStringList());
        };
        hangUp("a_0");
        auto r = exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_a&fileId=a_0"));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.cancelled, (QList<QStringList> { { "sess_a", "a_0" } }));
        clock.advance(3000);
        QVERIFY(_events.errors.isEmpty());

        hangUp("a_1");
        clock.advance(2000);
        QCOMPARE(_events.errors,
            (QList<QStringList> { { "sess_a", "a_1", "Connection closed before the upload finished" } }));
        r = exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_a&fileId=a_1"));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.cancelled.size(), 1);
        QCOMPARE(_events.errors.size(), 1);
        QCOMPARE(exchange(_port, uploadHead("sess_a", "a_1", 3) + "abc")->status, 404);
    }

    void cancelWholeSessionAndUnknownSessions()
    {
        prepare("sess_w", { { "w_0", "a", 5 }, { "w_1", "b", 5 } });
        auto r = exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_w"));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.cancelled, (QList<QStringList> { { "sess_w", "w_0" }, { "sess_w", "w_1" } }));
        QCOMPARE(exchange(_port, uploadHead("sess_w", "w_1", 5) + "12345")->status, 404);
        for (const QByteArray& target :
            { QByteArray("/api/v1/cancel?sessionId=nothing"), QByteArray("/api/v1/cancel") }) {
            r = exchange(_port, request("POST", target));
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QCOMPARE(r->body, QByteArray("{\"status\":\"cancelled\"}"));
        }
        QCOMPARE(_events.cancelled.size(), 2);
    }

    void wholeSessionCancelIsReportedOnce()
    {
        // A listener for whole sessions hears the session's files in one call.
        QList<QStringList> batches;
        _server->onFilesCancelled
            = [&batches](const QString& sid, const QStringList& ids) { batches.append(QStringList { sid } + ids); };
        QList<std::tuple<QString, QString, qint64>> files;
        for (int i = 0; i < 300; ++i)
            files.append({ QString("m_%1").arg(i), QString("m%1.txt").arg(i), 5 });
        prepare("sess_m", files);
        QCOMPARE(exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_m"))->status, 200);
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches.first().size(), 301);
        QCOMPARE(batches.first().mid(0, 3), (QStringList { "sess_m", "m_0", "m_1" }));
        QCOMPARE(batches.first().last(), QString("m_299"));
        QVERIFY(_events.cancelled.isEmpty());
        _server->onFilesCancelled = nullptr;
    }

    void onlyThePreparingAddressMayUploadOrCancel()
    {
        const QHostAddress other("127.0.0.2");
        prepare("sess_o", { { "o", "o.txt", 3 } });
        // Another address may neither take the session over nor act on it.
        auto r = exchange(
            _port, request("POST", "/api/v1/prepare", prepareBody("sess_o", { { "o", "evil.txt", 3 } })), other);
        QVERIFY(r);
        QCOMPARE(r->status, 403);
        QCOMPARE(r->body, QByteArray("{\"status\":\"rejected\",\"sessionId\":\"sess_o\"}"));
        QCOMPARE(exchange(_port, uploadHead("sess_o", "o", 3) + "abc", other)->status, 404);
        r = exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_o"), other);
        QCOMPARE(r->status, 200);
        QVERIFY(_events.cancelled.isEmpty());
        QCOMPARE(_events.requests.size(), 1);
        QCOMPARE(exchange(_port, uploadHead("sess_o", "o", 3) + "abc")->status, 200);
        QVERIFY(QFileInfo::exists(QDir(_receive).filePath("o.txt")));
    }

    void originIsRefused()
    {
        auto r = exchange(_port,
            request("POST", "/api/v1/prepare", prepareBody("sess_b", { { "b", "b", 1 } }),
                { "Origin: http://evil.example" }));
        QVERIFY(r);
        QCOMPARE(r->status, 403);
        QVERIFY(r->hasCors());
        QVERIFY(_events.requests.isEmpty());
        r = exchange(_port, request("POST", "/api/v1/air/cancel", "{\"token\":\"t\"}", { "Origin: null" }));
        QCOMPARE(r->status, 403);
        QVERIFY(_events.airCancels.isEmpty());
        // Preflights stay as they are.
        r = exchange(_port, request("OPTIONS", "/api/v1/prepare", {}, { "Origin: http://evil.example" }));
        QCOMPARE(r->status, 200);
        QVERIFY(r->hasCors());
        // A websocket upgrade from a page too.
        QWebSocket ws(QStringLiteral("http://evil.example"));
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/portal/stream").arg(_port)));
        QVERIFY(QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::UnconnectedState; }, 3000));
        QVERIFY(_events.portal.isEmpty()); // refused: the socket is gone, nothing came through
    }

    void airGrab()
    {
        const qint64 past = QDateTime::currentMSecsSinceEpoch() - 5000;
        auto body = [](const QByteArray& ttl, qint64 expires) {
            return "{\"air\":{\"token\":\"abcd1234-ab1\",\"sender\":{\"id\":\"s1\",\"name\":\"S\",\"ip\":\"10.0.0.5\","
                   "\"port\":53318,"
                   "\"connectionType\":\"wifi_direct\"},\"fileCount\":2,\"previewName\":\"p.png\",\"totalBytes\":10,"
                   "\"expiresAtMs\":"
                + QByteArray::number(expires) + "}" + ttl + "}";
        };
        // Expiries count from the moment the server took the offer, which lies
        // between the clock readings before and after each exchange.
        QDateTime before = QDateTime::currentDateTime();
        auto r = exchange(_port, request("POST", "/api/v1/air/grab", body(",\"ttlMs\":500", past)));
        QDateTime after = QDateTime::currentDateTime();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, QByteArray("{\"status\":\"ok\"}"));
        QCOMPARE(_events.grabs.size(), 1);
        const AirGrabSession& a = _events.grabs[0];
        QCOMPARE(a.token(), QStringLiteral("abcd1234-ab1"));
        QCOMPARE(a.sender().ip(), QStringLiteral("127.0.0.1")); // the connection's address, not the declared one
        QCOMPARE(a.sender().connectionType(), QStringLiteral("lan"));
        QVERIFY(a.expiresAt() >= before.addMSecs(1000) && a.expiresAt() <= after.addMSecs(1000)); // at least 1 s

        before = QDateTime::currentDateTime();
        r = exchange(_port, request("POST", "/api/v1/air/grab", body(",\"ttlMs\":600000", past)));
        after = QDateTime::currentDateTime();
        QCOMPARE(_events.grabs.size(), 2);
        const QDateTime capped = _events.grabs[1].expiresAt(); // at most 60 s
        QVERIFY(capped >= before.addMSecs(60000) && capped <= after.addMSecs(60000));

        // Without ttlMs the offer keeps its own expiry: an expired one is not passed on.
        r = exchange(_port, request("POST", "/api/v1/air/grab", body("", past)));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.grabs.size(), 2);
        r = exchange(_port, request("POST", "/api/v1/air/grab", "{\"air\":5}"));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.grabs.size(), 2);
        r = exchange(_port, request("POST", "/api/v1/air/grab", "not json"));
        QCOMPARE(r->status, 500);
    }

    void airCancelClaimAndActive()
    {
        auto r
            = exchange(_port, request("POST", "/api/v1/air/cancel", "{\"token\":\"tok\"}"), QHostAddress("127.0.0.2"));
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, QByteArray("{\"status\":\"ok\"}"));
        exchange(_port, request("POST", "/api/v1/air/cancel", "{\"token\":\"\"}"));
        exchange(_port, request("POST", "/api/v1/air/cancel", "{\"token\":7}"));
        QCOMPARE(_events.airCancels, QStringList { "tok@127.0.0.2" });

        r = exchange(_port,
            request("POST", "/api/v1/air/claim",
                "{\"token\":\"tok\",\"claimer\":{\"id\":\"c1\",\"name\":\"C\",\"ip\":\"10.9.9.9\",\"port\":1234}}"));
        QCOMPARE(r->status, 200);
        QCOMPARE(_events.claims.size(), 1);
        QCOMPARE(_events.claims[0].first, QStringLiteral("tok"));
        QCOMPARE(_events.claims[0].second.id(), QStringLiteral("c1"));
        QCOMPARE(_events.claims[0].second.ip(), QStringLiteral("127.0.0.1"));
        QCOMPARE(_events.claims[0].second.port(), 1234);
        exchange(_port, request("POST", "/api/v1/air/claim", "{\"token\":\"tok\"}"));
        QCOMPARE(_events.claims.size(), 1);

        r = exchange(_port, request("GET", "/api/v1/air/active"));
        QCOMPARE(r->status, 204);
        QVERIFY(r->body.isEmpty());
        QVERIFY(r->hasCors());
        const NearbyDevice me("abc12345", "Test PC", "127.0.0.1", 53318);
        _active = AirGrabSession("tok12345-abc", me, 1, "shot.png", 99, QDateTime::currentDateTime().addSecs(-1));
        QCOMPARE(exchange(_port, request("GET", "/api/v1/air/active"))->status, 204);
        _active = AirGrabSession("tok12345-abc", me, 1, "shot.png", 99, QDateTime::currentDateTime().addSecs(10));
        r = exchange(_port, request("GET", "/api/v1/air/active"));
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Content-Type").value_or(""), kJson);
        QVERIFY(r->body.startsWith("{\"air\":{\"token\":\"tok12345-abc\""));
        const QJsonObject json = jsonOf(r->body);
        QVERIFY(json.value("ttlMs").toInteger() > 9000 && json.value("ttlMs").toInteger() <= 10000);
    }

    void portalStream()
    {
        QWebSocket ws;
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/portal/stream").arg(_port)));
        QVERIFY(QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 3000));
        ws.sendTextMessage(QStringLiteral("{\"type\":\"DRAG_MOVE\",\"fileName\":\"a.png\",\"penetration\":0.5}"));
        ws.sendTextMessage(QStringLiteral("not json"));
        ws.sendTextMessage(QStringLiteral("[1,2]"));
        ws.sendTextMessage(QStringLiteral("{\"type\":\"DRAG_DROP\",\"fileName\":\"a.png\"}"));
        QVERIFY(QTest::qWaitFor([&] { return _events.portal.size() == 2; }, 3000));
        QCOMPARE(_events.portal[0].value("fileName").toString(), QStringLiteral("a.png"));
        QCOMPARE(_events.portal[1].value("type").toString(), QStringLiteral("DRAG_DROP"));
        // A second socket at the same time reports to the same slot.
        QWebSocket second;
        second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/portal/stream").arg(_port)));
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::ConnectedState; }, 3000));
        ws.close();
        QVERIFY(QTest::qWaitFor([&] { return _events.portal.size() == 3; }, 3000));
        QCOMPARE(_events.portal[2], QJsonObject({ { "type", "DRAG_CANCEL" } }));
        second.abort();
        QVERIFY(QTest::qWaitFor([&] { return _events.portal.size() == 4; }, 3000));
        QCOMPARE(_events.portal[3], QJsonObject({ { "type", "DRAG_CANCEL" } }));
        // And the HTTP side still serves.
        QCOMPARE(exchange(_port, request("GET", "/api/v1/info"))->status, 200);
    }

    // Two senders with sockets open at once: the one that leaves takes away
    // the ghost card only while the card shows its own drag.
    void portalCloseClearsOnlyItsOwnSendersCard_data()
    {
        QTest::addColumn<bool>("leaverDraggedBefore");
        QTest::newRow("the other sender never dragged") << false;
        QTest::newRow("the other sender's drag was overtaken") << true;
    }
    void portalCloseClearsOnlyItsOwnSendersCard()
    {
        QFETCH(bool, leaverDraggedBefore);
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/api/v1/portal/stream").arg(_port));
        QWebSocket dragging;
        QWebSocket leaving;
        dragging.open(url);
        leaving.open(url);
        QVERIFY(QTest::qWaitFor([&] {
            return dragging.state() == QAbstractSocket::ConnectedState
                && leaving.state() == QAbstractSocket::ConnectedState;
        }));
        if (leaverDraggedBefore) {
            leaving.sendTextMessage(QStringLiteral("{\"type\":\"DRAG_MOVE\",\"fileName\":\"b.png\"}"));
            QTRY_COMPARE(_events.portal.size(), 1);
        }
        const qsizetype before = _events.portal.size();
        dragging.sendTextMessage(QStringLiteral("{\"type\":\"DRAG_MOVE\",\"fileName\":\"a.png\"}"));
        QTRY_COMPARE(_events.portal.size(), before + 1);
        leaving.close();
        QTRY_COMPARE(_server->findChildren<QWebSocket*>().size(), qsizetype(1));
        dragging.sendTextMessage(QStringLiteral("{\"type\":\"DRAG_MOVE\",\"fileName\":\"a.png\",\"penetration\":0.5}"));
        QTRY_VERIFY(!_events.portal.isEmpty() && _events.portal.last().value("penetration").toDouble() == 0.5);
        QCOMPARE(_events.portal.size(), before + 2); // no cancel in between
        // The sender whose drag the card shows still clears it when it goes.
        dragging.abort();
        QTRY_COMPARE(_events.portal.size(), before + 3);
        QCOMPARE(_events.portal.last(), QJsonObject({ { "type", "DRAG_CANCEL" } }));
    }

    void malformedRequestIs400AndCloses_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("bad method") << QByteArray("BLAH\x01 / HTTP/1.1\r\n\r\n");
        // Ended, yet too short for the parser to tell it is wrong.
        QTest::newRow("version of one letter") << QByteArray("GET / x\r\n\r\n");
    }
    void malformedRequestIs400AndCloses()
    {
        QFETCH(QByteArray, head);
        RawConnection c(_port);
        c.send(head);
        const auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(c.waitClosed());
    }

    void pipelinedRequestsAreAnsweredInOrder()
    {
        RawConnection c(_port);
        c.send(request("GET", "/api/v1/info") + request("GET", "/nothing") + request("GET", "/api/v1/air/active"));
        QCOMPARE(c.read()->status, 200);
        QCOMPARE(c.read()->status, 404);
        QCOMPARE(c.read()->status, 204);
    }

    void stalledUploadIsDropped()
    {
        HttpTransferServer::Options options;
        options.uploadStallTimeout = 300ms;
        makeServer(options);
        prepare("sess_s", { { "s", "s.bin", 100 } });
        RawConnection up(_port);
        up.send(uploadHead("sess_s", "s", 100) + QByteArray(10, 'x'));
        QVERIFY(QTest::qWaitFor([this] { return _events.errors.size() == 1; }, 3000));
        QCOMPARE(partialFiles(), QStringList());
        QVERIFY(up.waitClosed());
    }

    // An upload that fails in a way that ends its connection says so in its reply.
    void uploadFailureThatClosesSaysClose_data()
    {
        QTest::addColumn<QByteArray>("sent");
        const QByteArray chunked = "POST /api/v1/upload?sessionId=sess_f&fileId=f HTTP/1.1\r\nHost: x\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("malformed chunk") << chunked + "zz\r\n";
        QTest::newRow("stalled") << uploadHead("sess_f", "f", 100) + QByteArray(10, 'x');
    }
    void uploadFailureThatClosesSaysClose()
    {
        QFETCH(QByteArray, sent);
        HttpTransferServer::Options options;
        options.uploadStallTimeout = 300ms;
        makeServer(options);
        prepare("sess_f", { { "f", "f.bin", 100 } });
        RawConnection c(_port);
        c.send(sent);
        const auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QCOMPARE(r->header("Connection").value_or("?"), QByteArray("close"));
        QVERIFY(c.waitClosed());
        QCOMPARE(_events.errors.size(), 1);
    }

    void idleKeepAliveConnectionIsClosed()
    {
        HttpTransferServer::Options options;
        options.idleTimeout = 300ms;
        makeServer(options);
        RawConnection c(_port);
        c.send(request("GET", "/api/v1/info"));
        QCOMPARE(c.read()->status, 200);
        QVERIFY(c.waitClosed(3000));
    }

    void connectionsAreLimitedInAllAndPerAddress()
    {
        HttpTransferServer::Options options;
        options.maxConnections = 3;
        options.maxConnectionsPerAddress = 2;
        makeServer(options);
        const QHostAddress first("127.0.0.2"), second("127.0.0.3"), third("127.0.0.4");
        std::vector<std::unique_ptr<RawConnection>> open;
        const auto served = [&](const QHostAddress& from) {
            open.push_back(std::make_unique<RawConnection>(_port, from));
            open.back()->send(request("GET", "/api/v1/info"));
            const auto r = open.back()->read(3000);
            return r && r->status == 200;
        };
        const auto refused = [&](const QHostAddress& from) {
            open.push_back(std::make_unique<RawConnection>(_port, from));
            return open.back()->waitClosed(3000);
        };
        QVERIFY(served(first));
        QVERIFY(served(first));
        QVERIFY(refused(first)); // a third from one address
        QVERIFY(served(second));
        // Full: the oldest connection still waiting for a header makes way.
        QVERIFY(served(third));
        QVERIFY(open[0]->waitClosed());
        // A connection in the middle of a request is never cut for a newcomer.
        for (const std::size_t i : { 1, 3, 4 })
            open[i]->send("POST /api/v1/prepare HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789");
        QTRY_COMPARE(_server->heldBodyBytes(), qint64(30));
        const QHostAddress fourth("127.0.0.5");
        QVERIFY(refused(fourth));
        QVERIFY(open[1]->isConnected());
        open[1]->abort();
        QVERIFY(QTest::qWaitFor([&] { return served(fourth); }, 3000));
    }

    // A storm of connects must not hold the loop: connections waiting in the
    // accept queue are taken a few per turn, so timers still run in between.
    void acceptsAreTakenAFewPerTurn()
    {
        constexpr int kWaiting = 100;
        HttpTransferServer::Options options;
        options.maxConnectionsPerAddress = kWaiting;
        makeServer(options);
        std::vector<int> fds;
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : fds)
                ::close(fd);
        });
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connected by the kernel while the loop does not run.
        for (int i = 0; i < kWaiting; ++i) {
            fds.push_back(::socket(AF_INET, SOCK_STREAM, 0));
            QVERIFY(fds.back() >= 0);
            QCOMPARE(::connect(fds.back(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        }
        // Taken: owned by a connection, no longer by the listener.
        const auto accepted = [this] {
            const auto sockets = _server->findChildren<QTcpSocket*>();
            return int(std::count_if(sockets.begin(), sockets.end(),
                [](const QTcpSocket* s) { return !qobject_cast<QTcpServer*>(s->parent()); }));
        };
        int last = accepted(), mostBetweenTicks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            mostBetweenTicks = std::max(mostBetweenTicks, accepted() - last);
            last = accepted();
        });
        tick.start(0);
        QTRY_COMPARE(accepted(), kWaiting);
        QVERIFY2(mostBetweenTicks < kWaiting, "every waiting connection was taken in one turn of the loop");
    }

    // A peer that sends request after request and reads its replies slowly
    // is answered as it reads, not ahead of it into our memory.
    void repliesWaitForAPeerThatDoesNotReadThem()
    {
        constexpr int kRequests = 8000;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        const int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        QCOMPARE(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        QByteArray out;
        for (int i = 0; i < kRequests; ++i)
            out += request("GET", "/api/v1/info");
        QByteArray in;
        int answered = 0;
        qint64 mostUnread = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!out.isEmpty()) {
                const auto n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
                if (n > 0)
                    out.remove(0, qsizetype(n));
            }
            char buf[64 * 1024];
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                in.append(buf, qsizetype(n));
            for (qsizetype at; (at = in.indexOf("HTTP/1.1 200")) >= 0; in.remove(0, at + 12))
                ++answered;
            for (QTcpSocket* s : _server->findChildren<QTcpSocket*>())
                mostUnread = std::max(mostUnread, s->bytesToWrite());
        });
        tick.start(0);
        QVERIFY(QTest::qWaitFor([&] { return answered == kRequests; }, 30000));
        QVERIFY2(mostUnread < (1 << 20), qPrintable(QStringLiteral("%1 bytes of replies held").arg(mostUnread)));
    }

    // All slots held by connections whose peer reads none of our replies: a
    // newcomer from another address still gets one of them.
    void connectionsLeavingRepliesUnreadMakeWay()
    {
        HttpTransferServer::Options options;
        options.maxConnections = 2;
        options.maxConnectionsPerAddress = 2;
        makeServer(options);
        QByteArray pipeline;
        for (int i = 0; i < 8000; ++i)
            pipeline += request("GET", "/api/v1/info");
        std::vector<std::pair<int, QByteArray>> unread;
        const auto closeAll = qScopeGuard([&] {
            for (const auto& u : unread)
                ::close(u.first);
        });
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            unread.emplace_back(fd, pipeline);
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in from {}, to {};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(_port);
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
            QCOMPARE(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        }
        const auto held = [&] {
            for (auto& [fd, out] : unread) {
                if (const auto n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL); n > 0)
                    out.remove(0, qsizetype(n));
            }
            const auto sockets = _server->findChildren<QTcpSocket*>();
            return std::count_if(sockets.begin(), sockets.end(), [](const QTcpSocket* s) {
                return s->bytesToWrite() > (64 << 10);
            }) == 2;
        };
        QVERIFY(QTest::qWaitFor(held, 10000));
        RawConnection newcomer(_port, QHostAddress("127.0.0.3"));
        newcomer.send(request("GET", "/api/v1/info"));
        const auto r = newcomer.read(3000);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

    void headerThatNeverEndsIsCut()
    {
        HttpTransferServer::Options options;
        options.headerTimeout = 300ms;
        makeServer(options);
        RawConnection silent(_port);
        RawConnection trickle(_port);
        trickle.send("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n");
        QVERIFY(silent.waitClosed(3000));
        QVERIFY(trickle.waitClosed(3000));
        // A header that comes whole in time is answered as ever.
        QCOMPARE(exchange(_port, request("GET", "/api/v1/info"))->status, 200);
    }

    void portalSocketsPerAddressAreLimited()
    {
        HttpTransferServer::Options options;
        options.maxPortalSocketsPerAddress = 2;
        makeServer(options);
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/api/v1/portal/stream").arg(_port));
        QWebSocket a, b, c;
        a.open(url);
        QVERIFY(QTest::qWaitFor([&] { return a.state() == QAbstractSocket::ConnectedState; }, 3000));
        b.open(url);
        QVERIFY(QTest::qWaitFor([&] { return b.state() == QAbstractSocket::ConnectedState; }, 3000));
        bool refused = false;
        connect(
            &c, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [&refused] { refused = true; });
        c.open(url);
        QVERIFY(QTest::qWaitFor([&] { return refused; }, 3000));
        QVERIFY(c.state() != QAbstractSocket::ConnectedState);
        a.close();
        QWebSocket d;
        d.open(url);
        QVERIFY(QTest::qWaitFor([&] { return d.state() == QAbstractSocket::ConnectedState; }, 3000));
    }

    void sessionsAreLimitedPerAddressAndInAll()
    {
        HttpTransferServer::Options options;
        options.maxLiveSessions = 3;
        options.maxSessionsPerAddress = 2;
        options.maxFilesPerPrepare = 3;
        makeServer(options);
        const auto status = [this](const QString& id, const QHostAddress& from, int files = 1) {
            QList<std::tuple<QString, QString, qint64>> list;
            for (int i = 0; i < files; ++i)
                list.append({ id + QString::number(i), id + QString::number(i) + ".bin", 100 });
            const auto r = exchange(_port, request("POST", "/api/v1/prepare", prepareBody(id, list)), from);
            return r ? r->status : 0;
        };
        const QHostAddress one("127.0.0.1"), two("127.0.0.2");
        QCOMPARE(status("s1", one, 3), 200);
        QCOMPARE(status("s2", one), 200);
        // A third from one address replaces its oldest, which no upload feeds:
        // each of its files is reported cancelled, in order.
        QCOMPARE(status("s3", one), 200);
        QTRY_COMPARE(_events.cancelled, (QList<QStringList> { { "s1", "s10" }, { "s1", "s11" }, { "s1", "s12" } }));
        QCOMPARE(exchange(_port, uploadHead("s1", "s10", 3) + "abc")->status, 404);
        QCOMPARE(status("t1", two), 200);
        // Beyond the total the prepare is refused, as a refusal always is.
        const auto refused
            = exchange(_port, request("POST", "/api/v1/prepare", prepareBody("t2", { { "x", "x", 1 } })), two);
        QCOMPARE(refused->status, 403);
        QCOMPARE(refused->body,
            QByteArray("{\"status\":\"rejected\",\"sessionId\":\"t2\",\"error\":\"The receiving device has too many "
                       "transfers open; try again later\"}"));
        // With uploads running in both of its sessions, an address gets no third.
        RawConnection up2(_port), up3(_port);
        up2.send(uploadHead("s2", "s20", 100) + "12345");
        up3.send(uploadHead("s3", "s30", 100) + "12345");
        QVERIFY(QTest::qWaitFor([this] { return partialFiles().size() == 2; }, 3000));
        QCOMPARE(status("s4", one), 403);
        QCOMPARE(_events.cancelled.size(), 3);
        // One prepare holds a bounded number of files.
        const auto many = exchange(_port,
            request("POST", "/api/v1/prepare",
                prepareBody("t3", { { "a", "a", 1 }, { "b", "b", 1 }, { "c", "c", 1 }, { "d", "d", 1 } })),
            two);
        QCOMPARE(many->status, 500);
        QVERIFY(jsonOf(many->body).value("error").toString().contains("Too many files"));
    }

    void sessionsThatStartNoUploadMakeWayAndEnd()
    {
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options); // 8 sessions, 2 from one address, 60 s to start
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        const auto prepareFrom = [this](const QString& id, int host, int files = 1) {
            QList<std::tuple<QString, QString, qint64>> list;
            for (int i = 0; i < files; ++i)
                list.append({ id + QString::number(i), id + QString::number(i) + ".bin", 1 });
            return exchange(_port, request("POST", "/api/v1/prepare", prepareBody(id, list)),
                QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
        };
        const auto upload = [this](const QString& id, const QString& file, int host) {
            const auto r
                = exchange(_port, uploadHead(id, file, 1) + "x", QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
            return r ? r->status : 0;
        };
        // A prepare with no files could never end: refused before anyone is asked.
        const auto empty = prepareFrom("empty", 1, 0);
        QCOMPARE(empty->status, 400);
        QCOMPARE(jsonOf(empty->body).value("error").toString(), "The prepare lists no files");
        QVERIFY(_events.requests.isEmpty());

        // Two idle prepares from each of four addresses fill the table.
        for (int host = 1; host <= 4; ++host) {
            QCOMPARE(prepareFrom(QStringLiteral("h%1a").arg(host), host, host == 4 ? 3 : 1)->status, 200);
            QCOMPARE(prepareFrom(QStringLiteral("h%1b").arg(host), host)->status, 200);
        }
        QCOMPARE(upload("h4a", "h4a0", 4), 200); // one session has started
        // A newcomer takes the place of the oldest one that started nothing.
        QCOMPARE(prepareFrom("h5a", 5)->status, 200);
        QTRY_COMPARE(_events.cancelled, (QList<QStringList> { { "h1a", "h1a0" } }));
        QCOMPARE(upload("h1a", "h1a0", 1), 404);
        QCOMPARE(upload("h5a", "h5a0", 5), 200);
        // At its fair share a newcomer is refused, and told why.
        QCOMPARE(prepareFrom("h5b", 5)->status, 200);
        const auto refused = prepareFrom("h5c", 5);
        QCOMPARE(refused->status, 403);
        QCOMPARE(jsonOf(refused->body).value("error").toString(),
            "The receiving device has too many transfers open; try again later");

        // Sessions that started no upload within a minute of acceptance end;
        // the one that did stays while its uploads follow each other.
        clock.advance(30000);
        QCOMPARE(upload("h4a", "h4a1", 4), 200);
        clock.advance(29000);
        QVERIFY(_events.errors.isEmpty());
        clock.advance(7000);
        QTRY_COMPARE(_events.errors.size(), 7);
        for (const QStringList& e : std::as_const(_events.errors))
            QCOMPARE(e.at(2), "The sender started no upload within 60 s");
        QCOMPARE(upload("h2a", "h2a0", 2), 404);
        QCOMPARE(upload("h4a", "h4a2", 4), 200);
    }

    // A sender that gives up a batch without a word: the rest of the batch
    // ends a minute after its last upload ended, however that one ended and
    // however long it ran.
    void batchWhoseSenderStoppedEndsAMinuteLater_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << "completed";
        QTest::newRow("broken off") << "broken";
        QTest::newRow("cancelled here") << "cancelled";
    }
    void batchWhoseSenderStoppedEndsAMinuteLater()
    {
        QFETCH(QString, ending);
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options);
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        prepare("sess_s", { { "a", "a.bin", 3 }, { "b", "b.bin", 3 }, { "c", "c.bin", 3 } });
        clock.advance(50000);
        RawConnection up(_port);
        up.send(uploadHead("sess_s", "a", 3));
        QTRY_COMPARE(partialFiles().size(), 1);
        // An upload that is open counts as running, even before its first byte.
        clock.advance(120000);
        QVERIFY(_events.errors.isEmpty());
        if (ending == "completed") {
            up.send("xyz");
            const auto done = up.read();
            QVERIFY(done);
            QCOMPARE(done->status, 200);
        } else if (ending == "broken") {
            up.abort();
            QTRY_COMPARE(partialFiles().size(), 0);
            clock.advance(2000); // no cancel explains the hang-up
            QCOMPARE(_events.errors.size(), 1);
        } else {
            _server->cancelIncomingFile("sess_s", "a");
            QCOMPARE(_events.cancelled, (QList<QStringList> { { "sess_s", "a" } }));
        }
        const QList<QStringList> before = _events.errors;
        const QList<QStringList> after = before
            + QList<QStringList> { { "sess_s", "b", "The sender stopped sending" },
                  { "sess_s", "c", "The sender stopped sending" } };
        clock.advance(59000);
        QCOMPARE(_events.errors, before);
        QVERIFY(_server->hasActiveIncomingFiles());
        clock.advance(7000); // the sweep runs every 6 s
        QTRY_COMPARE(_events.errors, after);
        QVERIFY(!_server->hasActiveIncomingFiles());
        QCOMPARE(exchange(_port, uploadHead("sess_s", "b", 3) + "abc")->status, 404);
    }

    // Uploads that send a byte and hang up, two sessions from each of four
    // addresses: none holds its place against a newcomer, and a refusal
    // promises no time it cannot keep.
    void brokenUploadsMakeWay()
    {
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options);
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        const auto prepareFrom = [this](const QString& id, int host) {
            const auto r
                = exchange(_port, request("POST", "/api/v1/prepare", prepareBody(id, { { "f", "f.bin", 1000 } })),
                    QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
            return r ? r->status : 0;
        };
        for (int host = 1; host <= 4; ++host) {
            for (const char* which : { "a", "b" }) {
                const QString id = QStringLiteral("h%1%2").arg(host).arg(QLatin1String(which));
                QCOMPARE(prepareFrom(id, host), 200);
                RawConnection broken(_port, QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
                broken.send(uploadHead(id, "f", 1000) + "x");
                QTRY_COMPARE(partialFiles().size(), 1);
                broken.abort();
                QTRY_COMPARE(partialFiles().size(), 0);
            }
        }
        clock.advance(2000); // no cancel explains the hang-ups
        QTRY_COMPARE(_events.errors.size(), 8);
        QCOMPARE(prepareFrom("h5a", 5), 200);
        // The oldest of them made way; its file had been reported failed already.
        QCOMPARE(exchange(_port, uploadHead("h1a", "f", 1) + "x", QHostAddress("127.0.0.1"))->status, 404);
        QVERIFY(_events.cancelled.isEmpty());
        QCOMPARE(_events.errors.size(), 8);
        // At its fair share the newcomer is refused.
        const auto refused = exchange(_port,
            request("POST", "/api/v1/prepare", prepareBody("h5b", { { "f", "f.bin", 1 } })), QHostAddress("127.0.0.5"));
        QCOMPARE(refused->status, 403);
        QCOMPARE(jsonOf(refused->body).value("error").toString(),
            "The receiving device has too many transfers open; try again later");
    }

    // Uploads held open that move almost nothing: once they have had a
    // window to show their pace, a newcomer below its fair share takes the
    // place of the oldest of an address holding the most, which is told why
    // and closed; an upload that moves, and a paused one of an address
    // holding fewer places, keep theirs.
    void heldUploadsMakeWayForANewcomer()
    {
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options); // 8 places, 20 s to show 64 KiB
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        const auto from = [](int host) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(host)); };
        const auto prepareFrom = [&](const QString& id, int host) {
            const auto r = exchange(_port,
                request("POST", "/api/v1/prepare", prepareBody(id, { { "f", id + ".bin", 1 << 20 } })), from(host));
            return r ? r->status : 0;
        };
        std::map<QString, std::unique_ptr<RawConnection>> held;
        const auto hold = [&](const QString& id, int host, const QByteArray& first) {
            QCOMPARE(prepareFrom(id, host), 200);
            auto c = std::make_unique<RawConnection>(_port, from(host));
            const qsizetype before = partialFiles().size();
            c->send(uploadHead(id, "f", 1 << 20) + first);
            QTRY_COMPARE(partialFiles().size(), before + 1);
            held[id] = std::move(c);
        };
        // A genuine batch paused before its first byte, the oldest of all.
        hold("paused", 5, QByteArray());
        for (const char* id : { "h1a", "h1b", "h2a", "h2b", "h3a", "h3b" })
            hold(id, QString(id).mid(1, 1).toInt(), "z");
        hold("h4a", 4, "z");
        // Young uploads have not had their window yet.
        QCOMPARE(prepareFrom("n6", 6), 403);
        // Address 2 moves well over the floor; the others crawl.
        for (const char* id : { "h2a", "h2b" })
            held[id]->send(QByteArray(100 << 10, 'm'));
        QTRY_VERIFY(_events.progress.size() >= 2);
        clock.advance(21000);
        QCOMPARE(prepareFrom("n6", 6), 200);
        const auto told = held["h1a"]->read();
        QVERIFY(told);
        QCOMPARE(told->status, 500);
        QCOMPARE(jsonOf(told->body).value("error").toString(),
            "Dropped to make room for another transfer: almost nothing arrived for 20 s");
        QVERIFY(held["h1a"]->waitClosed());
        QCOMPARE(_events.errors,
            (QList<QStringList> {
                { "h1a", "f", "Dropped to make room for another transfer: almost nothing arrived for 20 s" } }));
        QVERIFY(_events.cancelled.isEmpty()); // its one file was reported once
        // The next newcomer passes over address 2, which moves, for address 3.
        QCOMPARE(prepareFrom("n7", 7), 200);
        QVERIFY(held["h3a"]->read());
        QVERIFY(held["h3a"]->waitClosed());
        QCOMPARE(_events.errors.size(), 2);
        QCOMPARE(_events.errors.last().at(0), "h3a");
        // At everyone's fair share nobody makes way any more, the paused one least.
        QCOMPARE(prepareFrom("n8", 8), 403);
        QVERIFY(held["paused"]->isConnected());
        held["paused"]->send(QByteArray(1 << 20, 'p'));
        const auto done = held["paused"]->read();
        QVERIFY(done);
        QCOMPARE(done->status, 200);
    }

    // A sender's whole cancel reports only the files that had not ended: not
    // one that arrived, not one that failed here (reported then); a file
    // whose upload the sender hung up on right before is reported cancelled
    // only, and one it hung up on long before stays failed.
    void sessionCancelReportsOnlyFilesThatHadNotEnded()
    {
        test::FakeTimerSource clock;
        HttpTransferServer::Options options;
        options.timers = &clock;
        makeServer(options);
        // The server goes before the clock it reads.
        const auto serverFirst = qScopeGuard([this] { _server.reset(); });
        prepare("sess_c",
            { { "done", "done.bin", 3 }, { "full", "full.bin", 3 }, { "gone", "gone.bin", 3 }, { "cut", "cut.bin", 3 },
                { "next", "next.bin", 3 } });
        QCOMPARE(exchange(_port, uploadHead("sess_c", "done", 3) + "abc")->status, 200);
        // Not the announced length: this side's refusal, reported at once.
        QCOMPARE(exchange(_port, uploadHead("sess_c", "full", 4) + "abcd")->status, 500);
        QCOMPARE(_events.errors.size(), 1);
        _server->cancelIncomingFile("sess_c", "full"); // this side's cancel too
        QVERIFY(_events.cancelled.isEmpty());
        {
            RawConnection gone(_port);
            gone.send(uploadHead("sess_c", "gone", 3) + "a");
            QTRY_COMPARE(partialFiles().size(), 1);
            gone.abort();
            QTRY_COMPARE(partialFiles().size(), 0);
        }
        clock.advance(2000); // no cancel came: the hang-up is its failure
        QTRY_COMPARE(_events.errors.size(), 2);
        QCOMPARE(
            _events.errors.last(), (QStringList { "sess_c", "gone", "Connection closed before the upload finished" }));
        {
            RawConnection cut(_port);
            cut.send(uploadHead("sess_c", "cut", 3) + "a");
            QTRY_COMPARE(partialFiles().size(), 1);
            cut.abort(); // the sender's cancel: it hangs up first, then says so
            QTRY_COMPARE(partialFiles().size(), 0);
        }
        QCOMPARE(exchange(_port, request("POST", "/api/v1/cancel?sessionId=sess_c", ""))->status, 200);
        QTRY_COMPARE(_events.cancelled, (QList<QStringList> { { "sess_c", "cut" }, { "sess_c", "next" } }));
        clock.advance(5000); // past the hang-up's grace: it stays cancelled
        QCOMPARE(_events.errors.size(), 2);
        QCOMPARE(_events.cancelled.size(), 2);
        QCOMPARE(_events.received.size(), 1);
    }

    void sessionWithoutUploadExpires()
    {
        HttpTransferServer::Options options;
        options.sessionIdleTimeout = 200ms;
        makeServer(options);
        prepare("sess_idle", { { "i", "i.bin", 100 } });
        prepare("sess_paused", { { "p", "p.bin", 100 } });
        // A paused upload keeps its connection, and with it its session.
        RawConnection paused(_port);
        paused.send(uploadHead("sess_paused", "p", 100) + "12345");
        QVERIFY(QTest::qWaitFor([this] { return partialFiles().size() == 1; }, 3000));
        QVERIFY(QTest::qWaitFor([this] { return !_events.errors.isEmpty(); }, 3000));
        QCOMPARE(_events.errors.size(), 1);
        QCOMPARE(_events.errors[0].mid(0, 2), (QStringList { "sess_idle", "i" }));
        QCOMPARE(exchange(_port, uploadHead("sess_idle", "i", 3) + "abc")->status, 404);
        paused.send(QByteArray(95, 'x'));
        const auto done = paused.read();
        QVERIFY(done);
        QCOMPARE(done->status, 200);
    }

    // This side stops receiving under an upload: its sender is answered
    // with why and with the mark that ends its whole batch, before the
    // connection closes; the files still to come end here as cancelled,
    // a file that had already arrived stays received, and no partial file
    // is left.
    void stopDuringUploadTellsTheSenderAndLeavesNoPartial_data()
    {
        QTest::addColumn<bool>("whileRunning"); // else: the server's stop alone
        QTest::newRow("receiving stopped, then the server") << true;
        QTest::newRow("the server stopped") << false;
    }
    void stopDuringUploadTellsTheSenderAndLeavesNoPartial()
    {
        QFETCH(bool, whileRunning);
        prepare("sess_t", { { "t0", "done.bin", 4 }, { "t", "t.bin", 1000 }, { "t2", "later.bin", 10 } });
        QCOMPARE(exchange(_port, uploadHead("sess_t", "t0", 4) + "done")->status, 200);
        RawConnection up(_port);
        up.send(uploadHead("sess_t", "t", 1000) + QByteArray(100, 'x'));
        QVERIFY(QTest::qWaitFor([this] { return partialFiles().size() == 1; }, 3000));
        if (whileRunning)
            _server->endIncomingSessions();
        else
            _server->stopServer();
        QCOMPARE(_events.errors.size(), 0);
        QCOMPARE(_events.cancelled, (QList<QStringList> { { "sess_t", "t" }, { "sess_t", "t2" } }));
        QCOMPARE(partialFiles(), QStringList());
        const auto told = up.read();
        QVERIFY(told);
        QCOMPARE(told->status, 499);
        QCOMPARE(
            jsonOf(told->body).value("error").toString(), QStringLiteral("The receiving device stopped receiving"));
        QCOMPARE(jsonOf(told->body).value("session").toString(), QStringLiteral("stopped"));
        if (!whileRunning)
            QVERIFY(up.waitClosed());
        if (whileRunning) {
            // The next upload of that batch, before the server stops, hears the same.
            const auto next = exchange(_port, uploadHead("sess_t", "t2", 10) + "0123456789");
            QVERIFY(next);
            QCOMPARE(next->status, 404);
            QCOMPARE(jsonOf(next->body).value("session").toString(), QStringLiteral("stopped"));
            _server->stopServer();
            QCOMPARE(_events.cancelled.size(), 2);
        }
        QCOMPARE(_events.received.size(), 1);
    }

    void jsonBodiesAreCappedAt32MiB_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("32 MiB") << qsizetype(32 << 20) << 200;
        QTest::newRow("one byte more") << qsizetype((32 << 20) + 1) << 413;
    }
    void jsonBodiesAreCappedAt32MiB()
    {
        QFETCH(qsizetype, size);
        QFETCH(int, status);
        QByteArray body = prepareBody("sess_big", { { "b", "b.txt", 3 } });
        body += QByteArray(size - body.size(), ' '); // JSON allows the padding
        RawConnection c(_port);
        c.send(request("POST", "/api/v1/prepare", body));
        const auto r = c.read(60000);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        if (status == 413) {
            QCOMPARE(jsonOf(r->body).value("error").toString(), QStringLiteral("Request body too large"));
            QVERIFY(_events.requests.isEmpty());
            QVERIFY(c.waitClosed());
        } else {
            QCOMPARE(_events.requests.size(), 1);
        }
    }

    // Half-sent JSON bodies share one budget: one that would pass it is
    // refused, and a body that stops arriving gives its share back soon.
    void heldBodiesShareOneBudget()
    {
        HttpTransferServer::Options options;
        options.maxCollectedBodies = 1000;
        makeServer(options);
        const QByteArray head = "POST /api/v1/prepare HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n";
        RawConnection held(_port);
        held.send(head + QByteArray(700, ' '));
        QTRY_COMPARE(_server->heldBodyBytes(), qint64(700));

        const QByteArray body = prepareBody("sess_b", { { "b", "b.txt", 3 } }) + QByteArray(300, ' ');
        RawConnection refused(_port);
        refused.send(request("POST", "/api/v1/prepare", body));
        const auto r = refused.read();
        QVERIFY(r);
        QCOMPARE(r->status, 413);
        QVERIFY(!jsonOf(r->body).value("error").toString().isEmpty());
        QVERIFY(refused.waitClosed());
        QVERIFY(_events.requests.isEmpty());
        held.abort();
        QTRY_COMPARE(_server->heldBodyBytes(), qint64(0));
        QCOMPARE(exchange(_port, request("POST", "/api/v1/prepare", body))->status, 200);
    }

    void bodyThatStopsArrivingIsDropped()
    {
        HttpTransferServer::Options options;
        options.bodyStallTimeout = 300ms;
        makeServer(options);
        RawConnection held(_port);
        held.send("POST /api/v1/prepare HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + QByteArray(10, ' '));
        QVERIFY(held.waitClosed());
        QCOMPARE(_server->heldBodyBytes(), qint64(0));
    }

    // A chunk line or trailer that never ends costs the server no more than
    // its header limit: the request fails with a log line, the connection is
    // closed, and the next request is served.
    void lineThatNeverEndsIsCut_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("piece");
        const QByteArray extension(64 * 1024, 'a');
        const QByteArray trailer = QByteArray("X-Pad: b\r\n").repeated(6000);
        QTest::newRow("prepare, chunk extension") << false << QByteArray("1;") << extension;
        QTest::newRow("prepare, trailer") << false << QByteArray("0\r\n") << trailer;
        QTest::newRow("upload, chunk line after data") << true << QByteArray("1\r\nx\r\n1;") << extension;
        QTest::newRow("upload, trailer") << true << QByteArray("0\r\n") << trailer;
    }
    void lineThatNeverEndsIsCut()
    {
        QFETCH(bool, upload);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, piece);
        if (upload)
            prepare("sess_l", { { "l", "l.bin", 2 } });
        const QByteArray target = upload ? "/api/v1/upload?sessionId=sess_l&fileId=l" : "/api/v1/prepare";
        RawConnection c(_port);
        constexpr qint64 kBudget = 64LL << 20;
        qint64 sent = 0;
        QStringList lines;
        {
            // Captured apart from the checks, which write to standard output too.
            test::LogCapture log;
            c.send("POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + start);
            // As fast as the server takes it, up to far beyond any bound of its own.
            while (c.isConnected() && sent < kBudget) {
                c.socket()->write(piece);
                sent += piece.size();
                (void)QTest::qWaitFor([&c] { return !c.isConnected() || c.socket()->bytesToWrite() < (256 << 10); });
            }
            (void)c.waitClosed();
            (void)QTest::qWaitFor([this] { return openConnections() == 0; });
            lines = log.matching(QStringLiteral("[HttpServer] "));
        }
        QVERIFY2(!c.isConnected(), qPrintable(QStringLiteral("still open after %1 bytes").arg(sent)));
        QVERIFY2(sent < kBudget, qPrintable(QStringLiteral("%1 bytes sent").arg(sent)));
        QCOMPARE(openConnections(), 0);
        QVERIFY2(
            lines.filter(QStringLiteral("chunk line or trailer too large")).size() == 1, qPrintable(lines.join('\n')));
        if (upload) {
            QCOMPARE(_events.errors.size(), 1);
            QCOMPARE(partialFiles(), QStringList());
        } else {
            QVERIFY(_events.requests.isEmpty());
        }
        QCOMPARE(exchange(_port, request("GET", "/api/v1/info"))->status, 200);
    }

    // A request that waits for "100 Continue" before sending its body gets it
    // when the body will be read, or its final status at once when it will
    // not (and the connection ends, since that body is never sent).
    void expectContinue_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<qint64>("length"); // -1: the body's own
        QTest::addColumn<int>("status");
        QTest::newRow("prepare") << QByteArray("/api/v1/prepare") << qint64(-1) << 200;
        QTest::newRow("upload") << QByteArray("/api/v1/upload?sessionId=sess_c&fileId=c") << qint64(-1) << 200;
        QTest::newRow("upload not registered")
            << QByteArray("/api/v1/upload?sessionId=sess_c&fileId=x") << qint64(-1) << 404;
        QTest::newRow("unknown route") << QByteArray("/api/v1/nowhere") << qint64(-1) << 404;
        QTest::newRow("prepare over the body cap") << QByteArray("/api/v1/prepare") << qint64((32 << 20) + 1) << 413;
    }
    void expectContinue()
    {
        QFETCH(QByteArray, target);
        QFETCH(qint64, length);
        QFETCH(int, status);
        prepare("sess_c", { { "c", "c.txt", 3 } });
        const QByteArray body
            = target == "/api/v1/prepare" ? prepareBody("sess_p", { { "p", "p.txt", 3 } }) : QByteArray("abc");
        RawConnection c(_port);
        c.send("POST " + target + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: "
            + QByteArray::number(length < 0 ? body.size() : length) + "\r\n\r\n");
        // The first answer on the wire: "100 Continue" only for a body that will be read.
        auto r = c.read();
        QVERIFY(r);
        if (status == 200) {
            QCOMPARE(r->status, 100);
            c.send(body);
            r = c.read();
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QVERIFY(c.isConnected());
        } else {
            QCOMPARE(r->status, status);
            QVERIFY(c.waitClosed());
        }
    }

    void secondUploadOfAFileStillUploadingIsRefused()
    {
        prepare("sess_2", { { "f", "twice.bin", 10 } });
        RawConnection first(_port);
        first.send(uploadHead("sess_2", "f", 10) + "01234");
        QVERIFY(QTest::qWaitFor([this] { return partialFiles().size() == 1; }, 5000));
        const auto refused = exchange(_port, uploadHead("sess_2", "f", 10) + "XXXXXXXXXX");
        QVERIFY(refused);
        QCOMPARE(refused->status, 500);
        QCOMPARE(jsonOf(refused->body).value("error").toString(), QStringLiteral("Upload already in progress"));
        // The first upload goes on undisturbed and stores its own bytes.
        first.send("56789");
        const auto done = first.read();
        QVERIFY(done);
        QCOMPARE(done->status, 200);
        QFile f(QDir(_receive).filePath("twice.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("0123456789"));
        QCOMPARE(_events.received.size(), 1);
        QVERIFY(_events.errors.isEmpty());
        QCOMPARE(partialFiles(), QStringList());
    }

    // A disk that fails under an upload (full, or losing the bytes at the
    // flush or the close): the sender gets an error reply, the error is
    // reported once, and neither a partial nor a stored file is left.
    void failingDiskGivesAnErrorReplyAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("write") << "write" << qt_error_string(ENOSPC);
        QTest::newRow("flush") << "flush" << qt_error_string(EIO);
        QTest::newRow("close") << "close" << qt_error_string(EIO);
    }
    void failingDiskGivesAnErrorReplyAndLeavesNoFile()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        const auto plainFiles = FileHandler::partialFileMaker();
        const auto restore = qScopeGuard([&] { FileHandler::partialFileMaker() = plainFiles; });
        QList<QPointer<QFile>> made;
        FileHandler::partialFileMaker() = [&](const QString& path) {
            auto f = std::make_unique<FailingFile>(path);
            if (failure == "write")
                f->failWritesAfter(1000, ENOSPC);
            else if (failure == "flush")
                f->failFlush(EIO);
            else
                f->failClose(EIO);
            made.append(f.get());
            return std::unique_ptr<QFile>(std::move(f));
        };
        const qint64 size = 4000;
        prepare("sess_d", { { "d", "disk.bin", size } });
        RawConnection c(_port);
        c.send(uploadHead("sess_d", "d", size) + QByteArray(size, 'd'));
        const auto r = c.read();
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QCOMPARE(jsonOf(r->body).value("error").toString(), error);
        QVERIFY(r->hasCors());
        QCOMPARE(made.size(), 1);
        QCOMPARE(_events.errors, (QList<QStringList> { { "sess_d", "d", error } }));
        QVERIFY(_events.received.isEmpty());
        QCOMPARE(partialFiles(), QStringList());
        QCOMPARE(testing::entriesOf(_receive), QStringList { ".flurbeam-staging" });
        // The failed file is done with; sent again in a new batch, to a sound disk, it is stored.
        FileHandler::partialFileMaker() = plainFiles;
        prepare("sess_e", { { "d", "disk.bin", size } });
        c.send(uploadHead("sess_e", "d", size) + QByteArray(size, 'd'));
        const auto retry = c.read();
        QVERIFY(retry);
        QCOMPARE(retry->status, 200);
        QCOMPARE(QFileInfo(QDir(_receive).filePath("disk.bin")).size(), size);
    }

    void stalePartialFilesAreRemovedAtStart()
    {
        _server.reset();
        const auto staging = FileHandler::stagingDirectory();
        QVERIFY(staging);
        QFile stale(QDir(*staging).filePath("recv_1_x.bin.0123.part"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        makeServer();
        QCOMPARE(partialFiles(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread sees the same mounts.
    ownMountNamespace = ::geteuid() == 0 && test::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestHttpTransferServer tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_http_transfer_server.moc"
