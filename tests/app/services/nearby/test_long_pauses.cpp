// Pauses of 75 s against receivers with their own limits (a session whose
// uploads have not started a minute after it was accepted is given up):
// taken while the prepare is still out, as the first file ends, and in the
// middle of a file. Each batch completes and every file arrives byte for
// byte. The three run at once, each sender to its own receiver on loopback.
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"
#include "services/support/coro.h"

#include "support/await_future.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// Longer than the receiver's one-minute limit. It also sets the await in pausedBatchesComplete: 75
// s plus 120 s.
constexpr int kPauseMs = 75000;

// Where each Road takes its single pause: while the prepare is out, when f0 completes, or partway
// through f0.
enum class PauseAt { Prepare, FileEnd, MidFile };

// Random bytes; a large file is sparse with a numbered mark every MiB, so
// that a lost, doubled or misplaced piece shows.
QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size, bool sparse)
{
    // An empty return means the file could not be made; the test checks for this.
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    if (!sparse) {
        // For small files only, where size fits in int. fillRange writes size/4 random 32-bit
        // words; 300 KiB and 200 KiB are multiples of 4, so every byte is set.
        QByteArray bytes(int(size), Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
        return path;
    }
    // resize extends the file without writing its body.
    if (!f.resize(size))
        return {};
    // One 16-byte mark at each MiB boundary: the MiB number right-justified with '#', so at 3 MiB
    // it reads ###############3. A 512 MiB file carries marks 0 to 511.
    for (qint64 at = 0; at < size; at += 1 << 20) {
        f.seek(at);
        f.write(QByteArray::number(at / (1 << 20)).rightJustified(16, '#'));
    }
    return path;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    // A file that can't be opened, or a size mismatch, counts as different.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        // Both files advance in step by 1 MiB, and equal sizes keep the reads aligned.
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// One sender with its own receiver on loopback, plus the files it sends, what arrived and what
// went wrong.
struct Road {
    PauseAt at;
    HttpTransferServer receiver;
    NearbyDevice device;
    NearbyService sender;
    QStringList paths;
    // File id to saved path, filled in by the receiver.
    QHash<QString, QString> saved;
    // Every error or cancellation from either side; the test requires it to stay empty.
    QStringList problems;
    bool paused = false;
    QFuture<bool> run;

    static HttpTransferServer::Options receiverOptions()
    {
        HttpTransferServer::Options o;
        o.bindAddress = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port for each of the three receivers.
        o.port = 0;
        return o;
    }
    static NearbyService::Options senderOptions()
    {
        NearbyService::Options o;
        o.serverPort = 0;
        o.serverBindAddress = QStringLiteral("127.0.0.1");
        return o;
    }

    Road(PauseAt where, QStringList files)
        : at(where)
        , receiver(receiverOptions())
        , sender(senderOptions())
        , paths(std::move(files))
    {
        // Accepts every request.
        receiver.onTransferRequest
            = [this](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
                  // The sender pauses while its prepare is still out.
                  if (at == PauseAt::Prepare)
                      pause();
                  return coro::ready(true);
              };
        receiver.onFileReceived
            = [this](const QString&, const QString& id, const QString& path) { saved.insert(id, path); };
        receiver.onFileError = [this](const QString&, const QString& id, const QString& error) {
            problems << "received " + id + ": " + error;
        };
        // value_or(1) still yields a port when startServer returns none.
        const auto port = receiver.startServer(NearbyDevice("rcv", "Receiver", "127.0.0.1", 53318));
        device = NearbyDevice("rcv", "Receiver", "127.0.0.1", int(port.value_or(1)));

        sender.onProgress = [this](const QString&, const QString& id, qint64 sent, qint64 total, double) {
            // Fires only while f0 is partly sent, so the pause lands inside the file.
            if (at == PauseAt::MidFile && id == "f0" && sent > 0 && sent < total)
                pause();
        };
        sender.onFileComplete = [this](const QString&, const QString& id, const QString&) {
            if (at == PauseAt::FileEnd && id == "f0")
                pause();
        };
        sender.onFileError
            = [this](const QString&, const QString& id, const QString& error) { problems << id + ": " + error; };
        sender.onFileCancelled = [this](const QString&, const QString& id) { problems << id + ": cancelled"; };
    }

    void pause()
    {
        // Progress keeps firing, so this flag makes sure only the first call pauses.
        if (paused)
            return;
        paused = true;
        sender.setBatchPaused(true);
        // Resumes after 75 s; with the sender as context, the timer is dropped if the sender is
        // destroyed first.
        QTimer::singleShot(kPauseMs, &sender, [this] { sender.setBatchPaused(false); });
    }

    void start()
    {
        QList<FileTransfer> records;
        for (int i = 0; i < paths.size(); ++i)
            records.append(FileTransfer(QStringLiteral("f%1").arg(i), QFileInfo(paths[i]).fileName(),
                QFileInfo(paths[i]).size(), TransferStatus::pending, false, { .filePath = paths[i] }));
        // The future resolves to whether the whole batch succeeded.
        run = sender.sendFilesStream(paths, device, records);
    }
};

} // namespace

class TestLongPauses : public QObject {
    Q_OBJECT

    QTemporaryDir _files;
    QTemporaryDir _downloads;

private slots:
    void initTestCase()
    {
        QVERIFY(_files.isValid() && _downloads.isValid());
        // Received files land in the temporary downloads directory.
        FileHandler::setDownloadsDirectoryOverride(_downloads.path());
    }

    void pausedBatchesComplete()
    {
        const QString small0 = makeFile(_files, "first.bin", 300 << 10, false);
        const QString small1 = makeFile(_files, "second.bin", 200 << 10, false);
        // Large enough that the upload outlasts the first progress report, where the pause is taken.
        const QString large = makeFile(_files, "large.bin", qint64(512) << 20, true);
        QVERIFY(!small0.isEmpty() && !small1.isEmpty() && !large.isEmpty());

        // Held by pointer because Road's callbacks capture this, so each Road must keep its
        // address while the vector grows.
        std::vector<std::unique_ptr<Road>> roads;
        roads.push_back(std::make_unique<Road>(PauseAt::Prepare, QStringList { small0, small1 }));
        roads.push_back(std::make_unique<Road>(PauseAt::FileEnd, QStringList { small0, small1 }));
        roads.push_back(std::make_unique<Road>(PauseAt::MidFile, QStringList { large, small1 }));
        // All three start before any is awaited, so their pauses overlap.
        for (auto& road : roads)
            road->start();
        for (auto& road : roads) {
            // Each wait allows the 75 s pause plus 120 s, which is 195 s.
            const bool ok = awaitFuture(road->run, kPauseMs + 120000);
            // Checked first, so a batch that finished without pausing fails with that reason.
            QVERIFY2(road->paused, "the pause was never taken");
            QVERIFY2(ok, qPrintable(road->problems.join("; ")));
            QVERIFY2(road->problems.isEmpty(), qPrintable(road->problems.join("; ")));
            QCOMPARE(road->saved.size(), road->paths.size());
            for (int i = 0; i < road->paths.size(); ++i)
                QVERIFY(sameBytes(road->paths.at(i), road->saved.value(QStringLiteral("f%1").arg(i))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLongPauses)
#include "test_long_pauses.moc"
