// A receiver and a sender (flurbeam-peer) in two network namespaces joined by
// a veth pair, with a batch under way: the receiver stops receiving, or its
// receive folder is moved, deleted or made read-only. Each side says what
// happened, the sender ends the batch there without trying the files after
// it, and nothing staged is left behind. The test re-runs itself through
// scripts/netns.sh; without root it is skipped.
#include "support/files.h"
#include "support/netns.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam::test;

namespace {

const QString kA = qEnvironmentVariable("FLURBEAM_NETNS_A");
const QString kB = qEnvironmentVariable("FLURBEAM_NETNS_B");
const QString kIpA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
const QString kStopped = QStringLiteral("The receiver stopped receiving");
const QString kRestRefused = QStringLiteral("Transfer cancelled after the receiving device refused a file");

// Runs a command in the receiver's mount namespace (its own, made by ip
// netns exec), so that what it mounts there reaches nobody else.
int inMountsOf(qint64 pid, const QStringList& command)
{
    return QProcess::execute(QStringLiteral("nsenter"),
        QStringList { QStringLiteral("-t"), QString::number(pid), QStringLiteral("-m"), QStringLiteral("--") }
            + command);
}

// Files of the receiver's batch that ended, however (a line for many
// files carries their count).
int endedFiles(NamespacePeer& receiver)
{
    int n = int(receiver.all("received").size());
    for (const QString& event : { QStringLiteral("error"), QStringLiteral("cancelled") }) {
        for (const QJsonObject& line : receiver.all(event))
            n += line.value("count").toInt(1);
    }
    return n;
}

// Partial files left in a receive folder's staging folder.
QStringList staged(const QString& folder)
{
    return entriesOf(QDir(folder).filePath(QStringLiteral(".flurbeam-staging")));
}

} // namespace

class TestReceiverEndsBatch : public QObject {
    Q_OBJECT

    QTemporaryDir _root;

    struct Road {
        QString dir;
        std::unique_ptr<NamespacePeer> receiver;
        std::unique_ptr<NamespacePeer> sender;
    };
    // Three files, the first large enough to be under way when the test acts.
    Road _road(const QString& name, int port, const QStringList& senderArgs, qint64 first)
    {
        Road road;
        road.dir = _root.filePath(name);
        QDir().mkpath(road.dir);
        road.receiver = std::make_unique<NamespacePeer>(
            kA, QStringList { "receive", "--dir", road.dir, "--port", QString::number(port) });
        if (!road.receiver->waitFor("listening"))
            return road;
        const QDir files(_root.path());
        const QStringList paths { makeSparseFile(files, name + "-0.bin", first),
            makeSparseFile(files, name + "-1.bin", 4096), makeSparseFile(files, name + "-2.bin", 4096) };
        if (paths.contains(QString()))
            return road;
        road.sender = std::make_unique<NamespacePeer>(kB,
            QStringList { "send", "--to", kIpA + ":" + QString::number(port), "--name", name } + senderArgs + paths);
        return road;
    }

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }

    // The receiver stops receiving (its program ends) while the first file
    // is held paused, and while its bytes stream: every file of the sender
    // reads that the receiver stopped receiving, and the receiver ends them
    // all as cancelled.
    void receiverThatStopsReceivingSaysSo_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("held paused") << true;
        QTest::newRow("streaming") << false;
    }
    void receiverThatStopsReceivingSaysSo()
    {
        QFETCH(bool, paused);
        const QString name = paused ? "held" : "streaming";
        // Streaming: long enough on any link to be stopped in the middle.
        Road road = _road(name, paused ? 53340 : 53341,
            paused ? QStringList { "--pause-at", "1048576", "--pause-ms", "600000" } : QStringList {},
            paused ? qint64(512) << 20 : qint64(16) << 30);
        QVERIFY(road.sender);
        if (paused) {
            QVERIFY(road.sender->waitFor("paused"));
        } else {
            // Under way at the receiver: its bytes are being stored.
            QVERIFY2(road.receiver->waitFor("progress", 60000,
                         [](const QJsonObject& l) { return l.value("bytes").toDouble() > (1 << 20); }),
                qPrintable(road.receiver->text() + "\n" + road.sender->text()));
        }
        road.receiver->stop();
        QVERIFY(road.receiver->waitFor("stopped"));
        const auto done = road.sender->waitFor("done", 60000);
        QVERIFY(done);
        QVERIFY(!done->value("ok").toBool());
        const QList<QJsonObject> results = road.sender->all("result");
        QCOMPARE(results.size(), 3);
        for (const QJsonObject& r : results) {
            QVERIFY2(r.value("cancelled").toBool(), qPrintable(r.value("error").toString()));
            QCOMPARE(r.value("error").toString(), kStopped);
        }
        QCOMPARE(endedFiles(*road.receiver), 3);
        QVERIFY(road.receiver->all("error").isEmpty());
        QCOMPARE(staged(road.dir), QStringList());
    }

    // The receive folder is moved, deleted or made read-only while the first
    // file is on its way: the file fails with what happened on both sides,
    // the rest of the batch follows it, and its staged bytes are gone.
    void receiveFolderChangedMidBatch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("renamed") << "rename"
                                 << "The receive folder was moved or renamed while the file was arriving";
        QTest::newRow("deleted") << "delete"
                                 << "The receive folder was deleted while the file was arriving";
        QTest::newRow("read-only") << "read-only"
                                   << "The receive folder cannot be written (Read-only file system)";
    }
    void receiveFolderChangedMidBatch()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        static int port = 53350;
        Road road = _road(change, port++, { "--pause-at", "1048576", "--pause-ms", "8000" }, qint64(512) << 20);
        QVERIFY(road.sender);
        QVERIFY(road.sender->waitFor("paused"));
        QTRY_VERIFY(!staged(road.dir).isEmpty()); // the first file's bytes so far
        const QString moved = road.dir + "-moved";
        if (change == "rename") {
            QVERIFY(QDir().rename(road.dir, moved));
        } else if (change == "delete") {
            QVERIFY(QDir(road.dir).removeRecursively());
        } else {
            // Root writes through permissions: a read-only mount, the receiver's alone.
            const qint64 pid = road.receiver->pid();
            QCOMPARE(inMountsOf(pid, { "mount", "--bind", road.dir, road.dir }), 0);
            QCOMPARE(inMountsOf(pid, { "mount", "-o", "remount,bind,ro", road.dir }), 0);
        }
        const auto done = road.sender->waitFor("done", 60000);
        QVERIFY(done);
        const QList<QJsonObject> results = road.sender->all("result");
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[0].value("error").toString(), "Receiving device refused the file: " + reason);
        QCOMPARE(results[1].value("error").toString(), kRestRefused);
        QCOMPARE(results[2].value("error").toString(), kRestRefused);
        const auto failed = road.receiver->waitFor("error");
        QVERIFY(failed);
        QCOMPARE(failed->value("error").toString(), reason);
        // The sender's cancel ends the rest on the receiver.
        QTRY_VERIFY_WITH_TIMEOUT(endedFiles(*road.receiver) >= 3, 30000);
        QVERIFY(road.receiver->all("received").isEmpty());
        // Wherever the folder went (or under the mount), nothing staged.
        QCOMPARE(staged(road.dir), QStringList());
        QCOMPARE(staged(moved), QStringList());
        road.receiver->stop();
        QVERIFY(road.receiver->waitFor("stopped"));
    }
};

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestReceiverEndsBatch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_receiver_ends_batch.moc"
