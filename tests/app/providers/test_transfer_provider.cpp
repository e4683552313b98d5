// TransferProvider: the derived batch values, the record rules of every
// event, the batch on screen, and the bound on kept records; the cancel of the
// batch on screen against a real send on loopback.
#include "providers/transfer_provider.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"

#include "support/await_future.h"
#include "support/fake_timer_source.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;
using flurbeam::test::awaitFuture;

namespace {

using S = TransferStatus;

FileTransfer file(const QString& id, qint64 size, S status, qint64 sent = 0, double speed = 0)
{
    return FileTransfer(id, id + ".bin", size, status, true, { .transferredBytes = sent, .speed = speed });
}

NearbyDevice peer(const QString& name = QStringLiteral("Peer"))
{
    return NearbyDevice(QStringLiteral("p1"), name, QStringLiteral("10.0.0.2"), 53318);
}

QStringList statuses(const TransferProvider& t)
{
    QStringList out;
    for (const FileTransfer& f : t.currentBatchTransfers())
        out << f.id() + "=" + TransferProvider::statusName(f.status());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<FileTransfer>)

class TestTransferProvider : public QObject {
    Q_OBJECT
private slots:
    void derivedValues_data();
    void derivedValues();
    void sendFilesRegistersTheBatch();
    void progressAndPause();
    void completionFailureAndCancel();
    void pauseAllAndCancelAll();
    void withoutBatchIdsAllActIsOnEveryRecord();
    void batchOnScreen();
    void anIncomingBatchJoinsOnlyOneStillArriving_data();
    void anIncomingBatchJoinsOnlyOneStillArriving();
    void pauseAndCancelActOnTheBatchOnScreenOnly_data();
    void pauseAndCancelActOnTheBatchOnScreenOnly();
    void eventsOfAnotherSessionAreIgnored();
    void recordsAreBounded();
    void batchLargerThanTheBoundIsPrunedInBulk();
    void aWholeSessionCancelledIsAppliedOnce();
    void eachFileEndsOnce_data();
    void eachFileEndsOnce();
    void aFinishedFileThatRunsAgainIsActive();
    void aLargeBatchIsRegisteredInSlices();
    void speedIsWhatMovedLatelyAndFallsToZeroWhenNothingMoves();
    void batchSpeedHoldsFromOneFileToTheNext();
};

void TestTransferProvider::derivedValues_data()
{
    QTest::addColumn<QList<FileTransfer>>("batch");
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("hasActive");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QList<int>>("counts"); // completed, cancelled, failed-or-cancelled
    QTest::addColumn<double>("speed");

    QTest::newRow("in progress first") << QList<FileTransfer> { file("a", 100, S::completed, 40),
        file("b", 100, S::pending), file("c", 100, S::inProgress, 50, 9.5) }
                                       << "c" << true << false << false << qint64(300) << qint64(150) << 0.5
                                       << QList<int> { 1, 0, 0 } << 9.5;
    QTest::newRow("paused before pending")
        << QList<FileTransfer> { file("a", 10, S::pending), file("b", 10, S::paused, 5) } << "b" << true << false
        << false << qint64(20) << qint64(5) << 0.25 << QList<int> { 0, 0, 0 } << 0.0;
    QTest::newRow("all active paused") << QList<FileTransfer> { file("a", 10, S::paused, 2),
        file("b", 10, S::failed, 3) } << "a"
                                       << true << false << true << qint64(20) << qint64(5) << 0.25
                                       << QList<int> { 0, 0, 1 } << 0.0;
    QTest::newRow("finished: the last one")
        << QList<FileTransfer> { file("a", 10, S::completed), file("b", 10, S::cancelled, 4) } << "b" << false << true
        << false << qint64(20) << qint64(14) << 0.7 << QList<int> { 1, 1, 1 } << 0.0;
    QTest::newRow("empty files pending") << QList<FileTransfer> { file("a", 0, S::completed), file("b", 0, S::pending) }
                                         << "b" << true << false << false << qint64(0) << qint64(0) << 0.0
                                         << QList<int> { 1, 0, 0 } << 0.0;
    QTest::newRow("empty files finished")
        << QList<FileTransfer> { file("a", 0, S::completed), file("b", 0, S::failed) } << "b" << false << true << false
        << qint64(0) << qint64(0) << 1.0 << QList<int> { 1, 0, 1 } << 0.0;
    QTest::newRow("over-reported bytes clamp")
        << QList<FileTransfer> { file("a", 10, S::inProgress, 25, 1) } << "a" << true << false << false << qint64(10)
        << qint64(25) << 1.0 << QList<int> { 0, 0, 0 } << 1.0;
}

void TestTransferProvider::derivedValues()
{
    QFETCH(QList<FileTransfer>, batch);
    QFETCH(QString, active);
    TransferProvider t;
    t.handleIncomingBatch(peer(), batch);
    QCOMPARE(t.currentActiveFile()->id(), active);
    QTEST(t.hasActiveBatch(), "hasActive");
    QTEST(t.isBatchComplete(), "complete");
    QTEST(t.isBatchPaused(), "paused");
    QTEST(t.totalBatchBytes(), "total");
    QTEST(t.transferredBatchBytes(), "transferred");
    QTEST(t.batchProgress(), "progress");
    QTEST((QList<int> { t.completedBatchCount(), t.cancelledBatchCount(), t.failedBatchCount() }), "counts");
    QTEST(t.currentBatchSpeed(), "speed");
    // The QML list model shows the same rows.
    QCOMPARE(t.currentBatchModel()->rowCount(), batch.size());
    QCOMPARE(t.currentBatchModel()->get(0).value("id").toString(), batch.first().id());
}

void TestTransferProvider::sendFilesRegistersTheBatch()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    for (const auto& [path, bytes] : { std::pair { a, QByteArray("12345") }, std::pair { b, QByteArray("xy") } }) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TransferProvider t;
    QSignalSpy changed(&t, &TransferProvider::changed);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // No service: the records are registered, nothing is sent.
    QVERIFY(!t.sendFiles(peer("Desk"), { a, b }, nullptr).result());
    const QList<FileTransfer> all = t.transfers();
    QCOMPARE(all.size(), 2);
    // The second is ahead of the first; both ids carry one time and their index.
    QVERIFY(all[0].id().endsWith("_1") && all[1].id().endsWith("_0"));
    const QString stamp = all[1].id().chopped(2);
    QCOMPARE(all[0].id(), stamp + "_1");
    QVERIFY(stamp.toLongLong() >= before);
    QCOMPARE(all[1].status(), S::inProgress);
    QCOMPARE(all[0].status(), S::pending);
    QCOMPARE(all[1].fileSize(), 5);
    QCOMPARE(*all[1].filePath(), a);
    QCOMPARE(all[1].fileName(), QString("a.txt"));
    QVERIFY(!all[1].isIncoming());
    QCOMPARE(t.currentBatchIds(), (QStringList { stamp + "_0", stamp + "_1" }));
    QCOMPARE(t.activeTransfer()->id(), stamp + "_0");
    QCOMPARE(*t.peerName(), QString("Desk"));
    QVERIFY(changed.count() >= 1);

