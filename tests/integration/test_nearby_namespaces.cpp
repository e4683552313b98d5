// Two flurbeam-peer processes in two network namespaces joined by a veth
// pair: A in receive mode, B in active discovery finds A on its own and sends
// three files (one of 1 GiB) with a batch pause and a per-file cancel; then B
// offers an air grab that A claims outside receive mode, and the file arrives;
// so it does when B announces one of two addresses and sends from the other.
// The test re-runs itself through scripts/netns.sh; without root it is skipped.
#include "support/files.h"
#include "support/netns.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace flurbeam::test;

namespace {

// A file of `mib` MiB whose every MiB differs.
bool makeFile(const QString& path, int mib, int extraBytes = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (int i = 0; i < mib; ++i) {
        memcpy(block.data(), &i, sizeof i);
        if (f.write(block) != block.size())
            return false;
    }
    return f.write(block.left(extraBytes)) == extraBytes;
}

QStringList visibleFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

class TestNearbyNamespaces : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void receiverFoundAndBatchSent();
    void airGrabClaimedAndSent();
    void airGrabFromASenderWithTwoAddresses();

private:
    QTemporaryDir _tmp { QDir::tempPath() + "/flurbeam-nearby-XXXXXX" };
    QString _big, _mid, _small, _grab;
};

