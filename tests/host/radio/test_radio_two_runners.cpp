// Two runner processes on one simulated radio medium: one starts its hotspot,
// the other finds it by its Bluetooth LE advertisement and joins it, reaching
// the group owner's address through a real TCP probe on loopback.
#include "support/json_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace flurbeam::test;

class TestRadioTwoRunners : public QObject {
    Q_OBJECT
private slots:
    void joinAPeerFoundByItsAdvertisement()
    {
        // The temporary folder is the shared medium both nodes are pointed at, and it is removed
        // when the test ends.
        QTemporaryDir medium;
        QTcpServer peerApi; // the hotspot owner's HTTP port
        // Port 0 takes any free loopback port. The owner advertises it and the joiner's probe must
        // connect to it.
        QVERIFY(peerApi.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(peerApi.serverPort());
        const QString mediumArg = "--radio-medium=" + medium.path();

        QProcess owner;
        // Only standard error is passed through. Standard output stays captured because it carries
        // the JSON lines checked below.
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner.start(QStringLiteral(RADIO_NODE_PATH), { mediumArg, "--radio-node=owner", "host", "--port=" + port });
        QVERIFY(owner.waitForStarted());
        QByteArray ownerOut;
        QJsonObject ready;
        // The comma expression appends the output that arrived since the last poll before
        // searching. readAllStandardOutput drains the buffer, so earlier lines would otherwise be
        // lost.
        QTRY_VERIFY_WITH_TIMEOUT((ownerOut += owner.readAllStandardOutput(),
                                     !findLine(jsonLines(ownerOut), "reply", "startWifiDirectAdvertising").isEmpty()),
            20000);
        ready = findLine(jsonLines(ownerOut), "event", "onDirectHotspotReady").value("payload").toObject();
        QCOMPARE(findLine(jsonLines(ownerOut), "reply", "startWifiDirectAdvertising")
                     .value("value")
                     .toObject()
                     .value("success"),
            QJsonValue(true));
        const QString ssid = ready.value("ssid").toString();
        // The owner's network name must have the DIRECT-Q7-Glim form that the kind 2 advertisement
        // carries.
        QVERIFY(ssid.startsWith("DIRECT-Q7-Glim"));

        QProcess joiner;
        joiner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        joiner.start(QStringLiteral(RADIO_NODE_PATH), { mediumArg, "--radio-node=joiner", "join" });
        QVERIFY(joiner.waitForStarted());
        // The joiner runs its whole join and exits by itself, so its output is read once, after it
        // finishes.
        QVERIFY(joiner.waitForFinished(60000));
        const QByteArray joinOut = joiner.readAllStandardOutput();
        const QList<QJsonObject> js = jsonLines(joinOut);
        // On a non-zero exit the captured output becomes the failure message.
        QVERIFY2(joiner.exitCode() == 0, joinOut.constData());

        const QJsonObject found = findLine(js, "event", "onWifiDirectDeviceFound").value("payload").toObject();
        QCOMPARE(found.value("id").toString(), QStringLiteral("ble-1a2b3c4d0000"));
        QCOMPARE(found.value("deviceType").toString(), QStringLiteral("windows"));
        QCOMPARE(found.value("p2pSsid").toString(), ssid);
        QCOMPARE(found.value("p2pPassphrase").toString(), ready.value("passphrase").toString());
        QCOMPARE(found.value("port").toInt(), peerApi.serverPort());
        // A peer found through its advertisement carries no Wi-Fi Direct device address.
        QCOMPARE(found.value("p2pDeviceAddress").toString(), QString());

        const QJsonObject changed = findLine(js, "event", "onDirectConnectionChanged").value("payload").toObject();
        QCOMPARE(changed.value("connected"), QJsonValue(true));
        QCOMPARE(changed.value("goIp").toString(), QStringLiteral("127.0.0.1"));
        const QJsonObject reply = findLine(js, "reply", "connectWifiDirectPeer").value("value").toObject();
        QCOMPARE(reply.value("success"), QJsonValue(true));
        QCOMPARE(reply.value("error").toString(), QString());
        // The probe reached the owner's port.
        QVERIFY(peerApi.hasPendingConnections() || peerApi.waitForNewConnection(2000));

        // Writing stop and closing standard input asks the owner to shut down, and it must exit
        // with code zero.
        owner.write("stop\n");
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(20000));
        QCOMPARE(owner.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRadioTwoRunners)
#include "test_radio_two_runners.moc"