    // A file that cannot be read stops the registration; what came before stays.
    TransferProvider u;
    QVERIFY(!u.sendFiles(peer(), { a, dir.filePath("missing"), b }, nullptr).result());
    QCOMPARE(u.transferCount(), 1);
    QVERIFY(!u.sendFiles(peer(), {}, nullptr).result());
}

void TestTransferProvider::progressAndPause()
{
    TransferProvider t;
    t.handleIncomingBatch(peer(), { file("a", 100, S::pending), file("b", 100, S::pending) }, "s1");
    t.updateTransferProgress("a", 10, 0, 50.0); // a total of 0 keeps the size
    QCOMPARE(t.findTransfer("a")->fileSize(), 100);
    QCOMPARE(t.findTransfer("a")->status(), S::inProgress);
    t.updateTransferProgress("a", 20, 200, 60.0);
    QCOMPARE(t.findTransfer("a")->fileSize(), 200);

    t.setTransferPaused("a", true);
    QCOMPARE(t.findTransfer("a")->status(), S::paused);
    QCOMPARE(t.findTransfer("a")->speed(), 0.0);
    // Progress of a paused file: bytes grow, it stays paused at speed 0.
    t.updateTransferProgress("a", 30, 200, 70.0);
    QCOMPARE(t.findTransfer("a")->transferredBytes(), 30);
    QCOMPARE(t.findTransfer("a")->status(), S::paused);
    QCOMPARE(t.findTransfer("a")->speed(), 0.0);
    // Resuming: inProgress with bytes, pending without.
    t.setTransferPaused("a", false);
    QCOMPARE(t.findTransfer("a")->status(), S::inProgress);
    t.setTransferPaused("b", true);
    t.setTransferPaused("b", false);
    QCOMPARE(t.findTransfer("b")->status(), S::pending);
    // togglePauseFile flips, and leaves finished files alone.
    t.togglePauseFile("a");
    QCOMPARE(t.findTransfer("a")->status(), S::paused);
    t.togglePauseFile("a");
    QCOMPARE(t.findTransfer("a")->status(), S::inProgress);
    // Unknown ids change nothing.
    QSignalSpy changed(&t, &TransferProvider::changed);
    t.updateTransferProgress("zz", 1, 1, 1);
    t.setTransferPaused("zz", true);
    t.markTransferCompleted("zz", "/x");
    t.markTransferFailed("zz", "e");
    t.markTransferCancelled("zz");
    QCOMPARE(changed.count(), 0);
}

