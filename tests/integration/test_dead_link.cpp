// A sender and a receiver (flurbeam-peer) in two network namespaces joined by
// a veth pair, with a file under way: when the link goes down both sides fail
// the file with "Connection lost" once the keep-alive probes or the data go
// unanswered; a transfer paused for longer than that (the peer's kernel
// still answering) goes on afterwards; a batch its sender gave up (killed,
// the receive folder full, the link cut) ends on the receiver too, and once
// the link is back the sender's cancel ends it there at once. The test
// re-runs itself through scripts/netns.sh; without root it is skipped.
#include "support/netns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace flurbeam::test;

namespace {

const QString kA = qEnvironmentVariable("FLURBEAM_NETNS_A");
const QString kB = qEnvironmentVariable("FLURBEAM_NETNS_B");
const QString kIpA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
// Well past the 30 s the sockets give a silent peer.
constexpr int kPauseMs = 40000;
constexpr int kFailWithinMs = 90000;
// A receiver gives a batch a minute after its last upload ended.
constexpr int kBatchEndsWithinMs = 90000;

QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // Sparse: nothing to write here.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return {};
    return path;
}

int exec(const QString& ns, const QStringList& command)
{
    return QProcess::execute(netnsScript(), QStringList { "exec", ns } + command);
}

// Files of the receiver's batch that have ended, however each ended (a line
// for many files carries their count).
int endedFiles(NamespacePeer& receiver)
{
    int n = int(receiver.all("received").size());
    for (const QString& event : { QStringLiteral("error"), QStringLiteral("cancelled") }) {
        for (const QJsonObject& line : receiver.all(event))
            n += line.value("count").toInt(1);
    }
    return n;
}

// Whether every file the receiver was offered has ended.
bool batchEnded(NamespacePeer& receiver)
{
    const auto request = receiver.waitFor("request", 0);
    return request && endedFiles(receiver) >= request->value("fileCount").toInt();
}

} // namespace

class TestDeadLink : public QObject {
    Q_OBJECT

    QTemporaryDir _root;

