// The byte formats that phone and desktop peers speak: the Bluetooth LE
// credential payloads, the temporary WLAN profile, and the address rules.
#include "host/platform/sim_radio_medium.h"
#include "host/platform/unsupported_radio_platform.h"
#include "host/radio/ble_credential_payloads.h"
#include "host/radio/hotspot_address_lookup.h"
#include "host/radio/radio_records.h"
#include "host/radio/wlan_profile.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

using namespace flurbeam;

namespace {

// Turns a hex string into raw bytes so expected payloads can be written one field per string.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Fills every byte with 0x5A so that any field a decoder writes, even in part, differs from this
// pattern.
BlePeerRecord untouched()
{
    BlePeerRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

// Compares the whole record byte for byte against a fresh pattern. A refused payload must leave
// the caller's record exactly as it was.
bool isUntouched(const BlePeerRecord& r)
{
    const BlePeerRecord u = untouched();
    return std::memcmp(&r, &u, sizeof r) == 0;
}

// Builds one adapter description for the address lookups; gateways default to none.
platform::AdapterInfo adapter(
    QString name, QString friendly, QString description, bool up, QStringList addresses, QStringList gateways = {})
{
    platform::AdapterInfo a;
    a.adapterName = std::move(name);
    a.friendlyName = std::move(friendly);
    a.description = std::move(description);
    a.up = up;
    a.ipv4Addresses = std::move(addresses);
    a.ipv4Gateways = std::move(gateways);
    return a;
}

} // namespace

// Each slot pins one wire format or address rule to fixed expected values.
class TestRadioWireFormats : public QObject {
    Q_OBJECT
private slots:
    void kind2PayloadGoldenBytes()
    {
        // An 18-byte name with the DIRECT-Q7-Glim prefix and an 8-character passphrase give the
        // kind 2 form, which also carries the device address parsed from the id.
        const QByteArray payload = EncodeHotspotAdvertisement(
            "DIRECT-Q7-GlimAb3x", "Kp7mQr2z", 53318, "192.168.137.1", ParseDeviceAddress("1a2b3c4d"));
        // The expected hex is split into one string per field so a change is easy to locate. The
        // field sizes are 1 + 4 + 8 + 2 + 1 + 1 + 6, which makes 23 bytes.
        QCOMPARE(payload.toHex(),
            QByteArray("32"
                       "41623378"
                       "4b70376d5172327a"
                       "d046"
                       "89"
                       "01"
                       "1a2b3c4d0000"));

        BlePeerRecord r;
        // An empty local name leaves the kind 2 default display name in place.
        QVERIFY(DecodeManufacturerPayload(payload, "", &r));
        QCOMPARE(FieldText(r.id), QByteArray("ble-1a2b3c4d0000"));
        QCOMPARE(FieldText(r.name), QByteArray("Windows PC"));
        QCOMPARE(FieldText(r.deviceType), QByteArray("windows"));
        QCOMPARE(FieldText(r.p2pSsid), QByteArray("DIRECT-Q7-GlimAb3x"));
        QCOMPARE(FieldText(r.p2pPassphrase), QByteArray("Kp7mQr2z"));
        QCOMPARE(FieldText(r.p2pGoIp), QByteArray("192.168.137.1"));
        // These payloads carry no air token, so the field stays empty.
        QCOMPARE(FieldText(r.airToken), QByteArray());
        QCOMPARE(r.port, 53318);
    }

    void kind4PayloadGoldenBytesAndRoundTrip()
    {
        // A short name without the DIRECT-Q7-Glim form takes the kind 4 layout, which carries the
        // whole name after a length byte.
        const QByteArray payload
            = EncodeHotspotAdvertisement("Studio-8", "Kp7mQr2z", 40001, "10.0.44.7", ParseDeviceAddress("ffee"));
        // Kind byte, length byte, 8 name bytes, 8 passphrase bytes, 2 port bytes and 2 octet bytes
        // give 1 + 1 + 8 + 8 + 2 + 2 = 22, which is n + 14 with n = 8.
        QCOMPARE(payload.size(), 22);
        QCOMPARE(payload.toHex(),
            QByteArray("34"
                       "08"
                       "53747564696f2d38"
                       "4b70376d5172327a"
                       "9c41"
                       "2c"
                       "07"));

        BlePeerRecord r;
        QVERIFY(DecodeManufacturerPayload(payload, "Studio desk", &r));
        // Kind 4 has no device address, so the id is built from the network name.
        QCOMPARE(FieldText(r.id), QByteArray("ble-Studio-8"));
        QCOMPARE(FieldText(r.name), QByteArray("Studio desk"));
        QCOMPARE(FieldText(r.deviceType), QByteArray("windows"));
        QCOMPARE(FieldText(r.p2pSsid), QByteArray("Studio-8"));
        QCOMPARE(FieldText(r.p2pPassphrase), QByteArray("Kp7mQr2z"));
        QCOMPARE(FieldText(r.p2pGoIp), QByteArray("192.168.44.7"));
        QCOMPARE(r.port, 40001);
    }