void TestTransferProvider::completionFailureAndCancel()
{
    TransferProvider t;
    int completed = 0;
    t.onBatchCompleted = [&] { ++completed; };
    t.handleIncomingBatch(
        peer(), { file("a", 10, S::inProgress, 3), file("b", 10, S::pending), file("c", 5, S::pending) });
    t.markTransferCompleted("a", "/recv/a.bin");
    QCOMPARE(*t.findTransfer("a")->savedPath(), QString("/recv/a.bin"));
    QCOMPARE(t.findTransfer("a")->transferredBytes(), 10);
    QCOMPARE(t.activeTransfer()->id(), QString("b")); // the first active one
    t.markTransferFailed("b", "disk full");
    QCOMPARE(*t.findTransfer("b")->errorMessage(), QString("disk full"));
    QCOMPARE(completed, 0);
    // A completed file stays completed whatever comes later.
    t.markTransferFailed("a", "late");
    t.markTransferCancelled("a");
    QCOMPARE(t.findTransfer("a")->status(), S::completed);
    // Cancelling the last active file completes the batch once.
    t.markTransferCancelled("c");
    QCOMPARE(*t.findTransfer("c")->errorMessage(), QString("Cancelled"));
    QCOMPARE(completed, 1);
    t.markTransferCancelled("c");
    QCOMPARE(completed, 1);

    // A failure of the last active file does not complete the batch.
    TransferProvider u;
    int uCompleted = 0;
    u.onBatchCompleted = [&] { ++uCompleted; };
    u.handleIncomingBatch(peer(), { file("x", 10, S::inProgress) });
    u.markTransferFailed("x", "gone");
    QCOMPARE(uCompleted, 0);
    // A completion is applied in any status, a failed one too.
    u.markTransferCompleted("x", "/r/x");
    QCOMPARE(u.findTransfer("x")->status(), S::completed);
    QCOMPARE(uCompleted, 1);
}

void TestTransferProvider::pauseAllAndCancelAll()
{
    TransferProvider t;
    int completed = 0;
    t.onBatchCompleted = [&] { ++completed; };
    t.handleIncomingBatch(
        peer(), { file("a", 10, S::paused, 4), file("b", 10, S::inProgress, 0, 3.0), file("c", 10, S::completed, 10) });
    t.togglePauseAll();
    QCOMPARE(statuses(t), (QStringList { "a=paused", "b=paused", "c=completed" }));
    QVERIFY(t.isBatchPaused());
    QCOMPARE(t.findTransfer("b")->speed(), 0.0);
    t.togglePauseAll();
    QCOMPARE(statuses(t), (QStringList { "a=inProgress", "b=pending", "c=completed" }));
    t.cancelAll();
    QCOMPARE(statuses(t), (QStringList { "a=cancelled", "b=cancelled", "c=completed" }));
    QCOMPARE(completed, 1);
    t.cancelAll(); // nothing active any more
    QCOMPARE(completed, 1);
}

void TestTransferProvider::withoutBatchIdsAllActIsOnEveryRecord()
{
    TransferProvider t;
    t.handleIncomingBatch(peer(), { file("a", 10, S::inProgress, 1) });
    t.closeSession();
    t.handleIncomingBatch(peer(), { file("b", 10, S::pending) });
    t.closeSession();
    QVERIFY(t.currentBatchIds().isEmpty());
    t.togglePauseAll();
    QCOMPARE(t.findTransfer("a")->status(), S::paused);
    QCOMPARE(t.findTransfer("b")->status(), S::paused);
    t.cancelAll();
    QCOMPARE(t.findTransfer("a")->status(), S::cancelled);
    QCOMPARE(t.findTransfer("b")->status(), S::cancelled);
    // With no batch ids the batch is the active transfer alone, here none.
    QVERIFY(t.currentBatchTransfers().isEmpty());
    t.handleIncomingBatch(peer(), { file("c", 10, S::pending) });
    t.closeSession();
    t.updateTransferProgress("c", 1, 10, 1.0);
    QCOMPARE(t.currentBatchTransfers().size(), 1);
    QCOMPARE(t.currentBatchModel()->rowCount(), 1);
}

void TestTransferProvider::batchOnScreen()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    QFile f(a);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("1");
    f.close();
    TransferProvider t;
    int started = 0;
    t.onTransferStarted = [&] { ++started; };
    t.setTransferScreenVisible(true);
    t.sendFiles(peer("Desk"), { a }, nullptr);
    // An incoming batch replaces an outgoing one on screen.
    t.handleIncomingBatch(peer("Phone"), { file("in1", 10, S::pending) });
    QCOMPARE(t.currentBatchIds(), QStringList { "in1" });
    QVERIFY(t.isIncomingBatch());
    QCOMPARE(*t.peerName(), QString("Phone"));
    QCOMPARE(started, 1);
    // While the screen shows an incoming batch, the next one joins it...
    t.handleIncomingTransfer(peer("Phone"), file("in2", 10, S::pending));
    QCOMPARE(t.currentBatchIds(), (QStringList { "in1", "in2" }));
    QCOMPARE(t.currentBatchModel()->rowCount(), 2);
    // ...and with the screen closed it starts a new one.
    t.setTransferScreenVisible(false);
    t.handleIncomingTransfer(peer("Phone"), file("in3", 10, S::pending));
    QCOMPARE(t.currentBatchIds(), QStringList { "in3" });
    t.closeSession();
    QVERIFY(t.currentBatchIds().isEmpty() && !t.activeTransfer() && !t.peerName());
    QVERIFY(t.isIncomingBatch());
    QCOMPARE(t.transferCount(), 4);
    // A peer's name is shown without its controls and cut to 120 characters.
    const QVariantMap shown = TransferProvider::transferToMap(
        FileTransfer("x", QString(200, 'n') + QChar(0x202E) + "\n", 1, S::pending, true));
    const QString name = shown.value("displayName").toString();
    QCOMPARE(name.size(), 122); // isolate marks around 119 + the ellipsis
    QVERIFY(!name.contains(QChar(0x202E)) && !name.contains('\n'));
    QCOMPARE(name.at(120), QChar(0x2026));
}

