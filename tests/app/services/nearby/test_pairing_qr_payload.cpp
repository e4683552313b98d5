#include "services/nearby/pairing_qr_payload.h"

#include <QTest>

using namespace flurbeam;

namespace {
// Group owner address of the test hotspot. Parse results are compared with it as p2pIp, and build
// must keep it out of the host and out of alts.
const QString kGo = QStringLiteral("192.168.49.1");
// A valid hotspot made of ssid, passphrase and group owner. The passphrase holds a space, an
// ampersand and a comma so that the query encoding shows: it is written as pa+ss%261%2C.
DirectHotspotInfo hotspot()
{
    return { QStringLiteral("DIRECT-Q7-Glimab12"), QStringLiteral("pa ss&1,"), kGo };
}
} // namespace

class TestPairingQrPayload : public QObject {
    Q_OBJECT
private slots:
    void buildWritesKeysInOrder();
    void buildHotspotOnly();
    void buildSkipsRepeatsAndGroupOwner();
    void roundTrips_data();
    void roundTrips();
    void acceptedForms_data();
    void acceptedForms();
    void malformedTexts_data();
    void malformedTexts();
    void allLanIpsDropsRepeats();
};

void TestPairingQrPayload::buildWritesKeysInOrder()
{
    const QString text = PairingQrPayload::build({ QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7") },
        QStringLiteral("3f2a9c1b"), QStringLiteral("Office PC"), std::nullopt, QStringLiteral("192.168.1.5"), 53318);
    QCOMPARE(text, QStringLiteral("flurbeam://192.168.1.5:53318?alts=10.0.0.7&id=3f2a9c1b&name=Office+PC"));

    // Nothing to say: no query at all.
    QCOMPARE(PairingQrPayload::build(
                 { QStringLiteral("10.0.0.7") }, std::nullopt, QString(), std::nullopt, std::nullopt, 40000),
        QStringLiteral("flurbeam://10.0.0.7:40000"));
    // With no local addresses and no preferred address the host falls back to 0.0.0.0. An empty id
    // and an empty name add no keys, so there is still no query.
    QCOMPARE(PairingQrPayload::build({}, QString(), QString(), std::nullopt, std::nullopt, 53318),
        QStringLiteral("flurbeam://0.0.0.0:53318"));
}

// With no LAN address, a valid hotspot makes its group owner the host and adds p2pOnly=1. parse
// reads that as having no LAN host: ip stays unset while the credentials come back intact.
void TestPairingQrPayload::buildHotspotOnly()
{
    const QString text
        = PairingQrPayload::build({}, std::nullopt, QStringLiteral("PC"), hotspot(), std::nullopt, 53318);
    QCOMPARE(text,
        QStringLiteral("flurbeam://192.168.49.1:53318?ssid=DIRECT-Q7-Glimab12&pass=pa+ss%261%2C"
                       "&p2pIp=192.168.49.1&p2pOnly=1&name=PC"));
    const auto parsed = PairingQrPayload::parse(text);
    QVERIFY(parsed);
    QVERIFY(!parsed->ip);
    QVERIFY(!parsed->hasUsableLanIp());
    QVERIFY(parsed->hasDirectCredentials());
    QCOMPARE(*parsed->ssid, hotspot().ssid);
    QCOMPARE(*parsed->pass, hotspot().passphrase);
    QCOMPARE(*parsed->p2pIp, kGo);

    // An invalid hotspot (no passphrase) writes no credentials.
    DirectHotspotInfo half = hotspot();
    // Clearing the passphrase makes the hotspot invalid, so neither its keys nor its group owner
    // are written, and the host falls back to 0.0.0.0.
    half.passphrase.clear();
    QCOMPARE(PairingQrPayload::build({}, std::nullopt, QString(), half, std::nullopt, 53318),
        QStringLiteral("flurbeam://0.0.0.0:53318"));
}

void TestPairingQrPayload::buildSkipsRepeatsAndGroupOwner()
{
    const QString text = PairingQrPayload::build({ QStringLiteral("192.168.1.5"), kGo, QStringLiteral(" 10.0.0.7 "),
                                                     QStringLiteral("0.0.0.0"), QString(), QStringLiteral("10.0.0.7") },
        std::nullopt, QString(), hotspot(), QStringLiteral("192.168.1.5"), 53318);
    QCOMPARE(text,
        QStringLiteral("flurbeam://192.168.1.5:53318?alts=10.0.0.7&ssid=DIRECT-Q7-Glimab12"
                       "&pass=pa+ss%261%2C&p2pIp=192.168.49.1"));
    // A primary address equal to the group owner of a valid hotspot is not used.
    QCOMPARE(PairingQrPayload::build({ QStringLiteral("10.0.0.7") }, std::nullopt, QString(), hotspot(), kGo, 53318)
                 .section(QLatin1Char('?'), 0, 0),
        QStringLiteral("flurbeam://10.0.0.7:53318"));
    // A single address gives no "alts".
    QVERIFY(!PairingQrPayload::build(
        { QStringLiteral("10.0.0.7") }, std::nullopt, QString(), std::nullopt, QStringLiteral("10.0.0.7"), 53318)
                 .contains(QStringLiteral("alts")));
}

// Each row builds with id ab12cd34 and no preferred address, so the first local address becomes
// the host. expectedLan is what allLanIps must return after parse. The names hold spaces, an
// apostrophe, accents, a comma and Arabic letters, to show the name survives encoding.
void TestPairingQrPayload::roundTrips_data()
{
    QTest::addColumn<QStringList>("localIps");
    QTest::addColumn<bool>("withHotspot");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expectedLan");

    QTest::newRow("lan only") << QStringList { QStringLiteral("192.168.1.5") } << false << 53318 << QStringLiteral("A")
                              << QStringList { QStringLiteral("192.168.1.5") };
    QTest::newRow("three addresses, other port")
        << QStringList { QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7"), QStringLiteral("172.16.0.9") }
        << false << 40123 << QStringLiteral("Bureau d'été, 2e")
        << QStringList { QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7"), QStringLiteral("172.16.0.9") };
    QTest::newRow("lan and hotspot") << QStringList { QStringLiteral("192.168.1.5") } << true << 53318
                                     << QStringLiteral("مكتب") << QStringList { QStringLiteral("192.168.1.5") };
    // Port 1 sits just above 0, which parse treats as the default, so a given port must come back
    // unchanged. With no local address the host is the group owner, and p2pOnly keeps it out of
    // allLanIps.
    QTest::newRow("hotspot only") << QStringList {} << true << 1 << QStringLiteral("x y") << QStringList {};
}

void TestPairingQrPayload::roundTrips()
{
    QFETCH(QStringList, localIps);
    QFETCH(bool, withHotspot);
    QFETCH(int, port);
    QFETCH(QString, name);
    QFETCH(QStringList, expectedLan);

    // Wrapping in std::optional gives both branches the same type,
    // std::optional<DirectHotspotInfo>.
    const auto hs = withHotspot ? std::optional(hotspot()) : std::nullopt;
    const QString text = PairingQrPayload::build(localIps, QStringLiteral("ab12cd34"), name, hs, std::nullopt, port);
    const auto parsed = PairingQrPayload::parse(text);
    QVERIFY2(parsed, qPrintable(text));
    QCOMPARE(parsed->allLanIps(), expectedLan);
    QCOMPARE(parsed->port, port);
    QCOMPARE(parsed->hasDirectCredentials(), withHotspot);
    if (withHotspot) {
        QCOMPARE(*parsed->ssid, hotspot().ssid);
        QCOMPARE(*parsed->pass, hotspot().passphrase);
        QCOMPARE(*parsed->p2pIp, kGo);
    } else {
        // Without a hotspot none of the direct keys may come back, not even p2pIp.
        QVERIFY(!parsed->ssid && !parsed->pass && !parsed->p2pIp);
    }
}

// Each row gives a text and what parse should yield from it; an empty ip or p2pIp means the
// optional must be unset. Typed forms without a scheme fall back to port 53318 when no number
// follows the colon, and blanks around the address or before the colon are tolerated.
void TestPairingQrPayload::acceptedForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ip"); // empty: none
    QTest::addColumn<QStringList>("alts");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("p2pIp"); // empty: none

    const QStringList none;
    QTest::newRow("typed with port and path") << "192.168.1.9:8080/x"
                                              << "192.168.1.9" << none << 8080 << "";
    QTest::newRow("typed address only") << "  192.168.1.9 "
                                        << "192.168.1.9" << none << 53318 << "";
    QTest::newRow("typed port not a number") << "192.168.1.9:abc"
                                             << "192.168.1.9" << none << 53318 << "";
    QTest::newRow("typed blank before colon") << "192.168.1.9 :80"
                                              << "192.168.1.9" << none << 80 << "";
    QTest::newRow("typed any address") << "0.0.0.0:53318"
                                       << "" << none << 53318 << "";
    QTest::newRow("http form") << "http://192.168.1.9:53318"
                               << "192.168.1.9" << none << 53318 << "";
    QTest::newRow("http with path") << "http://10.1.2.3:9000/api/v1/info"
                                    << "10.1.2.3" << none << 9000 << "";
    // When credentials come without p2pIp, parse takes the host address as p2pIp.
    QTest::newRow("credentials without p2pIp") << "flurbeam://192.168.1.9?ssid=S&pass=P"
                                               << "192.168.1.9" << none << 53318 << "192.168.1.9";
    QTest::newRow("port zero means default") << "flurbeam://192.168.1.9:0"
                                             << "192.168.1.9" << none << 53318 << "";
    QTest::newRow("alts cleaned") << "flurbeam://192.168.1.9:53318?alts=10.0.0.2%2C+%2C0.0.0.0%2C10.0.0.3"
                                  << "192.168.1.9" << QStringList { "10.0.0.2", "10.0.0.3" } << 53318 << "";
    QTest::newRow("alts with raw commas") << "flurbeam://192.168.1.9?alts=10.0.0.2,10.0.0.3"
                                          << "192.168.1.9" << QStringList { "10.0.0.2", "10.0.0.3" } << 53318 << "";
    QTest::newRow("p2pOnly hides host") << "flurbeam://192.168.49.1:53318?ssid=S&pass=P&p2pIp=192.168.49.1&p2pOnly=1"
                                        << "" << none << 53318 << "192.168.49.1";
    QTest::newRow("unknown keys ignored") << "flurbeam://10.0.0.1:5?id=&name=&x=y&flag"
                                          << "10.0.0.1" << none << 5 << "";
    // An any-address host yields no ip and no p2pIp fallback, even though ssid and pass are
    // present.
    QTest::newRow("any-address host with credentials") << "flurbeam://0.0.0.0:53318?ssid=S&pass=P"
                                                       << "" << none << 53318 << "";
}

void TestPairingQrPayload::acceptedForms()
{
    QFETCH(QString, text);
    QFETCH(QString, ip);
    QFETCH(QStringList, alts);
    QFETCH(int, port);
    QFETCH(QString, p2pIp);
    const auto parsed = PairingQrPayload::parse(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->ip.value_or(QString()), ip);
    // Checked apart from the value, so that an ip set to an empty string would still fail the row.
    QCOMPARE(parsed->ip.has_value(), !ip.isEmpty());
    QCOMPARE(parsed->alts, alts);
    QCOMPARE(parsed->port, port);
    QCOMPARE(parsed->p2pIp.value_or(QString()), p2pIp);
}

// Each row is named by its own text. The list covers host names, IPv6 forms, an upper-case scheme,
// user info, ports out of range or with trailing letters, octet counts other than four, leading
// zeros, a hex octet, a prefix length, and a non-address in alts or p2pIp. parse must refuse the
// whole text in every case.
void TestPairingQrPayload::malformedTexts_data()
{
    QTest::addColumn<QString>("text");
    for (const char* t : { "", "   ", ":53318", "example.com", "example.com:80", "localhost",
             "flurbeam://example.com:53318", "http://localhost:8080", "flurbeam://", "http://", "HTTP://192.168.1.9",
             "ftp://192.168.1.9", "flurbeam://user@192.168.1.9:53318", "192.168.1.9:0", "192.168.1.9:65536",
             "192.168.1.9:99999999999", "flurbeam://192.168.1.9:70000", "flurbeam://192.168.1.9:80x", "256.1.1.1",
             "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.-4", "1.2.3.4/24", "::1", "[::1]:80", "fe80::1%eth0",
             "flurbeam://[::1]:53318", "flurbeam://192.168.1.9?alts=evil.example",
             "flurbeam://192.168.1.9?ssid=S&pass=P&p2pIp=evil.example", "flurbeam://0x7f.0.0.1:53318" }) {
        QTest::newRow(t) << QString::fromUtf8(t);
    }
}

void TestPairingQrPayload::malformedTexts()
{
    QFETCH(QString, text);
    QVERIFY(!PairingQrPayload::parse(text));
}

void TestPairingQrPayload::allLanIpsDropsRepeats()
{
    ParsedQrPayload p;
    p.ip = QStringLiteral("10.0.0.1");
    p.alts = { QStringLiteral(" 10.0.0.1"), QString(), QStringLiteral("0.0.0.0"), QStringLiteral("10.0.0.2"),
        QStringLiteral("10.0.0.2 ") };
    QCOMPARE(p.allLanIps(), (QStringList { QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2") }));
    p.ip = QStringLiteral("0.0.0.0");
    QCOMPARE(p.allLanIps(), (QStringList { QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2") }));
    QVERIFY(!p.hasUsableLanIp());
    // An ssid without a passphrase is not enough for hasDirectCredentials.
    p.ssid = QStringLiteral("S");
    QVERIFY(!p.hasDirectCredentials());
}

// Runs the tests with a QCoreApplication, since none of them needs a window.
QTEST_GUILESS_MAIN(TestPairingQrPayload)
#include "test_pairing_qr_payload.moc"
