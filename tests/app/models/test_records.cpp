/*
 * Checks the plain record types: NearbyDevice and AirGrabSession reading from and writing to JSON,
 * FileTransfer's formatted speed, progress and copyWith, the TransferStatus numbering, and
 * LocalItem's file-kind tests. Reading is lenient about missing or null keys, which take defaults.
 * It returns an empty optional when any present key has the wrong type. Writing must produce exact
 * bytes, so key order is part of each record's contract. The copyWith methods change only the
 * fields they are given.
 */
#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/local_item.h"
#include "models/nearby_device.h"

#include <QJsonDocument>
#include <QTest>

using namespace flurbeam;

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void deviceReads_data();
    void deviceReads();
    void deviceWritesKeysInOrder();
    void deviceRoundTripKeepsOptionalFields();
    void deviceEqualityAndDerivedValues();
    void deviceCopyWithKeepsUnnamedFields();
    void sessionReads_data();
    void sessionReads();
    void sessionExpiry();
    void sessionWritesKeysInOrder();
    void speedTexts_data();
    void speedTexts();
    void progressIsClamped_data();
    void progressIsClamped();
    void transferCopyWithCannotClear();
    void transferStatusIndexOrder();
    void localItemKinds_data();
    void localItemKinds();
};

namespace {
// Turns a fixture into an object and aborts the whole run with qFatal on a malformed fixture, so a
// broken test input is never mistaken for a rejected record.
QJsonObject parse(const QByteArray& text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture: %s", text.constData());
    return doc.object();
}

// Wraps text in U+2066 LEFT-TO-RIGHT ISOLATE and U+2069 POP DIRECTIONAL ISOLATE. The formatted
// speed is expected to carry these marks so it keeps its order inside right-to-left text.
QString lri(const QString& s)
{
    return QChar(0x2066) + s + QChar(0x2069);
}
} // namespace

