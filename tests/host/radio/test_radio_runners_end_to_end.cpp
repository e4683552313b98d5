// The real runner, twice, on one simulated radio medium chosen by its command
// line: one starts its hotspot, the other finds it over Bluetooth LE and joins
// it. A stand-in application module drives the direct_p2p channel.
#include "support/json_lines.h"
#include <QDir>
#include <QFile>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace flurbeam::test;

namespace {

// Returns an empty list when the file cannot be opened. That is the normal state before a runner
// writes its first line, so the polling checks below keep waiting instead of failing.
QList<QJsonObject> readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return jsonLines(f.readAll());
}

} // namespace

class TestRadioRunnersEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void ownerAndJoiner()
    {
        QTemporaryDir dir;
        // The runner loads data/app.so beside its executable.
        const QString runner = dir.filePath("flurbeam");
        QVERIFY(QFile::copy(QStringLiteral(FLURBEAM_RUNNER), runner));
        // Sets the owner-execute bit explicitly so the copied runner can be started from the
        // temporary folder.
        QVERIFY(QFile::setPermissions(runner, QFile::permissions(runner) | QFileDevice::ExeOwner));
        QVERIFY(QDir(dir.path()).mkdir("data"));
        QVERIFY(QFile::copy(QStringLiteral(RADIO_DRIVER_MODULE), dir.filePath("data/app.so")));
        const QString medium = dir.filePath("medium");
        // Port 0 takes any free loopback port. The owner advertises this number, the joiner must
        // report it back, and the joiner's TCP probe must land on it.
        QTcpServer peerApi;
        QVERIFY(peerApi.listen(QHostAddress::LocalHost, 0));

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess owner, joiner;
        // Each process keeps env as it stands at its own setProcessEnvironment call, so
        // overwriting XDG_CONFIG_HOME for the joiner leaves the owner's folder unchanged.
        for (QProcess* p : { &owner, &joiner }) {
            // Two devices: each its own settings folder (one program runs per folder).
            env.insert("XDG_CONFIG_HOME", dir.filePath(p == &owner ? "owner-config" : "joiner-config"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
        }
        const QString ownerOut = dir.filePath("owner.jsonl"), joinerOut = dir.filePath("joiner.jsonl");
        owner.start(runner,
            { "--autostart", "--radio-medium=" + medium, "--radio-node=owner", "--radio-role=host",
                "--radio-port=" + QString::number(peerApi.serverPort()), "--radio-out=" + ownerOut });
        QVERIFY(owner.waitForStarted());
        // The owner's output file is reread on every poll because the runner keeps appending lines
        // while it runs.
        QTRY_VERIFY_WITH_TIMEOUT(
            !findLine(readLines(ownerOut), "reply", "startWifiDirectAdvertising").isEmpty(), 30000);
        const QList<QJsonObject> os = readLines(ownerOut);
        QCOMPARE(findLine(os, "reply", "startWifiDirectAdvertising").value("value").toObject().value("success"),
            QJsonValue(true));
        const QJsonObject ready = findLine(os, "event", "onDirectHotspotReady").value("payload").toObject();

        // The joiner starts only after the owner's hotspot is ready, so the owner's advertisement
        // is already on the medium when the joiner looks for it.
        joiner.start(runner,
            { "--autostart", "--radio-medium=" + medium, "--radio-node=joiner", "--radio-role=join",
                "--radio-out=" + joinerOut });
        QVERIFY(joiner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!findLine(readLines(joinerOut), "reply", "connectWifiDirectPeer").isEmpty(), 60000);
        const QList<QJsonObject> js = readLines(joinerOut);
        const QJsonObject found = findLine(js, "event", "onWifiDirectDeviceFound").value("payload").toObject();
        // The credentials the joiner read from the advertisement must equal those the owner
        // reported when its hotspot came up.
        QCOMPARE(found.value("p2pSsid"), ready.value("ssid"));
        QCOMPARE(found.value("p2pPassphrase"), ready.value("passphrase"));
        QCOMPARE(found.value("port").toInt(), peerApi.serverPort());
        const QJsonObject reply = findLine(js, "reply", "connectWifiDirectPeer").value("value").toObject();
        QCOMPARE(reply.value("success"), QJsonValue(true));
        // On the simulated medium the group owner is reached on loopback.
        QCOMPARE(reply.value("goIp").toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(peerApi.hasPendingConnections() || peerApi.waitForNewConnection(2000));

        // The joiner stops first. A process that ignores terminate for ten seconds is killed, so
        // no runner outlives the test.
        for (QProcess* p : { &joiner, &owner }) {
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRadioRunnersEndToEnd)
#include "test_radio_runners_end_to_end.moc"