    // A receiver in A on its own port, and the sender in B with its controls.
    struct Road {
        QString dir;
        std::unique_ptr<NamespacePeer> receiver;
        std::unique_ptr<NamespacePeer> sender;
    };
    // One file by default: large enough that the upload outlasts the
    // sender's first progress reports (100 ms apart), where the pause is
    // taken, even on a fast link.
    Road _road(const QString& name, int port, const QStringList& senderArgs,
        const QList<qint64>& sizes = { qint64(512) << 20 }, const QStringList& receiverWrapper = {})
    {
        Road road;
        road.dir = _root.filePath(name);
        QDir().mkpath(road.dir);
        road.receiver = std::make_unique<NamespacePeer>(kA,
            QStringList { "http-receive", "--dir", road.dir, "--port", QString::number(port) },
            receiverWrapper.isEmpty() ? QStringList {} : receiverWrapper + QStringList { road.dir });
        if (!road.receiver->waitFor("listening"))
            return road;
        QStringList files;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            files << makeFile(_root, QStringLiteral("%1-%2.bin").arg(name).arg(i), sizes[i]);
            if (files.last().isEmpty())
                return road;
        }
        road.sender = std::make_unique<NamespacePeer>(kB,
            QStringList { "send", "--to", kIpA + ":" + QString::number(port), "--name", name } + senderArgs + files);
        return road;
    }

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }

    // Both ways of standing still longer than the time-out: the sender
    // pauses its upload, and the sender's process is stopped outright (its
    // kernel still answers the receiver's probes).
    void pausedTransferGoesOn()
    {
        Road paused = _road("paused", 53330, { "--pause-at", "1048576", "--pause-ms", QString::number(kPauseMs) });
        // Stopped while it holds a short pause, so that it stops mid-file.
        Road stopped = _road("stopped", 53331, { "--pause-at", "1048576", "--pause-ms", "3000" });
        QVERIFY(paused.sender && stopped.sender);
        QVERIFY(paused.sender->waitFor("paused"));
        QVERIFY(stopped.sender->waitFor("paused"));
        const qint64 pid = stopped.sender->pid();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGSTOP);
        QTest::qWait(kPauseMs);
        ::kill(pid_t(pid), SIGCONT);
        for (Road* road : { &paused, &stopped }) {
            // What both peers said, whole, when the road fails (a message
            // of QTest's is cut short).
            auto said = qScopeGuard([road] {
                qInfo().noquote() << "sender:\n" + road->sender->text() + "\nreceiver:\n" + road->receiver->text();
            });
            const auto result = road->sender->waitFor("result", 120000);
            QVERIFY(result);
            QVERIFY2(result->value("ok").toBool(), qPrintable(result->value("error").toString()));
            QVERIFY(road->receiver->waitFor("received", 30000));
            QVERIFY(road->receiver->all("error").isEmpty());
            said.dismiss();
        }
    }

    // Batches their sender gave up without a word (killed, or stopped by a
    // full receive folder): the receiver ends the files still to come a
    // minute after the last upload ended.
    void abandonedBatchesEndOnTheReceiver()
    {
        const qint64 big = qint64(512) << 20;
        const QStringList holdInBigFile { "--pause-at", "1048576", "--pause-ms", "600000" };
        // Killed while it holds its second file of four.
        Road killed = _road("killed", 53333, holdInBigFile, { 4096, big, 4096, 4096 });
        // A receive folder of 5 MiB, in a mount namespace of the receiver's
        // own, offered eight files of 1 MiB: the sender stops at the first
        // that does not fit.
        const QStringList smallDisk { "unshare", "-m", "sh", "-c",
            "mount -t tmpfs -o size=5m flurbeam-full \"$1\" && shift && exec \"$@\"", "sh" };
        Road full = _road("full", 53334, {}, QList<qint64>(8, qint64(1) << 20), smallDisk);
        QVERIFY(killed.sender && full.sender);
        QVERIFY(killed.sender->waitFor("paused"));
        const qint64 pid = killed.sender->pid();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(full.sender->waitFor("done", 30000));
        QVERIFY(full.receiver->waitFor("received"));
        QVERIFY(full.receiver->waitFor(
            "error", 30000, [](const QJsonObject& l) { return l.value("error").toString().contains("No space"); }));
        for (Road* road : { &killed, &full })
            QTRY_VERIFY_WITH_TIMEOUT(batchEnded(*road->receiver), kBatchEndsWithinMs);
        // Each of the eight ended once: the sender's cancel, which follows
        // the refusal, ends only the files that had not ended.
        const auto told = full.receiver->waitFor("cancelled", 30000);
        QVERIFY(told);
        const QList<QJsonObject> failed = full.receiver->all("error");
        QCOMPARE(failed.size(), 1);
        QCOMPARE(endedFiles(*full.receiver), 8);
        QCOMPARE(int(full.receiver->all("received").size()) + told->value("count").toInt(1), 7);
        // The killed sender could tell nobody: its last two files end here.
        const QList<QJsonObject> stopped = killed.receiver->all("error");
        QCOMPARE(stopped.size(), 2); // the file it was sending, then the rest
        QCOMPARE(stopped[1].value("error").toString(), QString("The sender stopped sending"));
        QCOMPARE(stopped[1].value("count").toInt(), 2);
    }

    // The receiver's link goes down under a batch of two and comes back once
    // the sender has given up: the batch ends on the receiver as well.
    void batchUnderACutLinkEndsOnTheReceiver()
    {
        const qint64 big = qint64(512) << 20;
        Road cut = _road("cut", 53335, { "--pause-at", "1048576", "--pause-ms", "3000" }, { big, 4096 });
        QVERIFY(cut.sender);
        QVERIFY(cut.sender->waitFor("paused"));
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "down" }), 0);
        const auto gaveUp = cut.sender->waitFor("done", kFailWithinMs);
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "up" }), 0);
        QVERIFY(gaveUp);
        QVERIFY(!gaveUp->value("ok").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(batchEnded(*cut.receiver), kBatchEndsWithinMs);
        QVERIFY(cut.receiver->all("received").isEmpty());
    }

    // The receiver's link goes down while the sender holds a paused upload
    // and then sends on: neither side waits for TCP's minutes or its hour.
    void vanishedPeerFailsOnBothSides()
    {
        Road road = _road("vanished", 53332, { "--pause-at", "1048576", "--pause-ms", "3000" });
        QVERIFY(road.sender);
        QVERIFY(road.sender->waitFor("paused"));
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "down" }), 0);
        const auto sent = road.sender->waitFor("result", kFailWithinMs);
        QVERIFY(sent);
        QVERIFY(!sent->value("ok").toBool());
        QVERIFY2(
            sent->value("error").toString().startsWith("Connection lost"), qPrintable(sent->value("error").toString()));
        const auto received = road.receiver->waitFor("error", kFailWithinMs);
        QVERIFY(received);
        QVERIFY2(received->value("error").toString().startsWith("Connection lost"),
            qPrintable(received->value("error").toString()));
        QVERIFY(road.receiver->all("received").isEmpty());
    }

    // The receiver's link comes back after both sides gave the upload up: the
    // sender's cancel, told again, ends the batch on the receiver as well,
    // instead of leaving it waiting for the files that will never come.
    void givenUpBatchEndsOnTheReceiverOnceItIsBack()
    {
        // Up again after the test before.
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "up" }), 0);
        Road road = _road("back", 53333, { "--pause-at", "1048576", "--pause-ms", "3000", "--linger-ms", "120000" },
            { qint64(512) << 20, 4096 });
        QVERIFY(road.sender);
        QVERIFY(road.sender->waitFor("paused"));
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "down" }), 0);
        const auto sent = road.sender->waitFor("result", kFailWithinMs);
        QVERIFY(sent);
        QVERIFY(!sent->value("ok").toBool());
        QVERIFY(road.receiver->waitFor("error", kFailWithinMs));
        QVERIFY(road.receiver->all("cancelled").isEmpty());
        QCOMPARE(exec(kA, { "ip", "link", "set", "eth0", "up" }), 0);
        const auto cancelled = road.receiver->waitFor("cancelled", 90000);
        QVERIFY(cancelled);
        // The file that was under way had its end, "Connection lost": the
        // cancel ends only the one still to come.
        QCOMPARE(cancelled->value("count").toInt(1), 1);
        QVERIFY(cancelled->value("fileId").toString() != sent->value("fileId").toString());
        QVERIFY(batchEnded(*road.receiver));
        QCOMPARE(endedFiles(*road.receiver), 2);
    }
};

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestDeadLink test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dead_link.moc"
