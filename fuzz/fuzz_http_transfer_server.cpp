// The peer HTTP server driven by a script of peers over real loopback
// sockets: connections from six addresses that prepare, upload (whole, cut
// short, trickled or held open), cancel and hang up, raw bytes among them,
// while the session clock jumps. Each accepted file must end at most once
// (received, failed or cancelled) per upload of it, and the server
// must leave no partial file once it stops.
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"

#include "support/fake_timer_source.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace flurbeam;

namespace {

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// Until the loop has nothing left to do: what a peer wrote over loopback is
// readable at once, so the server has taken each step before the next.
void settle()
{
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    for (int idle = 0, rounds = 0; idle < 3 && rounds < 500; ++rounds) {
        if (loop->processEvents(QEventLoop::AllEvents)) {
            idle = 0;
        } else {
            ++idle;
            QThread::usleep(100);
        }
    }
}

QByteArray post(const QByteArray& target, const QByteArray& body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_http_transfer_server";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static QTemporaryDir folder;
    Q_UNUSED(app);
    FileHandler::setDownloadsDirectoryOverride(folder.path());

    test::FakeTimerSource clock;
    HttpTransferServer::Options options;
    options.bindAddress = QHostAddress::LocalHost;
    options.port = 0;
    options.timers = &clock;
    options.maxLiveSessions = 4;
    options.slowUploadWindow = std::chrono::seconds(2);
    options.slowUploadFloor = 64;
    auto server = std::make_unique<HttpTransferServer>(options);
    // Ends per file (session ids are never reused), and uploads sent for it:
    // each upload ends once at most, and a file never uploaded ends once.
    QHash<QString, int> ends;
    QHash<QString, int> uploads;
    const auto ended = [&](const QString& sessionId, const QString& fileId) {
        const QString key = sessionId + QLatin1Char('/') + fileId;
        if (++ends[key] > std::max(1, uploads.value(key)))
            __builtin_trap();
    };
    server->onTransferRequest = [](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
        return QtFuture::makeReadyFuture(true);
    };
    server->onFileReceived = [&](const QString& s, const QString& f, const QString&) { ended(s, f); };
    server->onFileError = [&](const QString& s, const QString& f, const QString&) { ended(s, f); };
    server->onFileCancelled = [&](const QString& s, const QString& f) { ended(s, f); };
    server->onFilesCancelled = [&](const QString& s, const QStringList& files) {
        for (const QString& f : files)
            ended(s, f);
    };
    server->onFilesFailed = [&](const QString& s, const QStringList& files, const QString&) {
        for (const QString& f : files)
            ended(s, f);
    };
    const auto port = server->startServer(NearbyDevice("fuzz0001", "Fuzz", "127.0.0.1", 53318));
    if (!port)
        return 0;

    std::vector<std::unique_ptr<QTcpSocket>> sockets(6);
    int sessions = 0;
    Script s { data, size };
    for (int ops = 0; s.more() && ops < 64; ++ops) {
        const uint8_t op = s.next();
        const size_t k = s.next() % sockets.size();
        auto& socket = sockets[k];
        const auto open = [&] {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                return;
            socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(1 + k)));
            socket->connectToHost(QHostAddress::LocalHost, *port);
            socket->waitForConnected(1000);
        };
        const QByteArray session = "s" + QByteArray::number(sessions > 0 ? s.next() % sessions : 0);
        const QByteArray file = QByteArray::number(s.next() % 3);
        switch (op % 8) {
        case 0: { // prepare up to three small files
            open();
            const int files = 1 + s.next() % 3;
            QByteArray list;
            for (int i = 0; i < files; ++i)
                list += (i ? "," : "") + QByteArray("{\"id\":\"") + QByteArray::number(i) + "\",\"name\":\"f"
                    + QByteArray::number(i) + ".bin\",\"size\":" + QByteArray::number(s.next() % 200) + "}";
            const QByteArray id = "s" + QByteArray::number(sessions++);
            socket->write(post("/api/v1/prepare",
                "{\"sessionId\":\"" + id + "\",\"sender\":{\"id\":\"p\",\"name\":\"P\"},\"files\":[" + list + "]}"));
            break;
        }
        case 1: { // an upload head with a declared length, and part of its body
            open();
            // A file that failed may be sent again, and end again.
            ++uploads[QString::fromLatin1(session + '/' + file)];
            const int length = s.next() % 200;
            socket->write("POST /api/v1/upload?sessionId=" + session + "&fileId=" + file
                + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n"
                + QByteArray(s.next() % 220, 'z'));
            break;
        }
        case 2: // more body bytes
            if (socket)
                socket->write(QByteArray(s.next() % 64, 'y'));
            break;
        case 3: // a cancel of one file or the whole session
            open();
            socket->write(post("/api/v1/cancel?sessionId=" + session + (s.next() % 2 ? "&fileId=" + file : ""), {}));
            break;
        case 4: // hang up, politely or not
            if (socket) {
                if (s.next() % 2)
                    socket->abort();
                else
                    socket->disconnectFromHost();
            }
            break;
        case 5: // the session clock jumps
            clock.advance(int(s.next()) * 250);
            break;
        case 6: // this side cancels a file
            server->cancelIncomingFile(QString::fromLatin1(session), QString::fromLatin1(file));
            break;
        case 7: { // raw bytes
            open();
            const size_t n = std::min<size_t>(s.next(), s.size - s.at);
            // Uploads only through the step above, which counts them.
            QByteArray raw(reinterpret_cast<const char*>(s.data + s.at), qsizetype(n));
            raw.replace("upload", "uplXad");
            socket->write(raw);
            s.at += n;
            break;
        }
        }
        if (socket)
            socket->flush();
        settle();
    }
    clock.advance(5000);
    settle();
    server->stopServer();
    settle();
    sockets.clear();
    server.reset();
    settle();
    // Nothing half-received stays behind.
    QDirIterator partial(
        folder.path(), { QStringLiteral("recv_*") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (partial.hasNext())
        __builtin_trap();
    for (const QString& stored : QDir(folder.path()).entryList(QDir::Files))
        QFile::remove(QDir(folder.path()).filePath(stored));
    return 0;
}