void TestRecords::deviceReads_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("serviceId");
    QTest::addColumn<QString>("connectionType");

    // Defaults apply when a key is missing or null: empty id and ip, name "Unknown", port 53318,
    // deviceType "unknown", this serviceId, and connectionType "lan".
    const QString sid = QStringLiteral("com.orbalindrexia.flurbeam");
    QTest::newRow("empty object gives defaults") << QByteArray("{}") << true << ""
                                                 << "Unknown"
                                                 << "" << 53318 << "unknown" << sid << "lan";
    QTest::newRow("nulls give defaults") << QByteArray(
        R"({"id":null,"name":null,"ip":null,"port":null,"deviceType":null,"serviceId":null,)"
        R"("connectionType":null})") << true
                                         << ""
                                         << "Unknown"
                                         << "" << 53318 << "unknown" << sid << "lan";
    QTest::newRow("full") << QByteArray(R"({"id":"ab12cd34","name":"Desk","ip":"192.168.1.5","port":6000,)"
                                        R"("deviceType":"android","serviceId":"x.y","connectionType":"hotspot"})")
                          << true << "ab12cd34"
                          << "Desk"
                          << "192.168.1.5" << 6000 << "android"
                          << "x.y"
                          << "hotspot";
    // A numeric port is truncated toward zero and clamped to the int range: 53318.7 gives 53318,
    // -3.9 gives -3, and 1e300 gives 2147483647. Negative ports are not rejected.
    QTest::newRow("port truncated") << QByteArray(R"({"port":53318.7})") << true << ""
                                    << "Unknown"
                                    << "" << 53318 << "unknown" << sid << "lan";
    QTest::newRow("negative port truncated toward zero") << QByteArray(R"({"port":-3.9})") << true << ""
                                                         << "Unknown"
                                                         << "" << -3 << "unknown" << sid << "lan";
    QTest::newRow("huge port saturates") << QByteArray(R"({"port":1e300})") << true << ""
                                         << "Unknown"
                                         << "" << 2147483647 << "unknown" << sid << "lan";
    // connectionType is not checked against known values.
    QTest::newRow("unknown connection type kept") << QByteArray(R"({"connectionType":"carrier-pigeon"})") << true << ""
                                                  << "Unknown"
                                                  << "" << 53318 << "unknown" << sid << "carrier-pigeon";
    // Only the name is cleaned: the surrounding blanks and the embedded direction mark are
    // removed, leaving "Evil".
    QTest::newRow("name sanitised") << QByteArray("{\"name\":\"  Ev\xe2\x80\xaeil \"}") << true << ""
                                    << "Evil"
                                    << "" << 53318 << "unknown" << sid << "lan";
    // Cleaning runs after the default is applied, so a name made only of blanks and marks ends up
    // empty rather than "Unknown".
    QTest::newRow("name of marks only is empty, not Unknown")
        << QByteArray("{\"name\":\" \xe2\x80\x8e\xe2\x81\xa6 \xe2\x80\x8f \"}") << true << ""
        << ""
        << "" << 53318 << "unknown" << sid << "lan";
    // The id keeps its blanks and mark exactly as sent.
    QTest::newRow("only the name is sanitised")
        << QByteArray("{\"id\":\" a\xe2\x80\x8e \"}") << true << QString::fromUtf8(" a\xe2\x80\x8e ") << "Unknown"
        << "" << 53318 << "unknown" << sid << "lan";

    // Rows for rejected input. The remaining columns are unused, because the test stops once it
    // sees the optional is empty.
    const auto fails = [](const char* row, const char* json) {
        QTest::newRow(row) << QByteArray(json) << false << ""
                           << ""
                           << "" << 0 << ""
                           << ""
                           << "";
    };
    // Any present key of the wrong type rejects the whole device, including the optional p2p
    // fields.
    fails("port as text", R"({"port":"53318"})");
    fails("id as number", R"({"id":5})");
    fails("name as object", R"({"name":{}})");
    fails("ip as number", R"({"ip":1})");
    fails("deviceType as bool", R"({"deviceType":true})");
    fails("serviceId as array", R"({"serviceId":[]})");
    fails("connectionType as number", R"({"connectionType":0})");
    fails("p2pSsid as number", R"({"p2pSsid":7})");
    fails("p2pGoIp as bool", R"({"p2pGoIp":false})");
}

void TestRecords::deviceReads()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    // fromJson stamps lastSeen with the time it is given, which is checked at the end.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const auto d = NearbyDevice::fromJson(parse(json), now);
    QCOMPARE(d.has_value(), ok);
    if (!ok)
        return;
    QTEST(d->id(), "id");
    QTEST(d->name(), "name");
    QTEST(d->ip(), "ip");
    QTEST(d->port(), "port");
    QTEST(d->deviceType(), "deviceType");
    QTEST(d->serviceId(), "serviceId");
    QTEST(d->connectionType(), "connectionType");
    QCOMPARE(d->lastSeen(), now);
}

void TestRecords::deviceWritesKeysInOrder()
{
    // An empty p2pSsid is a present value and is written as "", while fields never set are left
    // out.
    const NearbyDevice d("ab12cd34", "Desk", "0.0.0.0", 53318,
        { .deviceType = "windows", .p2pSsid = QString(), .p2pPassphrase = QString("secret12") });
    // The write order is id, name, ip, port, deviceType, serviceId, connectionType, then the
    // present p2p fields.
    QCOMPARE(d.toJson().toBytes(),
        QByteArray(R"({"id":"ab12cd34","name":"Desk","ip":"0.0.0.0","port":53318,"deviceType":"windows",)"
                   R"("serviceId":"com.orbalindrexia.flurbeam","connectionType":"lan","p2pSsid":"",)"
                   R"("p2pPassphrase":"secret12"})"));
    QVERIFY(!d.hasLanIp());
    QVERIFY(!d.hasDirectCredentials());
}

