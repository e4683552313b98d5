// One hostile peer against one receiver, each in its own network namespace:
// flurbeam-hostile floods or tricks the receiver (a flurbeam-peer), and each
// test checks the bound that must hold: the receiver's peak RSS stays under
// the stated limit, a normal peer at another address is still served, and
// nothing is left on disk. The test re-runs itself through scripts/netns.sh;
// without root it is skipped.
#include "support/netns.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace flurbeam::test;

namespace {

QString bin(const QString& name)
{
    return qEnvironmentVariable("FLURBEAM_BIN_DIR") + QLatin1Char('/') + name;
}

// The hostile floods from this second address of namespace B, so that a
// limit per source address never holds back the normal peer at the first.
const QString kHostileIp = QStringLiteral("10.77.0.3");

// A program inside a namespace, with its output lines (JSON and log lines).
class Proc {
public:
    Proc(const QString& ns, const QStringList& command)
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(netnsScript(), QStringList { "exec", ns } + command);
        _process.waitForStarted(10000);
    }
    ~Proc()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }
    qint64 pid() const { return _process.processId(); }

    std::optional<QJsonObject> waitFor(
        const QString& event, int timeoutMs = 60000, const std::function<bool(const QJsonObject&)>& match = {})
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            for (const QJsonObject& line : _json) {
                if (line.value("event").toString() == event && (!match || match(line)))
                    return line;
            }
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return std::nullopt;
            QTest::qWait(20); // every process of the test keeps its output read meanwhile
        }
    }
    // The last line of a hostile command, once it finished.
    std::optional<QJsonObject> result(int timeoutMs = 120000) { return waitFor("result", timeoutMs); }
    QList<QJsonObject> all(const QString& event)
    {
        read();
        QList<QJsonObject> out;
        for (const QJsonObject& line : _json)
            if (line.value("event").toString() == event)
                out.append(line);
        return out;
    }
    int countLines(const QString& needle)
    {
        read();
        int n = 0;
        for (const QString& line : _text)
            n += line.contains(needle) ? 1 : 0;
        return n;
    }
    void stop()
    {
        _process.terminate();
        _process.waitForFinished(20000);
        read();
    }
    QString text()
    {
        read();
        return _text.join(QLatin1Char('\n'));
    }

private:
    void read()
    {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            _text.append(QString::fromUtf8(line));
            if (line.startsWith('{'))
                _json.append(QJsonDocument::fromJson(line).object());
        }
    }
    QProcess _process;
    QList<QJsonObject> _json;
    QStringList _text;
};

// Peak resident set of a process, in MiB, from /proc (it must still run).
double peakRssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QStringList hostile(const QString& command, const QStringList& args)
{
    return QStringList { bin("flurbeam-hostile"), command, "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_A") } + args;
}

// The normal peer: a genuine /info or DISCOVER from the first address of B.
QJsonObject normalPeer(const QString& command, int count)
{
    Proc probe(qEnvironmentVariable("FLURBEAM_NETNS_B"),
        hostile(command, { "--count", QString::number(count), "--interval-ms", "300" }));
    QJsonObject result = probe.result().value_or(QJsonObject());
    if (result.value("ok").toInt() + result.value("answered").toInt() < count)
        qWarning("%s", qPrintable(probe.text()));
    return result;
}

int sessionsWithProgress(Proc& receiver)
{
    QSet<QString> sessions;
    for (const QJsonObject& line : receiver.all("progress"))
        sessions.insert(line.value("sessionId").toString());
    return int(sessions.size());
}

bool runIp(const QStringList& args)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    return ip.waitForFinished(10000) && ip.exitCode() == 0;
}

} // namespace

class TestHostilePeer : public QObject {
    Q_OBJECT
    QString _a;
    QString _b;

