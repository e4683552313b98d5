// The /24 sweep, run in this process inside namespace B of a fresh pair,
// against namespace A: a few addresses of the pair's own /24 answer the probe
// without end (flurbeam-hostile-receiver, one kind of endless reply each) and
// one genuine peer (flurbeam-peer http-receive, which never announces itself,
// so only the sweep can find it) answers properly. The sweep must probe the
// whole /24, find the genuine peer, and keep this process's memory bounded.
// The test re-runs itself through scripts/netns.sh; without root it is skipped.
#include "services/http/http_transfer_client.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"

#include "support/netns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// A /proc/self/status figure in MiB (VmRSS, VmHWM).
double statusMiB(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Sets the peak (VmHWM) back to the current RSS.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool runIp(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

// One flurbeam-hostile-receiver inside namespace A.
class HostileReceiver {
public:
    HostileReceiver(const QString& ip, const QString& kind)
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(netnsScript(),
            { "exec", qEnvironmentVariable("FLURBEAM_NETNS_A"),
                qEnvironmentVariable("FLURBEAM_BIN_DIR") + "/flurbeam-hostile-receiver", "--bind", ip, "--port",
                QString::number(kHttpPort), "--kind", kind, "--seconds", "120" });
    }
    ~HostileReceiver()
    {
        _process.kill();
        _process.waitForFinished(3000);
    }
    bool waitListening()
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && _process.state() != QProcess::NotRunning) {
            if (_process.waitForReadyRead(100) || _process.canReadLine()) {
                while (_process.canReadLine())
                    if (_process.readLine().contains("\"event\":\"listening\""))
                        return true;
            }
        }
        return false;
    }

private:
    QProcess _process;
};

} // namespace

class TestHostileSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sweepOutlastsEndlessReplies();

private:
    QTemporaryDir _tmp { QDir::tempPath() + "/flurbeam-hostile-sweep-XXXXXX" };
    std::unique_ptr<NamespacePeer> _genuine;
    std::vector<std::unique_ptr<HostileReceiver>> _hostile;
    QStringList _added;
};

void TestHostileSweep::initTestCase()
{
    QVERIFY(_tmp.isValid());
    _genuine = std::make_unique<NamespacePeer>(qEnvironmentVariable("FLURBEAM_NETNS_A"),
        QStringList { "http-receive", "--dir", _tmp.path(), "--bind", qEnvironmentVariable("FLURBEAM_NETNS_IP_A") });
    QVERIFY(_genuine->waitFor("listening"));
    // The sweep's nearest neighbours of B (10.77.0.2): probed in its first round.
    const QStringList kinds { "body", "chunked", "length", "headers" };
    for (int i = 0; i < kinds.size(); ++i) {
        const QString ip = QStringLiteral("10.77.0.%1").arg(3 + i);
        QVERIFY(runIp({ "-n", qEnvironmentVariable("FLURBEAM_NETNS_A"), "addr", "add", ip + "/24", "dev", "eth0" }));
        _added << ip;
        _hostile.push_back(std::make_unique<HostileReceiver>(ip, kinds.at(i)));
        QVERIFY2(_hostile.back()->waitListening(), qPrintable(ip));
    }
}

void TestHostileSweep::cleanupTestCase()
{
    _hostile.clear();
    for (const QString& ip : _added)
        runIp({ "-n", qEnvironmentVariable("FLURBEAM_NETNS_A"), "addr", "del", ip + "/24", "dev", "eth0" });
    if (_genuine)
        _genuine->stop();
}

void TestHostileSweep::sweepOutlastsEndlessReplies()
{
    // Well above what a sweep needs; far below what endless replies kept whole take.
    constexpr double kBoundMiB = 48;
    const QString genuineIp = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
    const qsizetype targets
        = DiscoveryService::_buildSweepTargets(NetworkInfoService::getLocalIpAddresses(true)).size();
    QCOMPARE(targets, 253);

    DiscoveryService discovery;
    auto* client = new HttpTransferClient(&discovery);
    auto probed = std::make_shared<int>(0);
    auto answered = std::make_shared<QStringList>();
    discovery.setProbes([client](const QString& ip, int port,
                            std::chrono::milliseconds timeout) { return client->ping(ip, port, timeout); },
        [client, probed, answered](const QString& address) {
            return client->fastProbe(address).then(client, [probed, answered, address](std::optional<NearbyDevice> d) {
                ++*probed;
                if (d)
                    answered->append(address);
                return d;
            });
        });
    QStringList found;
    discovery.onDeviceFound = [&](const NearbyDevice& d) { found << d.ip(); };

    const double before = statusMiB("VmRSS");
    QVERIFY(resetPeak());
    const NearbyDevice me(QStringLiteral("5e5e5e5e"), QStringLiteral("Sweeper"), QStringLiteral("0.0.0.0"), kHttpPort);
    QVERIFY(discovery.startDiscovery(false, false, me));
    discovery.triggerBurst();

    // Fails at once when memory runs away, rather than waiting for the end.
    double peak = 0;
    QDeadlineTimer deadline(60000);
    while (*probed < targets && !deadline.hasExpired()) {
        QTest::qWait(50);
        peak = statusMiB("VmHWM");
        QVERIFY2(peak - before < kBoundMiB,
            qPrintable(QStringLiteral("peak RSS %1 MiB, %2 MiB before").arg(peak).arg(before)));
    }
    QVERIFY2(*probed >= targets, qPrintable(QStringLiteral("%1 of %2 probed").arg(*probed).arg(targets)));
    QCOMPARE(*answered, QStringList { genuineIp });
    QVERIFY(found.contains(genuineIp));
    discovery.stopDiscovery();
    QTest::qWait(200);
    peak = statusMiB("VmHWM");
    QVERIFY2(peak - before < kBoundMiB, qPrintable(QStringLiteral("peak RSS %1 MiB").arg(peak)));
    const double after = statusMiB("VmRSS");
    QVERIFY2(after - before < 10, qPrintable(QStringLiteral("RSS %1 MiB after, %2 before").arg(after).arg(before)));
    qInfo("RSS before %.1f MiB, peak %.1f MiB, after %.1f MiB", before, peak, after);
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    // The sweep runs in this process: into namespace B with it, before any
    // socket or thread exists.
    if (!enterNamespaceB())
        return 1;
    QCoreApplication app(argc, argv);
    TestHostileSweep test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostile_sweep.moc"