void TestRecords::deviceRoundTripKeepsOptionalFields()
{
    const NearbyDevice d("id1", "Phone", "10.0.0.2", 53318,
        { .connectionType = "wifi_direct",
            .p2pDeviceAddress = QString("aa:bb"),
            .p2pSsid = QString("DIRECT-xy"),
            .p2pPassphrase = QString("pass1234"),
            .p2pGoIp = QString("192.168.49.1") });
    // fromJson is called without a time argument here; only the parsed fields are compared.
    const auto back = NearbyDevice::fromJson(d.toJson().toObject());
    QVERIFY(back);
    QCOMPARE(back->p2pDeviceAddress(), std::optional<QString>("aa:bb"));
    QCOMPARE(back->p2pSsid(), std::optional<QString>("DIRECT-xy"));
    QCOMPARE(back->p2pPassphrase(), std::optional<QString>("pass1234"));
    QCOMPARE(back->p2pGoIp(), std::optional<QString>("192.168.49.1"));
    QVERIFY(back->hasDirectCredentials());
    QVERIFY(back->isWifiDirect());
    // lastSeen is never written, so a round trip cannot carry it.
    QVERIFY(!back->toJson().contains("lastSeen"));

    const auto bare = NearbyDevice::fromJson(parse(R"({"id":"x"})"));
    QVERIFY(bare);
    QVERIFY(!bare->p2pSsid().has_value());
    // With no optional fields present, only the seven base keys are written, in this order.
    QCOMPARE(bare->toJson().keys(),
        QStringList({ "id", "name", "ip", "port", "deviceType", "serviceId", "connectionType" }));
}

void TestRecords::deviceEqualityAndDerivedValues()
{
    const NearbyDevice a("same", "A", "192.168.1.2", 53318);
    const NearbyDevice b("same", "B", "10.1.1.1", 1, { .connectionType = "hotspot" });
    // Equality compares only the id: a and b differ in name, address, port and connection type,
    // yet they are equal.
    QVERIFY(a == b);
    QVERIFY(!(a == NearbyDevice("other", "A", "192.168.1.2", 53318)));
    QVERIFY(a.hasLanIp());
    QVERIFY(!NearbyDevice("x", "n", "", 1).hasLanIp());
    QVERIFY(!a.isWifiDirect());
    // Both "hotspot" and "wifi_direct" count as Wi-Fi Direct; "lan" does not.
    QVERIFY(b.isWifiDirect());
    QCOMPARE(a.toString(), QString("NearbyDevice(A, 192.168.1.2:53318)"));
    // The name is inserted verbatim, so %1 in it is not treated as a placeholder.
    QCOMPARE(
        NearbyDevice("p", "50%1 off", "10.0.0.7", 6000).toString(), QString("NearbyDevice(50%1 off, 10.0.0.7:6000)"));
}

void TestRecords::deviceCopyWithKeepsUnnamedFields()
{
    const NearbyDevice a(
        "id", "A", "1.2.3.4", 53318, { .deviceType = "windows", .serviceId = "svc", .p2pSsid = QString("net") });
    // Only ip and connectionType are replaced. Every other field is copied, including the optional
    // p2p ones and lastSeen, and a keeps its own ip.
    const NearbyDevice b = a.copyWith({ .ip = "5.6.7.8", .connectionType = "hotspot" });
    QCOMPARE(b.ip(), QString("5.6.7.8"));
    QCOMPARE(b.connectionType(), QString("hotspot"));
    QCOMPARE(b.name(), QString("A"));
    QCOMPARE(b.deviceType(), QString("windows"));
    QCOMPARE(b.serviceId(), QString("svc"));
    QCOMPARE(b.p2pSsid(), std::optional<QString>("net"));
    QCOMPARE(b.lastSeen(), a.lastSeen());
    QCOMPARE(a.ip(), QString("1.2.3.4"));
}