    // A receiver in namespace A: http-receive (server only), receive (receive
    // mode of the nearby service), or announce/discover (discovery only).
    std::unique_ptr<Proc> startReceiver(const QStringList& args, const QString& ready = QStringLiteral("listening"))
    {
        auto p = std::make_unique<Proc>(_a, QStringList { bin("flurbeam-peer") } + args);
        if (!p->waitFor(ready))
            qWarning("receiver did not start: %s", qPrintable(p->text()));
        return p;
    }

private slots:
    void initTestCase()
    {
        _a = qEnvironmentVariable("FLURBEAM_NETNS_A");
        _b = qEnvironmentVariable("FLURBEAM_NETNS_B");
        QVERIFY(!_a.isEmpty() && !_b.isEmpty());
        QVERIFY(runIp({ "-n", _b, "addr", "add", kHostileIp + "/24", "dev", "eth0" }));
    }

    void portalSocketThatNeverReads();
    void hugePrepares();
    void airClaimFlood();
    void announceFlood();
    void garbageDatagrams();
    void slowHeaders();
    void longFileName();
    void fullDisk();
    void brokenUploads();
    void heldUploads_data();
    void heldUploads();
    void pausedBatchOutlastsHeldUploads();

private:
    // Four more addresses of B for the floods that come from several.
    QStringList addFloodAddresses()
    {
        const QStringList extra { "10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7" };
        for (const QString& ip : extra) {
            if (!runIp({ "-n", _b, "addr", "add", ip + "/24", "dev", "eth0" }))
                qWarning("could not add %s", qPrintable(ip));
        }
        return extra;
    }
    void removeFloodAddresses(const QStringList& extra)
    {
        for (const QString& ip : extra)
            runIp({ "-n", _b, "addr", "del", ip + "/24", "dev", "eth0" });
    }
};

// Pings on the portal websocket whose pongs are never read: the receiver
// hangs up once 1 MiB waits unread, and takes at most 4 sockets per address.
void TestHostilePeer::portalSocketThatNeverReads()
{
    QTemporaryDir dir;
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path() });
    Proc flood(_b, hostile("ws-flood", { "--sockets", "6", "--seconds", "20", "--bind", kHostileIp }));
    const QJsonObject served = normalPeer("info", 5);
    const auto result = flood.result();
    QVERIFY(result);
    QCOMPARE(result->value("upgraded").toInt(), 4);
    QCOMPARE(result->value("refused").toInt(), 2);
    QVERIFY(result->value("closedByServer").toBool());
    QCOMPARE(served.value("ok").toInt(), 5);
    QCOMPARE(normalPeer("info", 1).value("ok").toInt(), 1);
    const double rss = peakRssMiB(receiver->pid());
    QVERIFY2(rss > 0 && rss < 64, qPrintable(QString::number(rss)));
}

