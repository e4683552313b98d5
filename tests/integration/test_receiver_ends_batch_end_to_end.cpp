// Two real flurbeam programs in two network namespaces, each under its own
// Xvfb: A sends B three files and, while the second (large) one is on its
// way, B's user stops receiving, or B's receive folder is renamed. Both
// transfer screens say what happened, on the rows and in the summary, and
// nothing staged is left in B's folder, wherever it went.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/looks.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
const QString kReceiverCard = QStringLiteral("deviceList/deviceName_Bravo");
const QString kMovedReason = QStringLiteral("The receive folder was moved or renamed while the file was arriving");

QString propOf(GuiDriver& gui, const QString& path, const QString& prop)
{
    return gui.find(path, { prop }).props.value(prop).toString();
}

QString statusOf(GuiDriver& gui, const QString& file)
{
    return propOf(gui, QStringLiteral("transferScreen/fileRow_") + file, QStringLiteral("statusText"));
}

QString subtitleOf(GuiDriver& gui)
{
    return gui.find(QStringLiteral("transferScreen/subtitle")).text;
}

// The transfer screen shows its batch over.
std::optional<ProbeItem> batchOver(GuiDriver& gui)
{
    return gui.waitFor(QStringLiteral("transferScreen"), kLongWait,
        [](const ProbeItem& screen) { return screen.props.value(QStringLiteral("model.complete")).toBool(); },
        { QStringLiteral("model.complete") });
}

} // namespace

class TestReceiverEndsBatchEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bothSidesSayWhatHappened_data();
    void bothSidesSayWhatHappened();

private:
    QTemporaryDir _files;
    QString _shots;
};

void TestReceiverEndsBatchEndToEnd::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/receiver_ends_batch");
    QDir().mkpath(_shots);
}

void TestReceiverEndsBatchEndToEnd::bothSidesSayWhatHappened_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    for (const QString how : { "stopped", "moved" }) {
        for (const QString language : { "en", "ar" }) {
            for (const bool dark : { false, true }) {
                QTest::addRow("%s_%s_%s", qPrintable(how), qPrintable(language), dark ? "dark" : "light")
                    << how << language << dark;
            }
        }
    }
}