void TestRecords::sessionReads_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QString>("previewName");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("expiresAtMs");

    // now = 1,700,000,000,000 ms
    QTest::newRow("empty object gives defaults") << QByteArray("{}") << true << ""
                                                 << "Unknown" << 1 << "Files" << qint64(0) << qint64(1'700'000'020'000);
    // The row above shows the session defaults: fileCount 1, previewName "Files", totalBytes 0,
    // and expiry 20 s after the read time. Here totalBytes is 2^53 + 1, which a double cannot hold
    // exactly, and the row expects it back unchanged. The fractional expiresAtMs is truncated to
    // whole milliseconds.
    QTest::newRow("full") << QByteArray(R"({"token":"1a2b3c4d-5e6","sender":{"id":"s","name":"Sam"},)"
                                        R"("fileCount":3,"previewName":"shot.png","totalBytes":9007199254740993,)"
                                        R"("expiresAtMs":1700000005000.9})")
                          << true << "1a2b3c4d-5e6"
                          << "Sam" << 3 << "shot.png" << qint64(9007199254740993LL) << qint64(1'700'000'005'000);
    // A null sender reads as a device with all defaults, and a null fileCount falls back to 1.
    QTest::newRow("null sender reads as empty device")
        << QByteArray(R"({"sender":null,"fileCount":null})") << true << ""
        << "Unknown" << 1 << "Files" << qint64(0) << qint64(1'700'000'020'000);
    // An expiry of -8,640,000,000,000,000 ms is accepted, while 8,640,000,000,000,001 and 1e300
    // are rejected below.
    QTest::newRow("expiry at the edge of the range")
        << QByteArray(R"({"expiresAtMs":-8640000000000000})") << true << ""
        << "Unknown" << 1 << "Files" << qint64(0) << qint64(-8'640'000'000'000'000LL);

    const auto fails = [](const char* row, const char* json) {
        QTest::newRow(row) << QByteArray(json) << false << ""
                           << "" << 0 << "" << qint64(0) << qint64(0);
    };
    fails("expiry past the range", R"({"expiresAtMs":8640000000000001})");
    fails("expiry far past the range", R"({"expiresAtMs":1e300})");
    // A sender that is not an object, or whose own fields fail device reading, rejects the whole
    // session.
    fails("sender as text", R"({"sender":"me"})");
    fails("sender with a bad port", R"({"sender":{"port":"1"}})");
    fails("token as number", R"({"token":12})");
    fails("fileCount as text", R"({"fileCount":"2"})");
    fails("expiresAtMs as text", R"({"expiresAtMs":"0"})");
    fails("previewName as array", R"({"previewName":[]})");
    fails("totalBytes as bool", R"({"totalBytes":true})");
}

void TestRecords::sessionReads()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const auto s = AirGrabSession::fromJson(parse(json), now);
    QCOMPARE(s.has_value(), ok);
    if (!ok)
        return;
    QTEST(s->token(), "token");
    QTEST(s->sender().name(), "senderName");
    QTEST(s->fileCount(), "fileCount");
    QTEST(s->previewName(), "previewName");
    QTEST(s->totalBytes(), "totalBytes");
    QTEST(s->expiresAt().toMSecsSinceEpoch(), "expiresAtMs");
}