// Prepares of 300,000 and of 100,000 files from one address, and from five:
// a prepare holds at most 100,000 files, an address at most 2 live sessions
// (a third replaces its oldest), the receiver at most 8 (a ninth, from an
// address below its share, replaces the oldest idle one of an address
// holding the most; a tenth from there is refused, and told why).
void TestHostilePeer::hugePrepares()
{
    QTemporaryDir dir;
    // Idle sessions stay for the whole test, however long it takes here.
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path(), "--unstarted-timeout-ms", "600000" });
    {
        Proc tooMany(_b, hostile("prepare-flood", { "--files", "300000", "--count", "4", "--bind", kHostileIp }));
        const auto r = tooMany.result();
        QVERIFY(r);
        QCOMPARE(r->value("accepted").toInt(), 0);
    }
    {
        Proc most(_b, hostile("prepare-flood", { "--files", "100000", "--count", "3", "--bind", kHostileIp }));
        const auto r = most.result();
        QVERIFY(r);
        QCOMPARE(r->value("accepted").toInt(), 3);
    }
    // The first of the three was replaced: its files were cancelled, in one line.
    const auto cancelled = receiver->waitFor("cancelled", 20000);
    QVERIFY(cancelled);
    QCOMPARE(cancelled->value("count").toInt(), 100000);
    QCOMPARE(receiver->all("cancelled").size(), 1);
    const QStringList extra { "10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7" };
    for (const QString& ip : extra)
        QVERIFY(runIp({ "-n", _b, "addr", "add", ip + "/24", "dev", "eth0" }));
    for (const QString& ip : extra.mid(0, 3)) {
        Proc two(_b, hostile("prepare-flood", { "--files", "10", "--count", "2", "--bind", ip }));
        QCOMPARE(two.result().value_or(QJsonObject()).value("accepted").toInt(), 2);
    }
    {
        Proc ninth(_b, hostile("prepare-flood", { "--files", "10", "--count", "1", "--bind", extra.last() }));
        QCOMPARE(ninth.result().value_or(QJsonObject()).value("accepted").toInt(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver->all("cancelled").size(), 2, 20000);
    QCOMPARE(receiver->all("cancelled").last().value("count").toInt(), 100000);
    Proc tenth(_b, hostile("prepare-flood", { "--files", "10", "--count", "1", "--bind", extra.last() }));
    const auto refused = tenth.result();
    QVERIFY(refused);
    QCOMPARE(refused->value("rejected").toInt(), 1);
    QVERIFY(tenth.all("prepare").value(0).value("body").toString().contains("too many transfers"));
    QCOMPARE(normalPeer("info", 3).value("ok").toInt(), 3);
    const double rss = peakRssMiB(receiver->pid());
    QVERIFY2(rss > 0 && rss < 400, qPrintable(QString::number(rss)));
    for (const QString& ip : extra)
        runIp({ "-n", _b, "addr", "del", ip + "/24", "dev", "eth0" });
}

// AIR_CLAIM datagrams with a new device id each, to a device in receive mode:
// the receiver's device map stays bounded, a genuine DISCOVER is still
// answered, and the claimed address is pinged at most once per cleanup cycle.
void TestHostilePeer::airClaimFlood()
{
    QTemporaryDir dir;
    auto receiver = startReceiver({ "receive", "--dir", dir.path() });
    // Listens where the claims say the claimer is, counting the pings.
    Proc pings(
        _b, QStringList { bin("flurbeam-hostile"), "count-connections", "--bind", kHostileIp, "--seconds", "40" });
    QVERIFY(pings.waitFor("listening"));
    Proc flood(
        _b, hostile("udp-flood", { "--kind", "claim", "--seconds", "15", "--rate", "20000", "--bind", kHostileIp }));
    const QJsonObject answered = normalPeer("discover", 10);
    QVERIFY(flood.result());
    QCOMPARE(answered.value("answered").toInt(), 10);
    QCOMPARE(normalPeer("info", 1).value("ok").toInt(), 1);
    const auto counted = pings.result(60000);
    QVERIFY(counted);
    // One ping per 4-s cleanup cycle at most, over 40 s.
    QVERIFY2(counted->value("connections").toInt() <= 12,
        qPrintable(QString::number(counted->value("connections").toInt())));
    const double rss = peakRssMiB(receiver->pid());
    QVERIFY2(rss > 0 && rss < 64, qPrintable(QString::number(rss)));
}

// ANNOUNCE datagrams with a new device id each, to a device looking for
// receivers: it keeps at most 256 devices and still finds the real one.
void TestHostilePeer::announceFlood()
{
    auto sender = startReceiver({ "discover", "--id", "5e0de001" }, QStringLiteral("started"));
    Proc flood(
        _b, hostile("udp-flood", { "--kind", "announce", "--seconds", "15", "--rate", "20000", "--bind", kHostileIp }));
    Proc genuine(_b, QStringList { bin("flurbeam-peer"), "announce", "--id", "9e001111" });
    QVERIFY(sender->waitFor("found", 30000,
        [](const QJsonObject& l) { return l.value("device").toObject().value("id").toString() == "9e001111"; }));
    QVERIFY(flood.result());
    const double rss = peakRssMiB(sender->pid());
    sender->stop();
    const auto end = sender->waitFor("stopped", 20000);
    QVERIFY(end);
    QVERIFY(end->value("devices").toArray().size() <= 256);
    QVERIFY(end->value("devices").toArray().contains("9e001111"));
    QVERIFY2(rss > 0 && rss < 64, qPrintable(QString::number(rss)));
}

// Datagrams that are not discovery packets: one log line per source and 10 s
// at most, and the receiver still answers a genuine DISCOVER.
void TestHostilePeer::garbageDatagrams()
{
    auto receiver = startReceiver({ "announce", "--id", "9e002222" }, QStringLiteral("started"));
    Proc flood(
        _b, hostile("udp-flood", { "--kind", "garbage", "--seconds", "12", "--rate", "20000", "--bind", kHostileIp }));
    const QJsonObject answered = normalPeer("discover", 8);
    const auto sent = flood.result();
    QVERIFY(sent);
    QVERIFY(sent->value("sent").toInt() > 100000);
    QCOMPARE(answered.value("answered").toInt(), 8);
    const double rss = peakRssMiB(receiver->pid());
    receiver->stop();
    const int logged = receiver->countLines(QStringLiteral("Dropped datagram from ") + kHostileIp);
    QVERIFY2(logged >= 1 && logged <= 3, qPrintable(QString::number(logged)));
    QVERIFY2(receiver->countLines(QStringLiteral("suppressed")) >= 1, qPrintable(receiver->text()));
    QVERIFY2(rss > 0 && rss < 64, qPrintable(QString::number(rss)));
}

// 2,000 connections that trickle their header a line at a time: the
// receiver keeps at most 32 from one address and closes the rest, and /info
// is served meanwhile; a header that never ends is cut at the deadline.
void TestHostilePeer::slowHeaders()
{
    {
        QTemporaryDir dir;
        auto receiver = startReceiver({ "http-receive", "--dir", dir.path() });
        Proc flood(_b,
            hostile("slow-headers",
                { "--connections", "2000", "--interval-ms", "1000", "--seconds", "12", "--until-open", "32", "--bind",
                    kHostileIp }));
        QVERIFY(flood.waitFor("opened", 60000));
        const QJsonObject served = normalPeer("info", 3);
        const auto result = flood.result();
        QVERIFY(result);
        QCOMPARE(served.value("ok").toInt(), 3);
        QVERIFY2(result->value("openAtEnd").toInt() <= 32, QJsonDocument(*result).toJson().constData());
        const double rss = peakRssMiB(receiver->pid());
        QVERIFY2(rss > 0 && rss < 64, qPrintable(QString::number(rss)));
    }
    // The deadline, made short for this receiver (30 s by default).
    QTemporaryDir dir;
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path(), "--header-timeout-ms", "2000" });
    Proc flood(_b,
        hostile("slow-headers",
            { "--connections", "20", "--interval-ms", "500", "--seconds", "20", "--bind", kHostileIp }));
    const auto result = flood.result();
    QVERIFY(result);
    QVERIFY2(result->value("openAtEnd").toInt() == 0, QJsonDocument(*result).toJson().constData());
}