    // Each row must be refused by the encoder, which signals this with an empty payload.
    void namesThatAreNotAdvertised_data()
    {
        QTest::addColumn<QByteArray>("ssid");
        QTest::addColumn<QByteArray>("passphrase");
        // A 12-byte name is refused, although the 8-byte Studio-8 above is encoded as kind 4.
        QTest::newRow("12 bytes") << QByteArray("abcdefghijkl") << QByteArray("Kp7mQr2z");
        // The long form needs exactly 18 bytes with the DIRECT-Q7-Glim prefix. These rows miss it
        // by one byte short, one changed prefix character, or one byte over.
        QTest::newRow("17 bytes") << QByteArray("DIRECT-Q7-GlimAb3") << QByteArray("Kp7mQr2z");
        QTest::newRow("18 bytes without the prefix") << QByteArray("DIRECT-Q8-GlimAb3x") << QByteArray("Kp7mQr2z");
        QTest::newRow("19 bytes") << QByteArray("DIRECT-Q7-GlimAb3xy") << QByteArray("Kp7mQr2z");
        // The passphrase must be exactly 8 characters: both 9 and 7 are refused.
        QTest::newRow("passphrase of 9") << QByteArray("DIRECT-Q7-GlimAb3x") << QByteArray("Kp7mQr2z9");
        QTest::newRow("short name, passphrase of 7") << QByteArray("Studio") << QByteArray("Kp7mQr2");
    }
    void namesThatAreNotAdvertised()
    {
        QFETCH(QByteArray, ssid);
        QFETCH(QByteArray, passphrase);
        // An empty device address is given, so the rows are judged on their name and passphrase.
        QVERIFY(EncodeHotspotAdvertisement(ssid, passphrase, 53318, "192.168.137.1", {}).isEmpty());
    }