void TestReceiverEndsBatchEndToEnd::bothSidesSayWhatHappened()
{
    QFETCH(QString, how);
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QDir dir(_files.path());
    // The second one takes long enough on any link to be under way when B acts.
    const QStringList files { makeSmallFile(dir, QStringLiteral("first.txt")),
        makeSparseFile(dir, QStringLiteral("second.bin"), qint64(16) << 30),
        makeSmallFile(dir, QStringLiteral("third.txt")) };
    QVERIFY(!files.contains(QString()));

    const QMap<QString, QString> look = lookPreferences(language, dark);
    GuiProgram b;
    QVERIFY2(startBravoReceiving(b, look, kLongWait), qPrintable(b.error() + logOf(b)));
    GuiDriver& bGui = b.gui();
    const QStringList homeProps { QStringLiteral("advertising") };
    const auto advertising
        = [](const ProbeItem& home) { return home.props.value(QStringLiteral("advertising")).toBool(); };

    GuiProgram a;
    QVERIFY2(startAlphaSendingTo(a, files, kReceiverCard, look, kLongWait), qPrintable(a.error() + logOf(a)));
    GuiDriver& aGui = a.gui();

    // The first file is in, the second under way.
    QVERIFY2(bGui.waitFor(QStringLiteral("transferScreen/fileRow_second.bin"), kLongWait,
                 [](const ProbeItem& row) {
                     return row.props.value(QStringLiteral("statusText")).toString().contains(u'%');
                 },
                 { QStringLiteral("statusText") }),
        qPrintable(logOf(b)));
    QCOMPARE(statusOf(bGui, QStringLiteral("first.txt")), QStringLiteral("Ready to view"));
    const QString folder = QDir(b.home()).filePath(QStringLiteral("Downloads/Flurbeam"));
    QVERIFY2(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("first.txt"))), qPrintable(folder));
    const QString moved = folder + QStringLiteral("-moved");

    if (how == QLatin1String("stopped")) {
        // To the home screen, then out of receive mode: asked, and yes.
        QVERIFY2(bGui.click(QStringLiteral("transferScreen/button_minimize")), qPrintable(bGui.error()));
        QVERIFY(bGui.waitFor(QStringLiteral("homeScreen"), kLongWait,
            [&bGui](const ProbeItem&) { return bGui.showsScreen(QStringLiteral("homeScreen")); }));
        QVERIFY(bGui.key(QStringLiteral("Escape")));
        QVERIFY2(bGui.click(QStringLiteral("confirmYes"), kLongWait), qPrintable(logOf(b)));
        QVERIFY2(bGui.waitFor(
                     QStringLiteral("homeScreen"), kLongWait, [&](const ProbeItem& h) { return !advertising(h); },
                     homeProps),
            "B stayed in receive mode");
        // The batch ended behind the home screen: its bar's VIEW shows it.
        QVERIFY2(bGui.click(QStringLiteral("incompleteBarView"), 20000), qPrintable(logOf(b)));
    } else {
        QVERIFY(QDir().rename(folder, moved));
    }

    // A: the rows and the summary say what happened on B.
    QVERIFY2(batchOver(aGui), qPrintable(logOf(a)));
    QVERIFY(aGui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    aGui.screenshot(_shots + QStringLiteral("/%1_a_sender.png").arg(tag));
    QCOMPARE(statusOf(aGui, QStringLiteral("first.txt")), QStringLiteral("Ready to view"));
    if (how == QLatin1String("stopped")) {
        const QString stopped = QStringLiteral("The receiver stopped receiving");
        QCOMPARE(statusOf(aGui, QStringLiteral("second.bin")), stopped);
        QCOMPARE(statusOf(aGui, QStringLiteral("third.txt")), stopped);
        QCOMPARE(
            subtitleOf(aGui), QStringLiteral("2 cancelled • ") + stopped + QStringLiteral(" • To \u2066Bravo\u2069"));
    } else {
        const QString refused = QStringLiteral("Receiving device refused the file: ") + kMovedReason;
        QCOMPARE(statusOf(aGui, QStringLiteral("second.bin")), refused);
        QCOMPARE(statusOf(aGui, QStringLiteral("third.txt")),
            QStringLiteral("Transfer cancelled after the receiving device refused a file"));
        QCOMPARE(subtitleOf(aGui), QStringLiteral("2 failed • ") + refused + QStringLiteral(" • To \u2066Bravo\u2069"));
    }

    // B: the same, from its side.
    QVERIFY2(batchOver(bGui), qPrintable(logOf(b)));
    QVERIFY(bGui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    if (how == QLatin1String("stopped")) {
        QTRY_COMPARE_WITH_TIMEOUT(
            statusOf(bGui, QStringLiteral("third.txt")), QStringLiteral("You stopped receiving"), kLongWait);
        QCOMPARE(statusOf(bGui, QStringLiteral("second.bin")), QStringLiteral("You stopped receiving"));
        QVERIFY2(subtitleOf(bGui).startsWith(QStringLiteral("2 cancelled • You stopped receiving • ")),
            qPrintable(subtitleOf(bGui)));
    } else {
        QCOMPARE(statusOf(bGui, QStringLiteral("second.bin")), kMovedReason);
        // Cancelled by A, which gave the batch up.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(bGui, QStringLiteral("third.txt")), QStringLiteral("Cancelled"), kLongWait);
        QVERIFY2(subtitleOf(bGui).startsWith(QStringLiteral("1 failed, 1 cancelled • ") + kMovedReason),
            qPrintable(subtitleOf(bGui)));
    }
    bGui.waitForPaint();
    bGui.screenshot(_shots + QStringLiteral("/%1_b_receiver.png").arg(tag));

    // Nothing of the second file is left, wherever the folder went.
    for (const QString& place : { folder, moved })
        QCOMPARE(entriesOf(QDir(place).filePath(QStringLiteral(".flurbeam-staging"))), QStringList());
    QVERIFY2(findFileBelow(b.home(), QStringLiteral("second.bin")).isEmpty(), "the cut file was kept");
    QVERIFY(a.stop());
    QVERIFY(b.stop());
}

// Discovery runs in the programs: only inside a pair of namespaces made for them.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestReceiverEndsBatchEndToEnd>(argc, argv);
}

#include "test_receiver_ends_batch_end_to_end.moc"