// A file name of 300 bytes (two-byte characters) is stored shortened to 255
// bytes, cut between characters, with its extension.
void TestHostilePeer::longFileName()
{
    QTemporaryDir dir;
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path() });
    Proc upload(
        _b, hostile("upload", { "--name-bytes", "300", "--ext", ".txt", "--size", "100000", "--bind", kHostileIp }));
    const auto r = upload.result();
    QVERIFY(r);
    QCOMPARE(r->value("uploadStatus").toInt(), 200);
    const QStringList stored = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(stored.size(), 1);
    const QByteArray name = stored.first().toUtf8();
    QVERIFY2(name.size() <= 255 && name.size() >= 250, name.constData());
    QVERIFY(name.endsWith(".txt"));
    QVERIFY(QString::fromUtf8(name).toUtf8() == name); // no character cut in two
    QCOMPARE(QFileInfo(dir.filePath(stored.first())).size(), 100000);
    QVERIFY(QDir(dir.filePath(".flurbeam-staging")).isEmpty());
}

// A receive folder on a 2 MiB disk: an upload of 8 MiB fails with the reason
// in the reply, the partial file is gone, and a small file still goes in.
void TestHostilePeer::fullDisk()
{
    QTemporaryDir dir;
    // A tmpfs of its own, mounted in the receiver's own mount namespace.
    const QString script = QStringLiteral("mount -t tmpfs -o size=2m flurbeam-full \"$1\" && shift && exec \"$@\"");
    auto receiver = std::make_unique<Proc>(_a,
        QStringList { "unshare", "-m", "sh", "-c", script, "sh", dir.path(), bin("flurbeam-peer"), "http-receive",
            "--dir", dir.path() });
    QVERIFY(receiver->waitFor("listening"));
    // The receiver's view of its folder, inside its mount namespace.
    const QString seen = QStringLiteral("/proc/%1/root%2").arg(receiver->pid()).arg(dir.path());
    {
        Proc upload(
            _b, hostile("upload", { "--name", "big.bin", "--size", QString::number(8 << 20), "--bind", kHostileIp }));
        const auto r = upload.result();
        QVERIFY(r);
        QCOMPARE(r->value("uploadStatus").toInt(), 500);
        QVERIFY2(r->value("body").toString().contains("No space left on the receiving device"),
            qPrintable(r->value("body").toString()));
    }
    QVERIFY(receiver->waitFor("error", 10000));
    QVERIFY(!QFileInfo::exists(seen + "/big.bin"));
    QVERIFY(QDir(seen + "/.flurbeam-staging").isEmpty());
    Proc small(_b, hostile("upload", { "--name", "small.txt", "--size", "1000" }));
    QCOMPARE(small.result().value_or(QJsonObject()).value("uploadStatus").toInt(), 200);
    QVERIFY(QFileInfo::exists(seen + "/small.txt"));
}