// The receiver's screen shows a batch from Alpha, still arriving or over, and
// the next batch comes from Alpha again or from Bravo: it joins only a batch
// still arriving on a shown screen; otherwise it is a batch of its own, in the
// counts too. Each row keeps its own sender.
void TestTransferProvider::anIncomingBatchJoinsOnlyOneStillArriving_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("firstEnds"); // "" (still arriving), or how its two files end
    QTest::addColumn<QString>("nextFrom");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("peers");
    QTest::newRow("a second sender while the first arrives")
        << true << ""
        << "Bravo" << QStringList { "a1", "a2", "n1", "n2" } << QStringList { "Alpha", "Alpha", "Bravo", "Bravo" };
    QTest::newRow("the same sender while its batch arrives")
        << true << ""
        << "Alpha" << QStringList { "a1", "a2", "n1", "n2" } << QStringList { "Alpha", "Alpha", "Alpha", "Alpha" };
    QTest::newRow("the same sender after its batch arrived")
        << true << "cc"
        << "Alpha" << QStringList { "n1", "n2" } << QStringList { "Alpha", "Alpha" };
    QTest::newRow("another sender after a batch that failed")
        << true << "fx"
        << "Bravo" << QStringList { "n1", "n2" } << QStringList { "Bravo", "Bravo" };
    QTest::newRow("the screen closed while the first arrives")
        << false << ""
        << "Bravo" << QStringList { "n1", "n2" } << QStringList { "Bravo", "Bravo" };
}

void TestTransferProvider::anIncomingBatchJoinsOnlyOneStillArriving()
{
    QFETCH(bool, shown);
    QFETCH(QString, firstEnds);
    QFETCH(QString, nextFrom);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, peers);
    TransferProvider t;
    int started = 0;
    t.onTransferStarted = [&] { ++started; };
    t.setTransferScreenVisible(shown);
    t.handleIncomingBatch(peer("Alpha"), { file("a1", 10, S::pending), file("a2", 10, S::pending) }, "sa");
    for (int i = 0; i < firstEnds.size(); ++i) {
        const QString id = i == 0 ? "a1" : "a2";
        if (firstEnds[i] == 'c')
            t.markTransferCompleted(id, "/tmp/" + id, "sa");
        else if (firstEnds[i] == 'f')
            t.markTransferFailed(id, "Connection lost", "sa");
        else
            t.markTransferCancelled(id, "sa");
    }
    QCOMPARE(t.isBatchComplete(), !firstEnds.isEmpty());
    t.handleIncomingBatch(peer(nextFrom), { file("n1", 10, S::pending), file("n2", 10, S::pending) }, "sn");
    QCOMPARE(t.currentBatchIds(), rows);
    QCOMPARE(t.currentBatchPeers(), peers);
    QCOMPARE(t.currentBatchModel()->rowCount(), rows.size());
    QVERIFY(t.isIncomingBatch());
    QCOMPARE(started, 2);
    // The counts are the batch's own: nothing of an earlier batch is in them.
    t.markTransferCompleted("n1", "/tmp/n1", "sn");
    t.markTransferFailed("n2", "Connection lost", "sn");
    const bool joined = rows.size() == 4;
    QCOMPARE(t.completedBatchCount(), 1);
    QCOMPARE(t.failedBatchCount(), 1);
    QCOMPARE(t.totalBatchBytes(), joined ? 40 : 20);
    QCOMPARE(t.isBatchComplete(), !joined);
}

void TestTransferProvider::pauseAndCancelActOnTheBatchOnScreenOnly_data()
{
    QTest::addColumn<bool>("incomingOnScreen");
    QTest::addColumn<bool>("sendArrives");
    QTest::newRow("an incoming batch over the send") << true << true;
    QTest::newRow("the send itself") << false << false;
}

