/*
 * Checks how discovery packets are parsed and built. DiscoveryPacket::read turns raw bytes into a
 * DiscoveryPacketRead that holds either a packet or a drop reason, never both. encode writes a
 * packet with a fixed key order, and dottedIpv4 accepts only plain four-part IPv4 text.
 */
#include "models/discovery_packet.h"

#include <QTest>

using namespace flurbeam;

class TestDiscoveryPacket : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void airAndToken();
    void encodeKeepsKeyOrder();
    void dottedIpv4Only_data();
    void dottedIpv4Only();
};

void TestDiscoveryPacket::read_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("dropReason");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("deviceName");

    // Columns are the payload, the expected drop reason (empty means accepted), the packet type
    // (empty when absent) and the device name. A minimal packet needs only the protocol and a
    // device object, and a missing name reads as "Unknown".
    QTest::newRow("minimal") << QByteArray(R"({"protocol":"flurbeam-v1","device":{}})") << ""
                             << ""
                             << "Unknown";
    QTest::newRow("announce") << QByteArray(R"({"protocol":"flurbeam-v1","type":"ANNOUNCE","role":"receiver",)"
                                            R"("device":{"id":"ab","name":"Desk"}})")
                              << ""
                              << "ANNOUNCE"
                              << "Desk";
    // Invalid UTF-8 does not drop the packet; the bad byte becomes U+FFFD in the decoded text.
    QTest::newRow("malformed UTF-8 is replaced") << QByteArray(
        "{\"protocol\":\"flurbeam-v1\",\"device\":{\"name\":\"A\xff"
        "B\"}}") << ""
                                                 << "" << QString("A") + QChar(0xFFFD) + "B";
    // Anything that is not a single JSON object, including empty input and a top-level array, is
    // dropped with the same reason.
    QTest::newRow("not JSON") << QByteArray("hello") << "not a JSON object"
                              << ""
                              << "";
    QTest::newRow("empty") << QByteArray() << "not a JSON object"
                           << ""
                           << "";
    QTest::newRow("array") << QByteArray(R"([{"protocol":"flurbeam-v1"}])") << "not a JSON object"
                           << ""
                           << "";
    QTest::newRow("other protocol") << QByteArray(R"({"protocol":"flurbeam-v2","device":{}})")
                                    << "protocol is not flurbeam-v1"
                                    << ""
                                    << "";
    // The protocol must be exactly the text flurbeam-v1; a missing key or a non-text value counts
    // as the wrong protocol.
    QTest::newRow("no protocol") << QByteArray(R"({"device":{}})") << "protocol is not flurbeam-v1"
                                 << ""
                                 << "";
    QTest::newRow("protocol as number") << QByteArray(R"({"protocol":1,"device":{}})") << "protocol is not flurbeam-v1"
                                        << ""
                                        << "";
    // A device object is required even when a type is present.
    QTest::newRow("device as text") << QByteArray(R"({"protocol":"flurbeam-v1","device":"me"})") << "no device object"
                                    << ""
                                    << "";
    QTest::newRow("no device") << QByteArray(R"({"protocol":"flurbeam-v1","type":"DISCOVER"})") << "no device object"
                               << ""
                               << "";
    // type and role are optional, but when present they must be text.
    QTest::newRow("type as number") << QByteArray(R"({"protocol":"flurbeam-v1","type":3,"device":{}})")
                                    << "type or role is not a text"
                                    << ""
                                    << "";
    QTest::newRow("role as object") << QByteArray(R"({"protocol":"flurbeam-v1","role":{},"device":{}})")
                                    << "type or role is not a text"
                                    << ""
                                    << "";
    // A device that fails its own field checks drops the whole packet.
    QTest::newRow("device with a text port")
        << QByteArray(R"({"protocol":"flurbeam-v1","device":{"port":"1"}})") << "malformed device"
        << ""
        << "";
}

void TestDiscoveryPacket::read()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, dropReason);
    const DiscoveryPacketRead r = DiscoveryPacket::read(payload);
    QCOMPARE(r.dropReason, dropReason);
    // An accepted packet has no drop reason, and a dropped one has no packet.
    QCOMPARE(r.packet.has_value(), dropReason.isEmpty());
    if (!r.packet)
        return;
    QTEST(r.packet->type.value_or(QString()), "type");
    QTEST(r.packet->device.name(), "deviceName");
}