void TestNearbyNamespaces::initTestCase()
{
    QVERIFY(_tmp.isValid());
    QDir(_tmp.path()).mkpath("out");
    _big = _tmp.filePath("out/big.bin");
    _mid = _tmp.filePath("out/cancelled.bin");
    _small = _tmp.filePath("out/small notes.txt");
    _grab = _tmp.filePath("out/grabbed.png");
    QVERIFY(makeFile(_big, 1024));
    QVERIFY(makeFile(_mid, 256));
    QVERIFY(makeFile(_small, 0, 100'000));
    QVERIFY(makeFile(_grab, 3, 12345));
}

void TestNearbyNamespaces::receiverFoundAndBatchSent()
{
    const QString ipA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
    const QString inbox = _tmp.filePath("inbox");
    QDir().mkpath(inbox);

    NamespacePeer receiver(qEnvironmentVariable("FLURBEAM_NETNS_A"), { "receive", "--dir", inbox, "--name", "Alpha" });
    QVERIFY(receiver.waitFor("listening"));
    NamespacePeer sender(qEnvironmentVariable("FLURBEAM_NETNS_B"),
        { "send", "--to-name", "Alpha", "--name", "Bravo", "--pause-at", QString::number(64 << 20), "--pause-ms",
            "1500", "--cancel-index", "1", "--cancel-at", QString::number(1 << 20), _big, _mid, _small });

    // Found by discovery alone, at its LAN address.
    const auto found = sender.waitFor("found", 20000,
        [](const QJsonObject& l) { return l.value("device").toObject().value("name").toString() == "Alpha"; });
    QVERIFY(found);
    QCOMPARE(found->value("device").toObject().value("ip").toString(), ipA);
    QVERIFY(sender.waitFor("connection"));
    QCOMPARE(sender.waitFor("connection")->value("ok").toBool(), true);

    const auto done = sender.waitFor("done", 240000);
    QVERIFY(done);
    QCOMPARE(sender.finish(), 0);

    // The reports of the batch, in order: file 0 sent (paused once on the way),
    // file 1 cancelled, file 2 sent.
    const QList<QJsonObject> results = sender.all("result");
    QCOMPARE(results.size(), 3);
    QCOMPARE(results[0].value("index").toInt(), 0);
    QVERIFY(results[0].value("ok").toBool());
    QCOMPARE(results[1].value("index").toInt(), 1);
    QVERIFY(results[1].value("cancelled").toBool());
    QCOMPARE(results[2].value("index").toInt(), 2);
    QVERIFY(results[2].value("ok").toBool());
    QVERIFY(!done->value("ok").toBool()); // a cancelled file makes the batch answer false
    QCOMPARE(sender.all("paused").size(), 1);
    QCOMPARE(sender.all("resumed").size(), 1);
    // Nothing of file 0 moved while the batch was paused.
    const qint64 pausedAt = sender.all("paused").first().value("tMono").toInteger();
    const qint64 resumedAt = sender.all("resumed").first().value("tMono").toInteger();
    QVERIFY(resumedAt - pausedAt >= 1400);
    qint64 lastBeforePause = 0;
    for (const QJsonObject& p : sender.all("progress")) {
        const qint64 t = p.value("tMono").toInteger();
        if (p.value("index").toInt() != 0)
            continue;
        if (t <= pausedAt)
            lastBeforePause = p.value("sent").toInteger();
        else if (t < resumedAt - 200)
            QVERIFY2(p.value("sent").toInteger() <= lastBeforePause + (8 << 20), "bytes moved while paused");
    }

    // The receiver stored the two sent files, byte for byte, and nothing else.
    QVERIFY(receiver.waitFor("received", 20000,
        [](const QJsonObject& l) { return l.value("path").toString().endsWith("small notes.txt"); }));
    QStringList stored = visibleFiles(inbox);
    stored.sort();
    QCOMPARE(stored, (QStringList { "big.bin", "small notes.txt" }));
    QCOMPARE(sha256Of(inbox + "/big.bin"), sha256Of(_big));
    QCOMPARE(sha256Of(inbox + "/small notes.txt"), sha256Of(_small));
    // The receiver reports the cancelled file cancelled, once. The sender
    // aborts the upload before it posts the cancel, so a broken upload the
    // receiver noticed first is an error before it; one whose bytes were
    // still being read when the cancel came ends with no error at all.
    const QString cancelledId = results[1].value("fileId").toString();
    QVERIFY(!cancelledId.isEmpty());
    QVERIFY(receiver.waitFor(
        "cancelled", 20000, [&](const QJsonObject& l) { return l.value("fileId").toString() == cancelledId; }));
    QStringList seen;
    for (const QJsonObject& l : receiver.lines()) {
        const QString event = l.value("event").toString();
        if (l.value("fileId").toString() == cancelledId && (event == "error" || event == "cancelled"))
            seen << event;
    }
    QVERIFY2(seen == QStringList({ "error", "cancelled" }) || seen == QStringList { "cancelled" },
        qPrintable(seen.join(", ")));
    receiver.stop();
    QVERIFY(receiver.waitFor("stopped"));
}

void TestNearbyNamespaces::airGrabClaimedAndSent()
{
    const QString ipB = qEnvironmentVariable("FLURBEAM_NETNS_IP_B");
    const QString inbox = _tmp.filePath("claims");
    QDir().mkpath(inbox);

    // A claims outside receive mode: it takes a batch only from the device
    // whose offer it claimed.
    NamespacePeer claimer(qEnvironmentVariable("FLURBEAM_NETNS_A"), { "claim", "--dir", inbox, "--name", "Alpha" });
    QVERIFY(claimer.waitFor("ready"));
    NamespacePeer grabber(qEnvironmentVariable("FLURBEAM_NETNS_B"), { "grab", "--name", "Bravo", _grab });
    QVERIFY(grabber.waitFor("staged"));

    const auto offer = claimer.waitFor("offer");
    QVERIFY(offer);
    QCOMPARE(offer->value("sender").toObject().value("ip").toString(), ipB);
    const auto claimed = grabber.waitFor("claimed");
    QVERIFY(claimed);
    QCOMPARE(claimed->value("token").toString(), offer->value("token").toString());
    QVERIFY(grabber.waitFor("done", 30000));
    QCOMPARE(grabber.finish(), 0);

    const auto request = claimer.waitFor("request");
    QVERIFY(request);
    QCOMPARE(request->value("senderIp").toString(), ipB);
    QVERIFY(claimer.waitFor("received"));
    QCOMPARE(claimer.finish(), 0);
    QCOMPARE(visibleFiles(inbox), QStringList { "grabbed.png" });
    QCOMPARE(sha256Of(inbox + "/grabbed.png"), sha256Of(_grab));
}

// B's link gets a second network, added first so that B announces it, while
// A is reached over the first one only.
void TestNearbyNamespaces::airGrabFromASenderWithTwoAddresses()
{
    const QString nsB = qEnvironmentVariable("FLURBEAM_NETNS_B");
    const QString ipB = qEnvironmentVariable("FLURBEAM_NETNS_IP_B");
    const QString other = QStringLiteral("10.79.0.2");
    const auto ip = [&](const QStringList& args) { return QProcess::execute("ip", QStringList { "-n", nsB } + args); };
    const auto restore = qScopeGuard([&] {
        ip({ "addr", "flush", "dev", "eth0" });
        ip({ "addr", "add", ipB + "/24", "brd", "+", "dev", "eth0" });
    });
    QCOMPARE(ip({ "addr", "flush", "dev", "eth0" }), 0);
    QCOMPARE(ip({ "addr", "add", other + "/24", "brd", "+", "dev", "eth0" }), 0);
    QCOMPARE(ip({ "addr", "add", ipB + "/24", "brd", "+", "dev", "eth0" }), 0);

    const QString inbox = _tmp.filePath("claims-two");
    QDir().mkpath(inbox);
    NamespacePeer claimer(qEnvironmentVariable("FLURBEAM_NETNS_A"), { "claim", "--dir", inbox, "--name", "Alpha" });
    QVERIFY(claimer.waitFor("ready"));
    NamespacePeer grabber(nsB, { "grab", "--name", "Bravo", _grab });
    const auto staged = grabber.waitFor("staged");
    QVERIFY(staged);
    QCOMPARE(staged->value("device").toObject().value("ip").toString(), other); // the announced one

    QVERIFY(grabber.waitFor("claimed"));
    const auto done = grabber.waitFor("done", 30000);
    QVERIFY(done);
    QVERIFY2(done->value("ok").toBool(), qPrintable(QJsonDocument(*done).toJson(QJsonDocument::Compact)));
    QCOMPARE(grabber.finish(), 0);
    QVERIFY(claimer.waitFor("received"));
    QCOMPARE(claimer.finish(), 0);
    QCOMPARE(visibleFiles(inbox), QStringList { "grabbed.png" });
    QCOMPARE(sha256Of(inbox + "/grabbed.png"), sha256Of(_grab));
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestNearbyNamespaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_nearby_namespaces.moc"