void TestTransferProvider::pauseAndCancelActOnTheBatchOnScreenOnly()
{
    QFETCH(bool, incomingOnScreen);
    QFETCH(bool, sendArrives);
    QTemporaryDir dir;
    const QString path = dir.filePath("to-b.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100'000, 'b'));
    f.close();
    FileHandler::setDownloadsDirectoryOverride(dir.filePath("inbox"));

    // B takes the batch only when the test says so: the send waits at its
    // request meanwhile, so the cancel lands while it runs.
    HttpTransferServer b({ .bindAddress = QHostAddress::LocalHost, .port = 0 });
    QPromise<bool> answer;
    bool asked = false;
    QStringList stored;
    b.onTransferRequest = [&](const QString&, const NearbyDevice&, const QList<FileTransfer>&, const QString&) {
        asked = true;
        answer.start();
        return answer.future();
    };
    b.onFileReceived = [&](const QString&, const QString&, const QString& saved) { stored << saved; };
    const auto port = b.startServer(NearbyDevice("bbbb0001", "B", "127.0.0.1", 53318));
    QVERIFY(port);

    NearbyService service(NearbyService::Options { .serverPort = 0, .serverBindAddress = "127.0.0.1" });
    TransferProvider t;
    t.setTransferScreenVisible(true);
    const QFuture<bool> sent = t.sendFiles(NearbyDevice("bbbb0001", "B", "127.0.0.1", int(*port)), { path }, &service);
    QTRY_VERIFY(asked);
    if (incomingOnScreen) {
        t.handleIncomingBatch(peer("C"), { file("fromC", 10, S::inProgress, 1) });
        QVERIFY(t.isIncomingBatch());
    }
    // Pausing and resuming reach the send only when it is the batch on screen.
    t.togglePauseAll();
    QCOMPARE(service.batchPaused(), !incomingOnScreen);
    t.togglePauseAll();
    QVERIFY(!service.batchPaused());
    t.cancelAll();
    QCOMPARE(t.findTransfer(incomingOnScreen ? "fromC" : t.transfers().last().id())->status(), S::cancelled);
    answer.addResult(true);
    answer.finish();
    QCOMPARE(awaitFuture(sent), sendArrives);
    if (sendArrives) {
        QTRY_COMPARE(stored.size(), 1);
        QCOMPARE(QFileInfo(stored.first()).size(), 100'000);
    } else {
        QVERIFY(stored.isEmpty());
    }
}

void TestTransferProvider::eventsOfAnotherSessionAreIgnored()
{
    TransferProvider t;
    t.handleIncomingBatch(peer(), { file("1_0", 10, S::pending) }, "sessA");
    t.updateTransferProgress("1_0", 5, 10, 1.0, "sessB");
    QCOMPARE(t.findTransfer("1_0")->transferredBytes(), 0);
    t.updateTransferProgress("1_0", 5, 10, 1.0, "sessA");
    QCOMPARE(t.findTransfer("1_0")->transferredBytes(), 5);
    // Two sessions that reuse a file id each get their own events.
    t.handleIncomingBatch(peer(), { file("1_0", 10, S::pending) }, "sessB");
    t.markTransferCompleted("1_0", "/a", "sessA");
    QCOMPARE(t.findTransfer("1_0")->status(), S::pending); // the newest, sessB's
    QCOMPARE(t.transfers().at(1).status(), S::completed);
}

void TestTransferProvider::recordsAreBounded()
{
    TransferProvider t;
    // One old record that never finished, then many finished batches.
    t.handleIncomingBatch(peer(), { file("old-active", 10, S::inProgress) });
    t.closeSession();
    int n = 0;
    while (n < TransferProvider::kMaxRecords + 3000) {
        QList<FileTransfer> batch;
        for (int i = 0; i < 500; ++i)
            batch << file(QString("f%1").arg(n + i), 1, S::completed, 1);
        t.handleIncomingBatch(peer(), batch);
        n += 500;
        QVERIFY(t.transferCount() <= TransferProvider::kMaxRecords);
    }
    QVERIFY(t.findTransfer("old-active")); // active records stay
    QVERIFY(!t.findTransfer("f0")); // the oldest finished ones went
    QVERIFY(t.findTransfer(QString("f%1").arg(n - 1)));
    // The batch on screen keeps every record.
    QCOMPARE(t.currentBatchTransfers().size(), 500);
    QCOMPARE(t.transferAt(0).id(), QString("f%1").arg(n - 1));
}

void TestTransferProvider::batchLargerThanTheBoundIsPrunedInBulk()
{
    TransferProvider t;
    // Two finished batches, then one incoming batch larger than the bound.
    for (const QString& prefix : { QStringLiteral("a"), QStringLiteral("b") }) {
        QList<FileTransfer> done;
        for (int i = 0; i < 2000; ++i)
            done << file(prefix + QString::number(i), 1, S::completed, 1);
        t.handleIncomingBatch(peer(), done);
        t.closeSession();
    }
    const int big = TransferProvider::kMaxRecords + 5000;
    QList<FileTransfer> batch;
    for (int i = 0; i < big; ++i)
        batch << file(QString("c%1").arg(i), 1, S::pending);
    t.handleIncomingBatch(peer(), batch);
    QTRY_VERIFY(!t.settling()); // registered over a few turns of the loop

    // The finished batches left and the one on screen stayed whole, with
    // the records scanned a few times, not once per record past the bound.
    QCOMPARE(t.transferCount(), big);
    QCOMPARE(t.currentBatchTransfers().size(), big);
    QCOMPARE(t.currentBatchTransfers().first().id(), QString("c0"));
    QCOMPARE(t.currentBatchTransfers().last().id(), QString("c%1").arg(big - 1));
    QVERIFY(!t.findTransfer("a1999") && !t.findTransfer("b1999"));
    QCOMPARE(t.transferAt(big - 1).id(), QString("c0"));
    QVERIFY2(t.pruneRuns() <= 16, qPrintable(QString::number(t.pruneRuns())));

    // Once that batch has finished and another follows, it goes oldest first.
    t.cancelAll();
    t.closeSession();
    t.handleIncomingBatch(peer(), { file("d0", 1, S::pending) });
    for (int i = 1; t.transferCount() > TransferProvider::kMaxRecords; ++i)
        t.handleIncomingBatch(peer(), { file(QString("d%1").arg(i), 1, S::pending) });
    QVERIFY(!t.findTransfer("c0"));
    QVERIFY(t.findTransfer(QString("c%1").arg(big - 1)));
    QVERIFY(t.findTransfer("d0"));
}

void TestTransferProvider::aWholeSessionCancelledIsAppliedOnce()
{
    TransferProvider t;
    QList<FileTransfer> batch;
    QStringList ids;
    for (int i = 0; i < 1000; ++i) {
        ids << QString("w_%1").arg(i);
        batch << file(ids.last(), 10, i == 0 ? S::inProgress : S::pending);
    }
    t.handleIncomingBatch(peer(), batch, "sessW");
    t.markTransferCompleted(ids.first(), "/in/w_0", "sessW");
    int batchEnds = 0;
    t.onBatchCompleted = [&batchEnds] { ++batchEnds; };
    QSignalSpy changed(&t, &TransferProvider::changed);
    QSignalSpy rows(t.currentBatchModel(), &QAbstractItemModel::dataChanged);

    t.markTransfersCancelled(ids, "sessW");
    QCOMPARE(changed.count(), 1);
    // The rows are told as one range, not once each.
    QCOMPARE(rows.count(), 1);
    QCOMPARE(rows.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(rows.first().at(1).toModelIndex().row(), 999);
    QCOMPARE(batchEnds, 1);
    QCOMPARE(t.completedBatchCount(), 1); // a completed file stays completed
    QCOMPARE(t.cancelledBatchCount(), 999);
    QCOMPARE(t.findTransfer("w_5")->errorMessage(), TransferProvider::kCancelledMessage);
    QVERIFY(t.isBatchComplete());
    QCOMPARE(t.activeTransfer()->id(), QString("w_999"));
    // Nothing left to cancel, or another session's ids: no change, no notice.
    t.markTransfersCancelled(ids, "sessW");
    t.markTransfersCancelled({ "w_1" }, "sessX");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(batchEnds, 1);
}

// A file that has ended keeps its end whatever is reported of it later: a
// file that failed (a full disk, a lost link) is not made cancelled by the
// cancel of its whole session, nor failed again by the session's giving up.
void TestTransferProvider::eachFileEndsOnce_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("shown");
    const QString full = QStringLiteral("No space left on the receiving device");
    for (const char* then : { "cancel", "cancel all", "fail", "fail all" }) {
        QTest::addRow("failed, then %s", then) << "fail" << then << "failed: " + full;
        QTest::addRow("completed, then %s", then) << "complete" << then << "completed: ";
        QTest::addRow("cancelled, then %s", then) << "cancel" << then << "cancelled: Cancelled";
    }
}

void TestTransferProvider::eachFileEndsOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(QString, shown);
    TransferProvider t;
    t.handleIncomingBatch(peer(), { file("a", 10, S::inProgress, 4), file("b", 10, S::pending) }, "sessE");
    if (first == "fail")
        t.markTransferFailed("a", "No space left on the receiving device", "sessE");
    else if (first == "complete")
        t.markTransferCompleted("a", "/in/a.bin", "sessE");
    else
        t.markTransferCancelled("a", "sessE");
    if (then == "cancel")
        t.markTransferCancelled("a", "sessE");
    else if (then == "cancel all")
        t.markTransfersCancelled({ "a", "b" }, "sessE");
    else if (then == "fail")
        t.markTransferFailed("a", "Connection lost", "sessE");
    else
        t.markTransfersFailed({ "a", "b" }, "The sender stopped sending", "sessE");
    QTRY_VERIFY(!t.settling());
    const FileTransfer a = *t.findTransfer("a");
    QCOMPARE(TransferProvider::statusName(a.status()) + ": " + a.errorMessage().value_or(QString()), shown);
    // The other file takes the later report, as it had not ended.
    if (then.endsWith("all")) {
        QCOMPARE(t.findTransfer("b")->status(), then == "cancel all" ? S::cancelled : S::failed);
    }
}

void TestTransferProvider::aFinishedFileThatRunsAgainIsActive()
{
    TransferProvider t;
    t.setTransferScreenVisible(true);
    t.handleIncomingBatch(
        peer(), { file("x0", 10, S::inProgress), file("x1", 10, S::pending), file("x2", 10, S::pending) });
    t.markTransferCompleted("x0", "/in/x0");
    t.markTransferFailed("x1", "lost");
    t.markTransferCompleted("x2", "/in/x2");
    QVERIFY(!t.hasActiveBatch());
    // A failed file whose bytes arrive after all runs again.
    t.updateTransferProgress("x1", 4, 10, 2.0);
    QVERIFY(t.hasActiveBatch());
    QCOMPARE(t.currentActiveFile()->id(), QString("x1"));
    // A new record under a finished row's id brings that row back to life.
    t.markTransferCompleted("x1", "/in/x1");
    QVERIFY(!t.hasActiveBatch());
    t.handleIncomingBatch(peer(), { file("x0", 10, S::pending) });
    QVERIFY(t.hasActiveBatch());
}

void TestTransferProvider::aLargeBatchIsRegisteredInSlices()
{
    TransferProvider t;
    QList<FileTransfer> batch;
    QStringList ids;
    const int n = 2 * TransferProvider::kSliceRecords + 10;
    for (int i = 0; i < n; ++i) {
        ids << QString("s_%1").arg(i);
        batch << file(ids.last(), 10, S::pending);
    }
    int batchEnds = 0;
    t.onBatchCompleted = [&batchEnds] { ++batchEnds; };
    t.handleIncomingBatch(peer(), batch, "sessS");
    // The call returns with the first slice shown, not the whole batch.
    QVERIFY(t.currentBatchIds().size() < n);
    QCOMPARE(t.currentBatchModel()->rowCount(), t.currentBatchIds().size());
    QCOMPARE(t.activeTransfer()->id(), QString("s_0"));
    // Events for records of later slices, and for the first, in their order.
    t.updateTransferProgress("s_0", 4, 10, 1.0, "sessS");
    t.markTransferCompleted(ids.at(n - 2), "/in/late", "sessS");
    t.updateTransferProgress(ids.last(), 5, 10, 2.0, "sessS");
    t.markTransferFailed(ids.at(n - 3), "lost", "sessS");
    t.markTransferCancelled(ids.at(n - 3), "sessS");
    t.updateTransferProgress(ids.at(n - 4), 5, 10, 2.0, "sessOther");
    t.markTransfersCancelled(ids, "sessS");
    t.updateTransferProgress(ids.at(n - 5), 6, 10, 2.0, "sessS"); // after its cancel: dropped

    QTRY_VERIFY(!t.settling());
    QCOMPARE(t.currentBatchIds(), ids);
    QCOMPARE(t.currentBatchModel()->rowCount(), n);
    QCOMPARE(t.findTransfer(ids.at(n - 2))->status(), S::completed);
    QCOMPARE(t.findTransfer(ids.at(n - 2))->savedPath(), QString("/in/late"));
    QCOMPARE(t.findTransfer(ids.last())->transferredBytes(), 5);
    QCOMPARE(t.findTransfer(ids.last())->status(), S::cancelled);
    QCOMPARE(t.findTransfer(ids.at(n - 3))->errorMessage(), QString("lost")); // it had failed
    QCOMPARE(t.findTransfer(ids.at(n - 4))->transferredBytes(), 0);
    QCOMPARE(t.findTransfer(ids.at(n - 5))->transferredBytes(), 0);
    QCOMPARE(t.findTransfer("s_0")->status(), S::cancelled);
    QCOMPARE(t.completedBatchCount(), 1);
    QCOMPARE(t.cancelledBatchCount(), n - 2);
    QCOMPARE(t.transferredBatchBytes(), 10 + 5 + 4);
    QVERIFY(t.isBatchComplete());
    QCOMPARE(batchEnds, 1);

    // An outgoing batch as large: the send's answer comes once all are in.
    QTemporaryDir dir;
    QFile one(dir.filePath("one.bin"));
    QVERIFY(one.open(QIODevice::WriteOnly) && one.write("x") == 1);
    one.close();
    t.closeSession();
    auto sent = t.sendFiles(peer(), QStringList(n, one.fileName()), nullptr);
    QVERIFY(t.currentBatchIds().size() < n);
    QVERIFY(!sent.isFinished());
    QCOMPARE(t.activeTransfer()->status(), S::inProgress);
    QVERIFY(!awaitFuture(sent));
    QCOMPARE(t.currentBatchIds().size(), n);
    QCOMPARE(t.totalBatchBytes(), n);

    // Cancelling it all goes row by row too; an event meanwhile comes after it.
    const QString last = t.currentBatchIds().last();
    t.cancelAll();
    QVERIFY(t.cancelledBatchCount() < n);
    t.updateTransferProgress(last, 1, 1, 1.0);
    QTRY_COMPARE(t.cancelledBatchCount(), n);
    QVERIFY(!t.settling());
    QCOMPARE(t.findTransfer(last)->transferredBytes(), 0);
    QVERIFY(t.isBatchComplete());
}

// The shown speed is the bytes of the last seconds, not the sender's average
// since the start; a file whose peer went silent shows 0 after 3 s without
// bytes (no report comes at all then), and moves again with the next bytes.
void TestTransferProvider::speedIsWhatMovedLatelyAndFallsToZeroWhenNothingMoves()
{
    flurbeam::test::FakeTimerSource clock;
    TransferProvider t(nullptr, &clock);
    t.handleIncomingBatch(peer(), { file("a", 10'000'000, S::pending), file("b", 10, S::pending) }, "s1");
    const auto speed = [&] { return t.findTransfer("a")->speed(); };
    t.updateTransferProgress("a", 100'000, 0, 1e6); // the first report: the sender's figure
    QCOMPARE(speed(), 1e6);
    for (int i = 1; i <= 10; ++i) {
        clock.advance(500);
        t.updateTransferProgress("a", 100'000 + i * 50'000, 0, 9e9);
    }
    QCOMPARE(speed(), 100'000.0); // 50 000 bytes every 500 ms
    QCOMPARE(t.currentBatchSpeed(), 100'000.0);

    // The link goes quiet: no more reports.
    QSignalSpy changed(&t, &TransferProvider::changed);
    clock.advance(2999);
    QCOMPARE(speed(), 100'000.0);
    clock.advance(1);
    QCOMPARE(speed(), 0.0);
    QCOMPARE(t.findTransfer("a")->status(), S::inProgress);
    QCOMPARE(t.activeTransfer()->speed(), 0.0);
    QCOMPARE(t.currentBatchSpeed(), 0.0);
    QCOMPARE(changed.count(), 1);
    // A report without new bytes keeps it at 0; new bytes move it again.
    t.updateTransferProgress("a", 600'000, 0, 9e9);
    QCOMPARE(speed(), 0.0);
    clock.advance(1000);
    t.updateTransferProgress("a", 700'000, 0, 2e5);
    QVERIFY(speed() > 0);
    // A finished file is no longer watched.
    t.markTransferCompleted("a", "/tmp/a.bin");
    clock.advance(3000);
    QCOMPARE(clock.activeCount(), 0);
}

// Small files one after another: each starts with a report of no bytes and
// speed 0, yet the batch's speed is what moved across its files of late, so it
// stays up between them; once nothing moves for 3 s it falls to 0 (told at the
// next quiet check, once).
void TestTransferProvider::batchSpeedHoldsFromOneFileToTheNext()
{
    flurbeam::test::FakeTimerSource clock;
    TransferProvider t(nullptr, &clock);
    constexpr qint64 kSize = 200'000;
    t.handleIncomingBatch(peer(),
        { file("a", kSize, S::pending), file("b", kSize, S::pending), file("c", kSize, S::pending),
            file("d", kSize, S::pending) });
    QList<double> between; // the batch's speed as each next file starts
    for (const QString id : { "a", "b", "c" }) {
        t.updateTransferProgress(id, 0, kSize, 0);
        if (id != QStringLiteral("a"))
            between << t.currentBatchSpeed();
        for (qint64 sent = 50'000; sent < kSize; sent += 50'000) {
            clock.advance(50);
            t.updateTransferProgress(id, sent, kSize, 1e6);
        }
        clock.advance(50);
        t.markTransferCompleted(id, "/tmp/" + id);
    }
    QCOMPARE(between.size(), 2);
    for (double speed : between)
        QCOMPARE(speed, 1e6); // 50 000 bytes every 50 ms
    // The last file starts and then nothing more comes.
    t.updateTransferProgress("d", 0, kSize, 0);
    QVERIFY(t.currentBatchSpeed() > 0);
    QSignalSpy changed(&t, &TransferProvider::changed);
    clock.advance(TransferProvider::kQuietMs + TransferProvider::kQuietCheckMs);
    QCOMPARE(t.currentBatchSpeed(), 0.0);
    QCOMPARE(changed.count(), 1);
    // Bytes again: the speed comes back; the finished batch has none.
    clock.advance(100);
    t.updateTransferProgress("d", 100'000, kSize, 5e5);
    clock.advance(100);
    t.updateTransferProgress("d", 150'000, kSize, 5e5);
    QCOMPARE(t.currentBatchSpeed(), 5e5);
    t.markTransferCompleted("d", "/tmp/d");
    QCOMPARE(t.currentBatchSpeed(), 0.0);
    clock.advance(3000);
    QCOMPARE(clock.activeCount(), 0);
}

QTEST_GUILESS_MAIN(TestTransferProvider)
#include "test_transfer_provider.moc"