void TestRecords::sessionExpiry()
{
    // With no expiresAtMs, the session ends exactly 20 s after the read time.
    const QDateTime read = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const auto s = AirGrabSession::fromJson(QJsonObject(), read);
    QVERIFY(s);
    const QDateTime end = read.addSecs(20);
    // At the end instant itself the session is not yet expired and has zero time left; one
    // millisecond later it is expired.
    QVERIFY(!s->isExpired(end));
    QCOMPARE(s->remainingDuration(end), std::chrono::milliseconds(0));
    QVERIFY(s->isExpired(end.addMSecs(1)));
    // Remaining time never goes negative: 5 s past the end still gives 0.
    QCOMPARE(s->remainingDuration(end.addSecs(5)), std::chrono::milliseconds(0));
    QCOMPARE(s->remainingDuration(read), std::chrono::milliseconds(20'000));

    const NearbyDevice other("o", "Other", "10.0.0.9", 53318);
    // copyWith with only a sender keeps the expiry, while the two-argument form sets the expiry to
    // the given time.
    const auto moved = s->copyWith(other);
    QCOMPARE(moved.sender().name(), QString("Other"));
    QCOMPARE(moved.expiresAt(), s->expiresAt());
    QCOMPARE(s->copyWith(other, read).expiresAt(), read);
}

void TestRecords::sessionWritesKeysInOrder()
{
    const AirGrabSession s("1a2b3c4d-5e6", NearbyDevice("ab", "Me", "10.0.0.1", 53318), 2, "a.txt", 42,
        QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    // Keys go token, sender (the full device record with its defaults), fileCount, previewName,
    // totalBytes, then expiresAtMs as whole milliseconds.
    QCOMPARE(s.toJson().toBytes(),
        QByteArray(R"({"token":"1a2b3c4d-5e6","sender":{"id":"ab","name":"Me","ip":"10.0.0.1","port":53318,)"
                   R"("deviceType":"unknown","serviceId":"com.orbalindrexia.flurbeam","connectionType":"lan"},)"
                   R"("fileCount":2,"previewName":"a.txt","totalBytes":42,"expiresAtMs":1700000000123})"));
    // The written bytes read back to the same expiry and sender.
    const auto back = AirGrabSession::fromJson(s.toJson().toObject());
    QVERIFY(back);
    QCOMPARE(back->expiresAt(), s.expiresAt());
    QCOMPARE(back->sender().ip(), QString("10.0.0.1"));
}

void TestRecords::speedTexts_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    // Below 1024 B/s the speed is a whole number of bytes, with halves going toward positive
    // infinity: 1.5 gives 2 and -0.5 gives 0. 0.49999999999999994 must give 0, though adding 0.5
    // and flooring would give 1 in double arithmetic.
    QTest::newRow("zero") << 0.0 << "0 B/s";
    QTest::newRow("halves round up") << 1.5 << "2 B/s";
    QTest::newRow("just below a half rounds down") << 0.49999999999999994 << "0 B/s";
    QTest::newRow("negative half rounds up") << -0.5 << "0 B/s";
    // KB and MB use one decimal with the same half-up rule: 1280 / 1024 = 1.25 shows as 1.3.
    QTest::newRow("KB half rounds up") << 1280.0 << "1.3 KB/s";
    // The unit is chosen from the raw speed before rounding. So 1023.6 stays in B/s and prints
    // 1024, and 1048575 / 1024 ≈ 1023.999 prints 1024.0 KB/s.
    QTest::newRow("just under a KB rounds to 1024 B/s") << 1023.6 << "1024 B/s";
    QTest::newRow("one KB") << 1024.0 << "1.0 KB/s";
    QTest::newRow("KB fraction") << 1536.0 << "1.5 KB/s";
    QTest::newRow("just under a MB") << 1048575.0 << "1024.0 KB/s";
    QTest::newRow("one MB") << 1048576.0 << "1.0 MB/s";
    // MB is the largest unit: 5 GiB/s shows as 5120.0 MB/s. NaN fails every comparison and ends up
    // in the MB branch.
    QTest::newRow("large MB") << 5.0 * 1024 * 1024 * 1024 << "5120.0 MB/s";
    QTest::newRow("not a number") << std::nan("") << "NaN MB/s";
}

void TestRecords::speedTexts()
{
    QFETCH(double, speed);
    QFETCH(QString, text);
    // Only speed varies; the other arguments just make a valid in-progress transfer.
    const FileTransfer t("1_0", "a.bin", 10, TransferStatus::inProgress, false, { .speed = speed });
    // The expected text is wrapped in the isolate marks that formattedSpeed adds.
    QCOMPARE(t.formattedSpeed(), lri(text));
}

void TestRecords::progressIsClamped_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("moved");
    QTest::addColumn<double>("progress");
    // progress is transferredBytes over size, clamped to 0..1. A zero size gives 0 instead of
    // dividing by zero, and a negative count gives 0.
    QTest::newRow("empty file") << qint64(0) << qint64(5) << 0.0;
    QTest::newRow("half") << qint64(200) << qint64(100) << 0.5;
    QTest::newRow("more than the size") << qint64(10) << qint64(25) << 1.0;
    QTest::newRow("negative count") << qint64(10) << qint64(-5) << 0.0;
}

void TestRecords::progressIsClamped()
{
    QFETCH(qint64, size);
    QFETCH(qint64, moved);
    const FileTransfer t("1_0", "a.bin", size, TransferStatus::inProgress, true, { .transferredBytes = moved });
    QTEST(t.progress(), "progress");
}

void TestRecords::transferCopyWithCannotClear()
{
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'000);
    const FileTransfer t("7_1", "a.bin", 10, TransferStatus::pending, false,
        { .errorMessage = QString("boom"), .createdAt = created, .filePath = QString("/tmp/a.bin") });
    // Unset transferredBytes and speed default to 0.
    QCOMPARE(t.transferredBytes(), qint64(0));
    QCOMPARE(t.speed(), 0.0);
    // copyWith cannot clear an optional field: marking the transfer failed still keeps
    // errorMessage "boom", and filePath and createdAt carry over.
    const FileTransfer u = t.copyWith({ .transferredBytes = 4, .status = TransferStatus::failed, .speed = 12.0 });
    QCOMPARE(u.id(), QString("7_1"));
    QCOMPARE(u.fileName(), QString("a.bin"));
    QCOMPARE(u.createdAt(), created);
    QCOMPARE(u.errorMessage(), std::optional<QString>("boom"));
    QCOMPARE(u.filePath(), std::optional<QString>("/tmp/a.bin"));
    QCOMPARE(u.status(), TransferStatus::failed);
    QCOMPARE(u.transferredBytes(), qint64(4));
    // savedPath was never set, and copyWith does not create it.
    QVERIFY(!u.savedPath());
}

void TestRecords::transferStatusIndexOrder()
{
    // Each status is pinned to its index, from 0 for pending up to 5 for paused, so any reordering
    // of the enum fails here.
    const QList<TransferStatus> order { TransferStatus::pending, TransferStatus::inProgress, TransferStatus::completed,
        TransferStatus::failed, TransferStatus::cancelled, TransferStatus::paused };
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(int(order[i]), i);
}

void TestRecords::localItemKinds_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("kind");
    // The kind is decided from the extension, which includes its dot and is compared
    // case-insensitively. Extensions such as .exe match none of the four kinds, and neither does
    // an empty extension or one without a leading dot.
    QTest::newRow("jpg") << ".jpg"
                         << "image";
    QTest::newRow("upper-case HEIC") << ".HEIC"
                                     << "image";
    QTest::newRow("svg") << ".svg"
                         << "image";
    QTest::newRow("3gp") << ".3gp"
                         << "video";
    QTest::newRow("flv") << ".flv"
                         << "video";
    QTest::newRow("opus") << ".opus"
                          << "audio";
    QTest::newRow("wma") << ".wma"
                         << "audio";
    QTest::newRow("sldasm") << ".sldasm"
                            << "document";
    QTest::newRow("apk") << ".apk"
                         << "document";
    QTest::newRow("c") << ".c"
                       << "document";
    QTest::newRow("exe") << ".exe"
                         << "file";
    QTest::newRow("no extension") << ""
                                  << "file";
    QTest::newRow("no dot") << "jpg"
                            << "file";
}

void TestRecords::localItemKinds()
{
    QFETCH(QString, extension);
    QFETCH(QString, kind);
    // The extension is passed as the last constructor argument, separately from the path and name
    // built from it.
    const LocalItem item("/r/x" + extension, "x" + extension, 5, QDateTime::currentDateTime(), false, extension);
    // A "file" row means all four predicates are false.
    QCOMPARE(item.isImage(), kind == "image");
    QCOMPARE(item.isVideo(), kind == "video");
    QCOMPARE(item.isAudio(), kind == "audio");
    QCOMPARE(item.isDocument(), kind == "document");
}

// Runs on a QCoreApplication, since these records need no GUI.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