void TestDiscoveryPacket::airAndToken()
{
    // Builds an AIR_GRAB packet with a valid device and appends rest as extra top-level keys.
    const auto withAir = [](const QByteArray& rest) {
        return DiscoveryPacket::read(R"({"protocol":"flurbeam-v1","type":"AIR_GRAB","device":{},)" + rest + "}");
    };
    auto r = withAir(R"("air":{"token":"t1","fileCount":2},"ttlMs":5000)");
    QVERIFY(r.packet && r.packet->air);
    QCOMPARE(r.packet->air->token(), QString("t1"));
    QCOMPARE(r.packet->ttlMs, std::optional<qint64>(5000));
    // An air value that is not an object, an air field of the wrong type, or a text ttlMs all
    // leave air absent. The packet itself is still accepted, so packet can be dereferenced.
    QVERIFY(!withAir(R"("air":"t1")").packet->air);
    QVERIFY(!withAir(R"("air":{"fileCount":"2"})").packet->air);
    QVERIFY(!withAir(R"("air":{},"ttlMs":"5")").packet->air);
    // An empty air object is kept, and ttlMs stays absent when not given.
    QVERIFY(withAir(R"("air":{})").packet->air);
    QVERIFY(!withAir(R"("air":{})").packet->ttlMs);

    // t is placed right after the device object, so it starts with a comma; the empty case gives a
    // packet with no token key.
    const auto token = [](const QByteArray& t) {
        return DiscoveryPacket::read(R"({"protocol":"flurbeam-v1","type":"AIR_CLAIM","device":{})" + t + "}")
            .packet->token;
    };
    QCOMPARE(token(R"(,"token":"abc")"), std::optional<QString>("abc"));
    // An empty or non-text token reads as no token at all.
    QVERIFY(!token(R"(,"token":"")"));
    QVERIFY(!token(R"(,"token":7)"));
    QVERIFY(!token(""));
}

void TestDiscoveryPacket::encodeKeepsKeyOrder()
{
    OrderedJsonObject extra;
    extra.insert("token", QString("1a2b3c4d-5e6"));
    const NearbyDevice me("ab12cd34", "Me", "10.0.0.1", 53318, { .deviceType = "windows" });
    // Compared byte for byte, so both key order and compact formatting matter: protocol, type,
    // role, device, then the extra keys in insertion order. The bool picks the role, true for
    // receiver and false for sender. The device fills in the default serviceId and connectionType
    // "lan".
    QCOMPARE(DiscoveryPacket::encode("AIR_CLAIM", true, me, extra),
        QByteArray(R"({"protocol":"flurbeam-v1","type":"AIR_CLAIM","role":"receiver","device":{"id":"ab12cd34",)"
                   R"("name":"Me","ip":"10.0.0.1","port":53318,"deviceType":"windows",)"
                   R"("serviceId":"com.orbalindrexia.flurbeam","connectionType":"lan"},"token":"1a2b3c4d-5e6"})"));
    const QByteArray plain = DiscoveryPacket::encode("DISCOVER", false, me);
    QVERIFY(plain.startsWith(R"({"protocol":"flurbeam-v1","type":"DISCOVER","role":"sender","device":{)"));
    QVERIFY(plain.endsWith(R"("connectionType":"lan"}})"));
    // Reading the encoded bytes back recovers the device fields.
    const auto back = DiscoveryPacket::read(plain);
    QVERIFY(back.packet);
    QCOMPARE(back.packet->device.deviceType(), QString("windows"));
}

void TestDiscoveryPacket::dottedIpv4Only_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ip");
    // Only exactly four decimal parts of 0 to 255 pass, and the result is normalised, so leading
    // zeros are dropped.
    QTest::newRow("plain") << "192.168.1.40"
                           << "192.168.1.40";
    QTest::newRow("leading zeros dropped") << "192.168.001.040"
                                           << "192.168.1.40";
    QTest::newRow("part over 255") << "192.168.1.256"
                                   << "";
    // The short form that some address parsers expand is refused. So is any trailing port or path,
    // a sign, a blank, an empty part, or digits outside ASCII.
    QTest::newRow("short form") << "127.1"
                                << "";
    QTest::newRow("host name") << "evil.example"
                               << "";
    QTest::newRow("url text") << "1.2.3.4/x?y"
                              << "";
    QTest::newRow("port added") << "1.2.3.4:80"
                                << "";
    QTest::newRow("ipv6") << "::1"
                          << "";
    QTest::newRow("signed part") << "1.2.3.+4"
                                 << "";
    QTest::newRow("blank inside") << "1.2.3. 4"
                                  << "";
    QTest::newRow("empty part") << "1..3.4"
                                << "";
    QTest::newRow("arabic digits") << QString::fromUtf8("١.٢.٣.٤") << "";
}

void TestDiscoveryPacket::dottedIpv4Only()
{
    QFETCH(QString, text);
    // An empty expected ip means dottedIpv4 returns no value.
    QTEST(dottedIpv4(text).value_or(QString()), "ip");
}

// QTEST_GUILESS_MAIN starts only a QCoreApplication, which is enough for these parsing checks.
QTEST_GUILESS_MAIN(TestDiscoveryPacket)
#include "test_discovery_packet.moc"