// Two prepares of one 1000-byte file from each of four addresses, each
// upload sending one byte and hanging up: none of the eight holds its place,
// and a genuine sender from a fifth address gets its batch through at once.
void TestHostilePeer::brokenUploads()
{
    QTemporaryDir dir;
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path() });
    const QStringList extra { "10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7" };
    for (const QString& ip : extra)
        QVERIFY(runIp({ "-n", _b, "addr", "add", ip + "/24", "dev", "eth0" }));
    const auto removeAddresses = qScopeGuard([&] {
        for (const QString& ip : extra)
            runIp({ "-n", _b, "addr", "del", ip + "/24", "dev", "eth0" });
    });
    for (const QString& ip : extra) {
        for (int i = 0; i < 2; ++i) {
            Proc broken(
                _b, hostile("upload", { "--name", "b.bin", "--size", "1000", "--hang-up-after", "1", "--bind", ip }));
            const auto r = broken.result();
            QVERIFY(r);
            QCOMPARE(r->value("prepareStatus").toInt(), 200);
            QCOMPARE(r->value("sent").toInt(), 1);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver->all("error").size(), 8, 20000);
    QTemporaryDir src;
    QFile genuine(src.filePath("genuine.txt"));
    QVERIFY(genuine.open(QIODevice::WriteOnly) && genuine.write("hello") == 5);
    genuine.close();
    Proc sender(_b,
        { bin("flurbeam-peer"), "http-send", "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_A") + ":53318",
            genuine.fileName() });
    const auto prepared = sender.waitFor("prepare", 30000);
    QVERIFY(prepared);
    QVERIFY2(prepared->value("accepted").toBool(), qPrintable(receiver->text()));
    const auto sent = sender.waitFor("result", 30000);
    QVERIFY(sent);
    QVERIFY(sent->value("ok").toBool());
    QVERIFY(QFileInfo::exists(dir.filePath("genuine.txt")));
}

// Two prepares of one file from each of four addresses, whose uploads send
// their head and one byte, then one byte every 5 s (or nothing), held open:
// a genuine sender from a fifth address, asking again every 10 s as the
// refusal says, gets its file across within nine tries; the upload that made
// way for it was told why and its connection closed.
void TestHostilePeer::heldUploads_data()
{
    QTest::addColumn<int>("trickleMs");
    QTest::newRow("a byte every 5 s") << 5000;
    QTest::newRow("nothing after the first byte") << 0;
}

