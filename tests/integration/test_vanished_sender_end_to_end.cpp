// Two real flurbeam programs in two network namespaces, each under its own
// Xvfb: A sends B a batch of four files and is killed while the second, large
// one is on the way. B is told nothing; its own rule has to end the batch: the
// transfer screen shows it over, the home screen's transfer bar leaves, and
// receive mode can be left without the question about files arriving.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/looks.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
// B ends a batch a minute after its last upload broke; slow machines get twice that.
constexpr int kBatchEndWait = 150000;
const QString kReceiverCard = QStringLiteral("deviceList/deviceName_Bravo");
const QString kStopped = QStringLiteral("The sender stopped sending");

QString statusOf(GuiDriver& gui, const QString& file)
{
    return gui.find(QStringLiteral("transferScreen/fileRow_") + file, { QStringLiteral("statusText") })
        .props.value(QStringLiteral("statusText"))
        .toString();
}

bool running(const QString& status)
{
    return status.contains(u'%') || status == QStringLiteral("Waiting...");
}

QString stamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

class TestVanishedSenderEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void batchOfAKilledSenderEndsOnTheReceiver_data();
    void batchOfAKilledSenderEndsOnTheReceiver();

private:
    QTemporaryDir _files;
    QString _shots;
};

void TestVanishedSenderEndToEnd::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/vanished_sender");
    QDir().mkpath(_shots);
}

void TestVanishedSenderEndToEnd::batchOfAKilledSenderEndsOnTheReceiver_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en_light") << QStringLiteral("en") << false;
    QTest::newRow("en_dark") << QStringLiteral("en") << true;
    QTest::newRow("ar_dark") << QStringLiteral("ar") << true;
}

void TestVanishedSenderEndToEnd::batchOfAKilledSenderEndsOnTheReceiver()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QDir dir(_files.path());
    // The second one takes long enough on any link to be cut in the middle.
    const QStringList files { makeSmallFile(dir, QStringLiteral("first.txt")),
        makeSparseFile(dir, QStringLiteral("second.bin"), qint64(16) << 30),
        makeSmallFile(dir, QStringLiteral("third.txt")), makeSmallFile(dir, QStringLiteral("fourth.txt")) };
    QVERIFY(!files.contains(QString()));

    const QString rated = QStringLiteral("flurbeam_has_rated_app");
    GuiProgram b;
    QVERIFY2(startBravoReceiving(b, lookPreferences(language, dark), kLongWait), qPrintable(b.error() + logOf(b)));
    GuiDriver& bGui = b.gui();
    const QStringList homeProps { QStringLiteral("advertising") };
    const auto advertising
        = [](const ProbeItem& home) { return home.props.value(QStringLiteral("advertising")).toBool(); };

    GuiProgram a;
    QVERIFY2(startAlphaSendingTo(a, files, kReceiverCard, { { rated, QStringLiteral("true") } }, kLongWait),
        qPrintable(a.error() + logOf(a)));

    // The first file is in, the second under way: A goes without a word.
    QVERIFY2(bGui.waitFor(QStringLiteral("transferScreen/fileRow_second.bin"), kLongWait,
                 [](const ProbeItem& row) {
                     return row.props.value(QStringLiteral("statusText")).toString().contains(u'%');
                 },
                 { QStringLiteral("statusText") }),
        qPrintable(logOf(b)));
    QCOMPARE(statusOf(bGui, QStringLiteral("first.txt")), QStringLiteral("Ready to view"));
    QVERIFY(a.kill());
    qInfo("%s A killed", qPrintable(stamp()));
    if (b.waitForOutput("[HttpServer] Upload stream error", kLongWait))
        qInfo("%s B saw the upload break", qPrintable(stamp()));

    const QStringList transferProps { QStringLiteral("model.complete"), QStringLiteral("model.completedCount"),
        QStringLiteral("model.fileCount") };
    const auto over = bGui.waitFor(
        QStringLiteral("transferScreen"), kBatchEndWait,
        [](const ProbeItem& screen) { return screen.props.value(QStringLiteral("model.complete")).toBool(); },
        transferProps);
    qInfo("%s B shows the batch over", qPrintable(stamp()));
    QVERIFY2(over, qPrintable(logOf(b)));
    QVERIFY(bGui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    bGui.screenshot(_shots + QStringLiteral("/vanished_%1_b_transfer_over.png").arg(tag));
    QCOMPARE(over->props.value(QStringLiteral("model.fileCount")).toInt(), 4);
    QCOMPARE(over->props.value(QStringLiteral("model.completedCount")).toInt(), 1);
    QCOMPARE(statusOf(bGui, QStringLiteral("first.txt")), QStringLiteral("Ready to view"));
    const QString second = statusOf(bGui, QStringLiteral("second.bin"));
    QVERIFY2(!second.isEmpty() && !running(second) && second != QStringLiteral("Ready to view"), qPrintable(second));
    QCOMPARE(statusOf(bGui, QStringLiteral("third.txt")), kStopped);
    QCOMPARE(statusOf(bGui, QStringLiteral("fourth.txt")), kStopped);
    QVERIFY2(findFileBelow(b.home(), QStringLiteral("second.bin")).isEmpty(), "the cut file was kept");

    // Home again: nothing runs, so no transfer bar and no question on leaving receive mode.
    QVERIFY2(bGui.click(QStringLiteral("transferScreen/closeButton")), qPrintable(bGui.error()));
    QVERIFY2(bGui.waitFor(QStringLiteral("homeScreen"), kLongWait,
                 [&bGui](const ProbeItem&) { return bGui.showsScreen(QStringLiteral("homeScreen")); }),
        qPrintable(bGui.currentScreen()));
    QVERIFY2(bGui.waitForGone(QStringLiteral("homeScreen/bottomBar"), 10000),
        qPrintable(bGui.find(QStringLiteral("homeScreen/bottomBar")).text));
    QVERIFY(bGui.key(QStringLiteral("Escape")));
    const auto left = bGui.waitFor(
        QStringLiteral("homeScreen"), 10000, [&](const ProbeItem& home) { return !advertising(home); }, homeProps);
    const bool asked = bGui.find(QStringLiteral("leaveReceiveDialog")).visible;
    bGui.waitSettled(QStringLiteral("homeScreen/readyState/receiveButton"), 10000);
    bGui.screenshot(_shots + QStringLiteral("/vanished_%1_b_home_after.png").arg(tag));
    QVERIFY2(!asked, "leaving receive mode asked about files arriving");
    QVERIFY2(left, "Escape did not leave receive mode");

    for (const QByteArray& line : b.output().split('\n'))
        if (line.contains("[HttpServer]") || line.contains("stopped sending"))
            qInfo("B: %s", line.constData());
    QVERIFY(b.stop());
}

// Discovery runs in the programs: only inside a pair of namespaces made for them.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestVanishedSenderEndToEnd>(argc, argv);
}

#include "test_vanished_sender_end_to_end.moc"