    // Each row pairs an address with the third and fourth octets the encoder sends.
    void groupOwnerOctets_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("third");
        QTest::addColumn<int>("fourth");
        QTest::newRow("plain") << QByteArray("192.168.137.1") << 137 << 1;
        // Out-of-range parts are clamped: 300 becomes 255 and -5 becomes 0, while the other octet
        // is kept.
        QTest::newRow("above 255") << QByteArray("10.0.0.300") << 0 << 255;
        QTest::newRow("negative") << QByteArray("10.0.-5.7") << 0 << 7;
        // An address without four parts, or no address at all, falls back to 137 and 1, the octets
        // of 192.168.137.1.
        QTest::newRow("three numbers") << QByteArray("10.0.5") << 137 << 1;
        QTest::newRow("empty") << QByteArray() << 137 << 1;
    }
    void groupOwnerOctets()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, third);
        QFETCH(int, fourth);
        // Both octets are widened to int so they compare against the int columns.
        const auto [t, f] = GroupOwnerOctets(address);
        QCOMPARE(int(t), third);
        QCOMPARE(int(f), fourth);
    }

    // The id's hex digits become the six address bytes, read from left to right.
    void deviceAddress_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("bytes");
        // Non-hex characters are skipped and capitals are accepted, so A1-B2 gives a1 b2; missing
        // bytes are filled with zeros.
        QTest::newRow("dashes and capitals") << QByteArray("A1-B2") << hex("a1b200000000");
        QTest::newRow("uuid prefix") << QByteArray("1a2b3c4d") << hex("1a2b3c4d0000");
        // Digits past the twelfth are dropped. With no digits at all, the address is six zero
        // bytes.
        QTest::newRow("longer than 12 digits") << QByteArray("0123456789abcdef") << hex("0123456789ab");
        QTest::newRow("no digits") << QByteArray("xyz") << hex("000000000000");
    }
    void deviceAddress()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, bytes);
        const DeviceAddress a = ParseDeviceAddress(id);
        // DeviceAddress is compared as its six raw bytes.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.data()), 6), bytes);
    }

    // Each row gives a manufacturer payload, the advertised local name and whether a peer is
    // found. For found peers it also gives the expected id, name, device type and port.
    void manufacturerPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("localName");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("deviceType");
        QTest::addColumn<int>("port");
        // The kind 1 payload is 23 bytes, with the same field sizes as kind 2 and only the kind
        // byte changed.
        const QByteArray k1 = hex("31"
                                  "41623378"
                                  "4b70376d5172327a"
                                  "1f90"
                                  "31"
                                  "02"
                                  "a0a1a2a3a4a5");
        // Kind 1 peers are typed android, get the default name Flurbeam Device, and take their id
        // from the trailing six address bytes.
        QTest::newRow("kind 1 phone") << k1 << QByteArray() << true << QByteArray("ble-a0a1a2a3a4a5")
                                      << QByteArray("Flurbeam Device") << QByteArray("android") << 8080;
        // The local name replaces the default once direction marks and surrounding spaces are
        // removed.
        QTest::newRow("kind 1 with a local name, direction marks stripped")
            << k1 << QByteArray("\xE2\x80\xAE Pixel 8 ") << true << QByteArray("ble-a0a1a2a3a4a5")
            << QByteArray("Pixel 8") << QByteArray("android") << 8080;
        // If nothing is left after stripping, the default name is kept.
        QTest::newRow("a local name of direction marks only")
            << k1 << QByteArray("\xE2\x80\x8E\xE2\x81\xA6") << true << QByteArray("ble-a0a1a2a3a4a5")
            << QByteArray("Flurbeam Device") << QByteArray("android") << 8080;
        // Dropping the last byte leaves 22 of the 23 bytes the layout needs, so no peer results.
        QTest::newRow("kind 1, 22 bytes")
            << k1.first(22) << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        // A zero port makes a kind 2 payload invalid.
        QTest::newRow("kind 2, port 0") << hex("32"
                                               "41623378"
                                               "4b70376d5172327a"
                                               "0000"
                                               "89"
                                               "01"
                                               "1a2b3c4d0000")
                                        << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        // Bytes beyond the 23-byte layout are ignored.
        QTest::newRow("kind 2, longer payload") << hex("32"
                                                       "41623378"
                                                       "4b70376d5172327a"
                                                       "d046"
                                                       "89"
                                                       "01"
                                                       "1a2b3c4d0000"
                                                       "ffff")
                                                << QByteArray() << true << QByteArray("ble-1a2b3c4d0000")
                                                << QByteArray("Windows PC") << QByteArray("windows") << 53318;
        // Here n is 2, so the payload is exactly 2 + 14 = 16 bytes. In kind 4 a zero port is read
        // as 53318 instead of refusing the peer.
        QTest::newRow("kind 4, port 0 means 53318") << hex("34"
                                                           "02"
                                                           "4142"
                                                           "4b70376d5172327a"
                                                           "0000"
                                                           "2c"
                                                           "07")
                                                    << QByteArray() << true << QByteArray("ble-AB")
                                                    << QByteArray("Windows PC") << QByteArray("windows") << 53318;
        // A 17-byte name is refused even though the payload is complete.
        QTest::newRow("kind 4, n 17") << (hex("3411") + QByteArray(17, 'A') + hex("4b70376d5172327a00002c07"))
                                      << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        // An empty name is refused, even with a spare byte that makes 15 bytes, above n + 14 = 14.
        QTest::newRow("kind 4, n 0") << hex("3400"
                                            "4b70376d5172327a"
                                            "0000"
                                            "2c"
                                            "07"
                                            "00")
                                     << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        // The length byte claims 5 name bytes, so 19 bytes are needed but only 16 are present.
        QTest::newRow("kind 4, shorter than n + 14")
            << hex("34"
                   "05"
                   "4142"
                   "4b70376d5172327a"
                   "0000"
                   "2c"
                   "07")
            << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        // Kind 3 is refused even though it matches the kind 2 layout byte for byte.
        QTest::newRow("kind 3") << hex("33"
                                       "41623378"
                                       "4b70376d5172327a"
                                       "d046"
                                       "89"
                                       "01"
                                       "1a2b3c4d0000")
                                << QByteArray() << false << QByteArray() << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false << QByteArray() << QByteArray() << QByteArray()
                               << 0;
    }
    void manufacturerPayloads()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, localName);
        QFETCH(bool, peer);
        // The record starts as the marker pattern so refused rows can prove nothing was written.
        BlePeerRecord r = untouched();
        QCOMPARE(DecodeManufacturerPayload(payload, localName, &r), peer);
        if (!peer) {
            QVERIFY(isUntouched(r));
            return;
        }
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, deviceType);
        QFETCH(int, port);
        QCOMPARE(FieldText(r.id), id);
        QCOMPARE(FieldText(r.name), name);
        QCOMPARE(FieldText(r.deviceType), deviceType);
        QCOMPARE(r.port, port);
        // No manufacturer kind fills the air token.
        QCOMPARE(FieldText(r.airToken), QByteArray());
    }

    // Service-data peers come in two parts, part A and an optional part B. Each row gives both
    // parts, whether a peer is found, and the expected fields.
    void serviceDataPayloads_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ssid");
        QTest::addColumn<QByteArray>("passphrase");
        QTest::addColumn<QByteArray>("goIp");
        QTest::addColumn<int>("port");
        // Kind 1 part A has field sizes 1 + 4 + 8 + 2 + 6, which makes 21 bytes.
        const QByteArray a1 = hex("01"
                                  "7a7a3939"
                                  "4b70376d5172327a"
                                  "d046"
                                  "0a0b0c0d0e0f");
        // Without part B the default name is used. The SSID is the DIRECT-Q7-Glim prefix followed
        // by the four carried bytes, and the owner address is 192.168.49.1.
        QTest::newRow("kind 1 without part B")
            << a1 << QByteArray() << true << QByteArray("ble-0a0b0c0d0e0f") << QByteArray("Flurbeam Device")
            << QByteArray("DIRECT-Q7-Glimzz99") << QByteArray("Kp7mQr2z") << QByteArray("192.168.49.1") << 53318;
        // Part B begins with one marker byte, and the rest is the display name.
        QTest::newRow("kind 1 with a name")
            << a1 << QByteArray("\x01Pixel 8 Pro") << true << QByteArray("ble-0a0b0c0d0e0f")
            << QByteArray("Pixel 8 Pro") << QByteArray("DIRECT-Q7-Glimzz99") << QByteArray("Kp7mQr2z")
            << QByteArray("192.168.49.1") << 53318;
        // A part B holding only the marker byte leaves the default name.
        QTest::newRow("kind 1, part B of one byte")
            << a1 << QByteArray("\x01") << true << QByteArray("ble-0a0b0c0d0e0f") << QByteArray("Flurbeam Device")
            << QByteArray("DIRECT-Q7-Glimzz99") << QByteArray("Kp7mQr2z") << QByteArray("192.168.49.1") << 53318;
        // 20 of the 21 needed bytes are present, so the payload is refused.
        QTest::newRow("kind 1, 20 bytes") << a1.first(20) << QByteArray() << false << QByteArray() << QByteArray()
                                          << QByteArray() << QByteArray() << QByteArray() << 0;
        // Kind 2 part A ends with a name length byte and the name text. Text past the stated
        // length is ignored, so only DIRECT-xy- becomes the SSID.
        const QByteArray a2 = hex("02"
                                  "1f90"
                                  "31"
                                  "05"
                                  "0a")
            + QByteArray("DIRECT-xy-Pixel");
        // Kind 2 part B carries the six address bytes used for the id, then a length byte and the
        // passphrase.
        const QByteArray b2 = hex("02"
                                  "a0a1a2a3a4a5"
                                  "0c")
            + QByteArray("s3cret-pass!");
        QTest::newRow("kind 2") << a2 << b2 << true << QByteArray("ble-a0a1a2a3a4a5") << QByteArray("Flurbeam Device")
                                << QByteArray("DIRECT-xy-") << QByteArray("s3cret-pass!") << QByteArray("192.168.49.5")
                                << 8080;
        // Kind 2 keeps its passphrase in part B, so without part B there is no peer.
        QTest::newRow("kind 2 without part B") << a2 << QByteArray() << false << QByteArray() << QByteArray()
                                               << QByteArray() << QByteArray() << QByteArray() << 0;
        // A 20-byte passphrase is refused, and the next row refuses a 19-byte name.
        QTest::newRow("kind 2, passphrase length 20")
            << a2
            << (hex("02"
                    "a0a1a2a3a4a5"
                    "14")
                   + QByteArray(20, 'p'))
            << false << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray() << 0;
        QTest::newRow("kind 2, name length 19")
            << (hex("02"
                    "1f90"
                    "31"
                    "05"
                    "13")
                   + QByteArray(19, 'n'))
            << b2 << false << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray() << 0;
        // As in the manufacturer form, a zero port refuses a kind 2 peer.
        QTest::newRow("kind 2, port 0") << (hex("02"
                                                "0000"
                                                "31"
                                                "05"
                                                "0a")
            + QByteArray("DIRECT-xy-")) << b2
                                        << false << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                        << QByteArray() << 0;
        // An unknown kind is refused whatever part B holds, and an empty part A is refused too.
        QTest::newRow("kind 9") << hex("09aabbcc") << b2 << false << QByteArray() << QByteArray() << QByteArray()
                                << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty part A") << QByteArray() << b2 << false << QByteArray() << QByteArray() << QByteArray()
                                      << QByteArray() << QByteArray() << 0;
    }
    void serviceDataPayloads()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, peer);
        // The marker pattern again lets refused rows prove the record was not written.
        BlePeerRecord r = untouched();
        QCOMPARE(DecodeServiceDataPayload(a, b, &r), peer);
        if (!peer) {
            QVERIFY(isUntouched(r));
            return;
        }
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, ssid);
        QFETCH(QByteArray, passphrase);
        QFETCH(QByteArray, goIp);
        QFETCH(int, port);
        QCOMPARE(FieldText(r.id), id);
        QCOMPARE(FieldText(r.name), name);
        // Every service-data peer is typed android.
        QCOMPARE(FieldText(r.deviceType), QByteArray("android"));
        QCOMPARE(FieldText(r.p2pSsid), ssid);
        QCOMPARE(FieldText(r.p2pPassphrase), passphrase);
        QCOMPARE(FieldText(r.p2pGoIp), goIp);
        QCOMPARE(r.port, port);
    }

    // Safety rule, stricter than the wire format's own rules (which copy texts
    // as they come): a payload whose network name is not UTF-8, or whose passphrase is
    // not 8 to 63 printable ASCII characters (a control byte, a zero byte that
    // cuts it short, too few characters), is not a peer. Such texts would reach
    // the screens and the WLAN profile.
    void safetyRuleDecodersRefuseUnsafeTexts_data()
    {
        // The flag chooses the decoder: for the manufacturer decoder b is the local name, and for
        // the service-data decoder b is part B.
        QTest::addColumn<bool>("manufacturer");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        // Each manufacturer row changes one byte of a payload that otherwise decodes, so the
        // refusal can only come from the text check.
        QTest::newRow("kind 2, network name not UTF-8") << true
                                                        << hex("32"
                                                               "41ff3378"
                                                               "4b70376d5172327a"
                                                               "d046"
                                                               "89"
                                                               "01"
                                                               "1a2b3c4d0000")
                                                        << QByteArray();
        QTest::newRow("kind 2, passphrase with a control byte") << true
                                                                << hex("32"
                                                                       "41623378"
                                                                       "4b70376d5172017a"
                                                                       "d046"
                                                                       "89"
                                                                       "01"
                                                                       "1a2b3c4d0000")
                                                                << QByteArray();
        QTest::newRow("kind 2, zero byte cuts the passphrase short") << true
                                                                     << hex("32"
                                                                            "41623378"
                                                                            "4b70376d5100327a"
                                                                            "d046"
                                                                            "89"
                                                                            "01"
                                                                            "1a2b3c4d0000")
                                                                     << QByteArray();
        // Seven printable characters are one short of the 8-character minimum.
        QTest::newRow("service kind 2, passphrase of 7") << false
                                                         << (hex("02"
                                                                 "1f90"
                                                                 "31"
                                                                 "05"
                                                                 "0a")
                                                                + QByteArray("DIRECT-xy-Pixel"))
                                                         << (hex("02"
                                                                 "a0a1a2a3a4a5"
                                                                 "07")
                                                                + QByteArray("seven77"));
    }
    void safetyRuleDecodersRefuseUnsafeTexts()
    {
        QFETCH(bool, manufacturer);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        BlePeerRecord r = untouched();
        // A refusal must also leave the record untouched.
        QVERIFY(manufacturer ? !DecodeManufacturerPayload(a, b, &r) : !DecodeServiceDataPayload(a, b, &r));
        QVERIFY(isUntouched(r));
    }

    // Only the credentials must be joinable: a display name that is not UTF-8
    // gives the default name, and the peer is still listed.
    void badDisplayNamesFallBackToTheDefault_data()
    {
        // The columns match the rows above: the flag picks the decoder, and b is the local name or
        // part B.
        QTest::addColumn<bool>("manufacturer");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        // Part B is the marker byte followed by bytes that are not valid UTF-8.
        QTest::newRow("service kind 1") << false
                                        << hex("01"
                                               "7a7a3939"
                                               "4b70376d5172327a"
                                               "d046"
                                               "0a0b0c0d0e0f")
                                        << hex("01c328");
        // This kind 1 payload uses the same SSID, passphrase and address bytes as the service row,
        // so one set of expectations below covers both rows.
        QTest::newRow("kind 1, local name") << true
                                            << hex("31"
                                                   "7a7a3939"
                                                   "4b70376d5172327a"
                                                   "d046"
                                                   "89"
                                                   "01"
                                                   "0a0b0c0d0e0f")
                                            << hex("41ff42");
    }
    void badDisplayNamesFallBackToTheDefault()
    {
        QFETCH(bool, manufacturer);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        BlePeerRecord r = untouched();
        // Both rows must still decode; only the name falls back.
        QVERIFY(manufacturer ? DecodeManufacturerPayload(a, b, &r) : DecodeServiceDataPayload(a, b, &r));
        QCOMPARE(FieldText(r.name), QByteArray("Flurbeam Device"));
        QCOMPARE(FieldText(r.p2pSsid), QByteArray("DIRECT-Q7-Glimzz99"));
        QCOMPARE(FieldText(r.p2pPassphrase), QByteArray("Kp7mQr2z"));
        QCOMPARE(FieldText(r.id), QByteArray("ble-0a0b0c0d0e0f"));
    }

    void longNamesAreCutOnCharacterBoundaries()
    {
        // 62 ASCII bytes then a 3-byte character: 63 bytes would split it.
        const QByteArray name = QByteArray(62, 'n') + "\xE2\x82\xAC" + "tail";
        // A 64-byte field holds at most 63 text bytes plus its terminating zero.
        char field[64];
        // The copy stops before the character that would not fit whole, so the field keeps only
        // the 62 ASCII bytes.
        CopyText(field, name);
        QCOMPARE(FieldText(field), QByteArray(62, 'n'));
        // An embedded zero byte ends the text, so only ab is kept.
        CopyText(field, QByteArray("ab\0cd", 5));
        QCOMPARE(FieldText(field), QByteArray("ab"));
    }

    void wlanProfileGoldenText()
    {
        // The expected text pins the whole profile. The profile name and SSID both equal the
        // network name, the connection is manual with WPA2PSK and AES, and the passphrase is
        // unprotected key material.
        const QString xml = BuildWlanProfileXml("DIRECT-Q7-GlimAb3x", "Kp7mQr2z");
        QCOMPARE(xml,
            QStringLiteral("<?xml version=\"1.0\"?>"
                           "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
                           "<name>DIRECT-Q7-GlimAb3x</name>"
                           "<SSIDConfig><SSID><name>DIRECT-Q7-GlimAb3x</name></SSID></SSIDConfig>"
                           "<connectionType>ESS</connectionType><connectionMode>manual</connectionMode>"
                           "<MSM><security><authEncryption><authentication>WPA2PSK</authentication>"
                           "<encryption>AES</encryption><useOneX>false</useOneX></authEncryption>"
                           "<sharedKey><keyType>passPhrase</keyType><protected>false</protected>"
                           "<keyMaterial>Kp7mQr2z</keyMaterial></sharedKey></security></MSM></WLANProfile>"));
    }

    void wlanProfileEscapesMarkupAndWidensBytes()
    {
        // The five XML special characters are escaped wherever the name and the passphrase appear.
        const QString xml = BuildWlanProfileXml("Tom&Jerry's", "a<b>\"c\"&d");
        QVERIFY(xml.contains(
            QStringLiteral("<name>Tom&amp;Jerry&apos;s</name><SSIDConfig><SSID><name>Tom&amp;Jerry&apos;s</name>")));
        QVERIFY(xml.contains(QStringLiteral("<keyMaterial>a&lt;b&gt;&quot;c&quot;&amp;d</keyMaterial>")));
        // The profile name itself is returned unescaped; escaping happens only when it is written
        // into the XML.
        QCOMPARE(WlanProfileName("Tom&Jerry's"), QStringLiteral("Tom&Jerry's"));
        // Bytes are widened one by one, not decoded as UTF-8.
        const QString widened = EscapeXml("Caf\xC3\xA9");
        // Five input bytes give five characters, and the two UTF-8 bytes stay separate as U+00C3
        // and U+00A9.
        QCOMPARE(widened.size(), 5);
        QCOMPARE(widened.at(3).unicode(), char16_t(0xC3));
        QCOMPARE(widened.at(4).unicode(), char16_t(0xA9));
    }

    void hotspotLocalAddress()
    {
        using L = QList<platform::AdapterInfo>;
        QCOMPARE(FindHotspotLocalIp(L { adapter("e", "Ethernet", "NIC", true, { "192.168.137.50" }),
                     adapter("h", "Local Area Connection* 12", "virtual", true, { "192.168.137.1" }) }),
            QByteArray("192.168.137.1"));
        // Between an Ethernet and a Wi-Fi adapter in that range, the Wi-Fi address is chosen.
        QCOMPARE(FindHotspotLocalIp(L { adapter("a", "Ethernet", "NIC", true, { "192.168.137.5" }),
                     adapter("b", "Wi-Fi", "NIC", true, { "192.168.137.9" }) }),
            QByteArray("192.168.137.9"));
        QCOMPARE(FindHotspotLocalIp(L { adapter("h", "Hotspot", "Microsoft Hosted Network Virtual Adapter", true,
                     { "169.254.1.1", "0.0.0.0", "10.42.0.1" }) }),
            QByteArray("10.42.0.1"));
        // An adapter that is down is ignored, and an unrelated Ethernet address gives no result.
        QCOMPARE(FindHotspotLocalIp(L { adapter("h", "Local Area Connection* 3", "", false, { "192.168.137.1" }),
                     adapter("e", "Ethernet", "NIC", true, { "10.0.0.2" }) }),
            QByteArray());
    }

    void groupOwnerAddress()
    {
        // The adapter name is the upper-case, braced form of the same GUID, and it must still
        // match.
        const QUuid iface = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
        const QString name = QStringLiteral("{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}");
        using L = QList<platform::AdapterInfo>;
        // A gateway on the matching adapter is taken as the group owner's address.
        QCOMPARE(
            FindGroupOwnerIp(L { adapter(name, "Wi-Fi", "", true, { "192.168.49.23" }, { "192.168.49.1" }) }, iface),
            QByteArray("192.168.49.1"));
        QCOMPARE(FindGroupOwnerIp(L { adapter(name, "Wi-Fi", "", true, { "192.168.49.23" }) }, iface),
            QByteArray("192.168.49.1"));
        QCOMPARE(FindGroupOwnerIp(
                     L { adapter(name, "Wi-Fi", "", true, { "10.1.2.3", "192.168.7.40" }, { "0.0.0.0" }) }, iface),
            QByteArray("192.168.7.1"));
        // A link-local address alone gives no result, even with a gateway present.
        QCOMPARE(FindGroupOwnerIp(L { adapter(name, "Wi-Fi", "", true, { "169.254.3.3" }, { "192.168.49.1" }) }, iface),
            QByteArray());
        // An adapter that is down, or one with a different GUID, gives no result.
        QCOMPARE(
            FindGroupOwnerIp(L { adapter(name, "Wi-Fi", "", false, { "192.168.49.23" }, { "192.168.49.1" }) }, iface),
            QByteArray());
        QCOMPARE(FindGroupOwnerIp(L { adapter("{00000000-0000-0000-0000-000000000001}", "Wi-Fi", "", true,
                                      { "192.168.49.23" }, { "192.168.49.1" }) },
                     iface),
            QByteArray());
    }

    void randomTokens()
    {
        // The token alphabet has 57 characters and leaves out the look-alikes I, O, l, 0 and 1.
        const QByteArray alphabet(kRandomTokenAlphabet);
        QCOMPARE(alphabet.size(), 57);
        for (char banned : { 'I', 'O', 'l', '0', '1' })
            QVERIFY(!alphabet.contains(banned));
        QSet<char> seen;
        // 200 tokens of 8 characters make 1600 draws, and every one must come from the alphabet.
        for (int i = 0; i < 200; ++i) {
            const QByteArray t = RandomToken(8);
            QCOMPARE(t.size(), 8);
            for (char c : t) {
                QVERIFY(alphabet.contains(c));
                seen.insert(c);
            }
        }
        QVERIFY(seen.size() > 40); // 1600 draws reach nearly every character
        // Two pairs are compared so that one chance collision between two tokens does not fail the
        // test.
        QVERIFY(RandomToken(8) != RandomToken(8) || RandomToken(8) != RandomToken(8));
    }

    void platformChoiceFromTheCommandLine()
    {
        QTemporaryDir dir;
        // A --radio-medium argument selects the simulated medium, and the node name comes from
        // --radio-node. Other arguments, such as a file name, do not disturb the choice.
        auto sim = platform::CreateRadioPlatform({ "flurbeam", "--radio-medium=" + dir.path(), "--radio-node=desk",
            "--radio-address=127.0.0.9", "file.txt" });
        auto* medium = dynamic_cast<platform::SimRadioMedium*>(sim.get());
        QVERIFY(medium);
        QCOMPARE(medium->node(), QStringLiteral("desk"));
        // Creating the node writes a file named after the node into the medium folder.
        QVERIFY(QFile::exists(dir.path() + "/desk.air.json"));
        // Without a medium argument the unsupported platform is returned, and it opens no WLAN
        // client.
        auto none = platform::CreateRadioPlatform({ "flurbeam", "--autostart" });
        QVERIFY(dynamic_cast<platform::UnsupportedRadioPlatform*>(none.get()));
        QVERIFY(!none->openWlanClient());
        // The test process's own arguments are read back as a non-empty list.
        QVERIFY(!platform::ProcessArguments().isEmpty());
    }

    void tcpProbe()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The probe succeeds against a listening loopback port within 600 ms.
        QVERIFY(platform::ProbeTcp(QStringLiteral("127.0.0.1"), server.serverPort(), 600));
        const quint16 port = server.serverPort();
        // Once the server is closed, nothing listens on that port and the probe fails.
        server.close();
        QVERIFY(!platform::ProbeTcp(QStringLiteral("127.0.0.1"), port, 600));
        // An unparsable address, an empty address and port 0 all fail.
        QVERIFY(!platform::ProbeTcp(QStringLiteral("not an address"), 80, 600));
        QVERIFY(!platform::ProbeTcp(QString(), 80, 600));
        QVERIFY(!platform::ProbeTcp(QStringLiteral("127.0.0.1"), 0, 600));
    }

    // A busy process hands the probe a descriptor far above FD_SETSIZE.
    void tcpProbeWithManyOpenDescriptors()
    {
        // FD_SETSIZE bounds the descriptors a select fd_set can hold, and four times that puts the
        // probe's socket well past it.
        constexpr int kAbove = 4 * FD_SETSIZE;
        rlimit lim {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &lim), 0);
        const rlim_t want = kAbove + 200;
        // The soft limit is raised only when it is below kAbove plus 200 spare descriptors. If the
        // hard limit is lower than that, the test is skipped.
        if (lim.rlim_cur < want) {
            if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want)
                QSKIP("the descriptor limit is too low");
            lim.rlim_cur = want;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lim), 0);
        }
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        std::vector<int> held;
        // Opens /dev/null until the newest descriptor reaches kAbove, so the lowest free number,
        // which the probe's socket takes, lies above it.
        while (held.empty() || held.back() < kAbove) {
            const int fd = ::open("/dev/null", O_RDONLY);
            QVERIFY(fd >= 0);
            held.push_back(fd);
        }
        // The probe must still reach the listening port when its socket number is this large.
        const bool reached = platform::ProbeTcp(QStringLiteral("127.0.0.1"), server.serverPort(), 2000);
        // The descriptors are closed before the check, because a failing QVERIFY returns at once
        // and would leave them open.
        for (int fd : held)
            ::close(fd);
        QVERIFY(reached);
    }
};

QTEST_GUILESS_MAIN(TestRadioWireFormats)
#include "test_radio_wire_formats.moc"