void TestHostilePeer::heldUploads()
{
    QFETCH(int, trickleMs);
    QTemporaryDir dir;
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path() });
    const QStringList extra = addFloodAddresses();
    const auto removeAddresses = qScopeGuard([&] { removeFloodAddresses(extra); });
    Proc flood(_b,
        hostile("held-uploads",
            { "--bind", extra.join(','), "--per-address", "2", "--trickle-ms", QString::number(trickleMs), "--seconds",
                "200" }));
    const auto opened = flood.waitFor("opened", 60000);
    QVERIFY(opened);
    QCOMPARE(opened->value("held").toInt(), 8);
    // Every upload is open at the receiver (its byte was reported there).
    QTRY_COMPARE_WITH_TIMEOUT(sessionsWithProgress(*receiver), 8, 20000);
    QTemporaryDir src;
    QFile genuine(src.filePath("genuine.txt"));
    QVERIFY(genuine.open(QIODevice::WriteOnly) && genuine.write(QByteArray(100000, 'g')) == 100000);
    genuine.close();
    int tries = 0;
    bool sent = false;
    while (!sent && tries < 9) {
        if (tries > 0)
            QTest::qWait(10000); // the sender's pace, as the refusal asks: not a wait for an event
        ++tries;
        Proc sender(_b,
            { bin("flurbeam-peer"), "http-send", "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_A") + ":53318",
                genuine.fileName() });
        const auto prepared = sender.waitFor("prepare", 30000);
        QVERIFY2(prepared, qPrintable(sender.text()));
        if (!prepared->value("accepted").toBool())
            continue;
        const auto result = sender.waitFor("result", 60000);
        QVERIFY2(result, qPrintable(sender.text()));
        sent = result->value("ok").toBool();
    }
    QVERIFY2(sent, qPrintable(receiver->text()));
    QVERIFY(tries > 1); // young uploads keep their places
    QCOMPARE(QFileInfo(dir.filePath("genuine.txt")).size(), 100000);
    const auto closed = flood.waitFor("closed", 10000);
    QVERIFY(closed);
    QCOMPARE(closed->value("status").toInt(), 500);
    QVERIFY2(closed->value("body").toString().contains("Dropped to make room for another transfer"),
        qPrintable(closed->value("body").toString()));
    QVERIFY(receiver->waitFor("error", 10000,
        [](const QJsonObject& l) { return l.value("error").toString().startsWith("Dropped to make room"); }));
}

// A genuine batch paused before its first byte, from an address that holds
// one place, while four addresses hold uploads open that send nothing and
// ask again for every place they are refused: the paused one is never the
// upload that makes way, and its file arrives once the pause ends.
void TestHostilePeer::pausedBatchOutlastsHeldUploads()
{
    QTemporaryDir dir;
    // Every upload held here counts as moving nothing after a second.
    auto receiver = startReceiver({ "http-receive", "--dir", dir.path(), "--slow-window-ms", "1000" });
    const QStringList extra = addFloodAddresses();
    const auto removeAddresses = qScopeGuard([&] { removeFloodAddresses(extra); });
    QTemporaryDir src;
    QFile genuine(src.filePath("paused.bin"));
    QVERIFY(genuine.open(QIODevice::WriteOnly) && genuine.write(QByteArray(300000, 'p')) == 300000);
    genuine.close();
    Proc sender(_b,
        { bin("flurbeam-peer"), "send", "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_A") + ":53318", "--pause-at",
            "0", "--pause-ms", "25000", "--timeout-ms", "120000", genuine.fileName() });
    const auto paused = sender.waitFor("paused", 30000);
    QVERIFY2(paused, qPrintable(sender.text()));
    const auto request = receiver->waitFor("request", 10000);
    QVERIFY(request);
    const QString genuineSession = request->value("sessionId").toString();
    Proc flood(_b,
        hostile("held-uploads",
            { "--bind", extra.join(','), "--per-address", "2", "--trickle-ms", "0", "--seconds", "15", "--reopen",
                "--reopen-ms", "500" }));
    const auto flooded = flood.result(60000);
    QVERIFY(flooded);
    QCOMPARE(flooded->value("heldAtStart").toInt(), 7); // the paused batch holds the eighth place
    QVERIFY(flooded->value("refused").toInt() >= 2);
    QVERIFY2(flooded->value("refusedBody").toString().contains("too many transfers"),
        qPrintable(flooded->value("refusedBody").toString()));
    const auto done = sender.waitFor("done", 90000);
    QVERIFY2(done, qPrintable(sender.text()));
    QVERIFY2(done->value("ok").toBool(), qPrintable(sender.text()));
    QCOMPARE(QFileInfo(dir.filePath("paused.bin")).size(), 300000);
    for (const QJsonObject& e : receiver->all("error"))
        QVERIFY2(e.value("sessionId").toString() != genuineSession, qPrintable(e.value("error").toString()));
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestHostilePeer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostile_peer.moc"
