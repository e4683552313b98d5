// Two flurbeam-peer processes in two network namespaces joined by a veth pair
// find each other over UDP discovery. The test re-runs itself through
// scripts/netns.sh, which makes the namespaces and removes them afterwards,
// also when the test fails; without root it is skipped.
#include "support/netns.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using flurbeam::test::reexecInNamespacePairIfOutside;

namespace {

QString envOr(const char* name, const char* fallback)
{
    return qEnvironmentVariableIsEmpty(name) ? QString::fromUtf8(fallback) : qEnvironmentVariable(name);
}

QString netnsScript()
{
    return envOr("FLURBEAM_SOURCE_DIR", FLURBEAM_SOURCE_DIR_DEFAULT) + QStringLiteral("/scripts/netns.sh");
}

// One running flurbeam-peer inside a namespace, with its JSON lines.
class Peer {
public:
    Peer(const QString& ns, const QString& command, const QString& id)
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(netnsScript(),
            { "exec", ns, envOr("FLURBEAM_BIN_DIR", FLURBEAM_BIN_DIR_DEFAULT) + "/flurbeam-peer", command, "--id", id,
                "--name", "Peer " + id });
    }

    ~Peer()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(30000);
        }
    }

    // Waits until a line with this event (and device id, when given) arrived.
    // Generous: with eight builds on the machine a peer may take many seconds
    // to start; a line that arrives ends the wait at once.
    std::optional<QJsonObject> waitFor(const QString& event, const QString& id = {}, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            for (const QJsonObject& line : _lines) {
                if (line.value("event").toString() != event)
                    continue;
                if (id.isEmpty() || line.value("id").toString() == id
                    || line.value("device").toObject().value("id").toString() == id)
                    return line;
            }
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return std::nullopt;
            _process.waitForReadyRead(100);
        }
    }

    void stop()
    {
        _process.terminate();
        _process.waitForFinished(60000);
        read();
    }

    QList<QJsonObject> lines()
    {
        read();
        return _lines;
    }

private:
    void read()
    {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            if (!line.startsWith('{'))
                continue; // a log line
            _lines.append(QJsonDocument::fromJson(line).object());
        }
    }

    QProcess _process;
    QList<QJsonObject> _lines;
};

} // namespace

class TestDiscoveryNamespaces : public QObject {
    Q_OBJECT
private slots:
    void senderFindsReceiverAndLosesItOnBye();
    void receiverAnswersLateSender();
};

void TestDiscoveryNamespaces::senderFindsReceiverAndLosesItOnBye()
{
    const QString nsA = qEnvironmentVariable("FLURBEAM_NETNS_A");
    const QString nsB = qEnvironmentVariable("FLURBEAM_NETNS_B");
    Peer receiver(nsA, "announce", "aaaa0001");
    QVERIFY(receiver.waitFor("started"));
    Peer sender(nsB, "discover", "bbbb0002");
    const auto started = sender.waitFor("started");
    QVERIFY(started);
    QVERIFY(started->value("socket").toBool());
    QCOMPARE(started->value("device").toObject().value("ip").toString(), qEnvironmentVariable("FLURBEAM_NETNS_IP_B"));

    // The receiver answers the sender's DISCOVER with ANNOUNCEs.
    const auto found = sender.waitFor("found", "aaaa0001");
    QVERIFY(found);
    const QJsonObject device = found->value("device").toObject();
    QCOMPARE(device.value("ip").toString(), qEnvironmentVariable("FLURBEAM_NETNS_IP_A"));
    QCOMPARE(device.value("name").toString(), QString("Peer aaaa0001"));
    QCOMPARE(device.value("connectionType").toString(), QString("lan"));

    // The receiver's BYE takes it off the sender's list.
    receiver.stop();
    QVERIFY(sender.waitFor("lost", "aaaa0001"));
    sender.stop();
    const auto end = sender.waitFor("stopped");
    QVERIFY(end);
    QCOMPARE(end->value("devices").toArray(), QJsonArray());

    // Both dropped their own datagrams (they loop back on the interface), and a
    // receiver keeps no list of senders.
    for (const QJsonObject& line : sender.lines())
        QVERIFY(line.value("device").toObject().value("id").toString() != "bbbb0002"
            || line.value("event").toString() == "started");
    for (const QJsonObject& line : receiver.lines())
        QVERIFY(line.value("event").toString() != "found");
    const auto receiverEnd = receiver.waitFor("stopped");
    QVERIFY(receiverEnd);
    QCOMPARE(receiverEnd->value("devices").toArray(), QJsonArray());
}

void TestDiscoveryNamespaces::receiverAnswersLateSender()
{
    // The sender starts first; the receiver's own start-up ANNOUNCE reaches it,
    // and the sender keeps the receiver on its list until it stops.
    const QString nsA = qEnvironmentVariable("FLURBEAM_NETNS_A");
    const QString nsB = qEnvironmentVariable("FLURBEAM_NETNS_B");
    Peer sender(nsB, "discover", "bbbb0003");
    QVERIFY(sender.waitFor("started"));
    Peer receiver(nsA, "announce", "aaaa0004");
    QVERIFY(sender.waitFor("found", "aaaa0004"));
    sender.stop();
    const auto end = sender.waitFor("stopped");
    QVERIFY(end);
    QCOMPARE(end->value("devices").toArray(), QJsonArray({ "aaaa0004" }));
    // The receiver sees the sender leave without reporting anything.
    receiver.stop();
    for (const QJsonObject& line : receiver.lines())
        QVERIFY(line.value("event").toString() != "lost" && line.value("event").toString() != "found");
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestDiscoveryNamespaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery_namespaces.moc"
