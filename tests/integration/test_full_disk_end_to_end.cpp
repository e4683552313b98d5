// Two real flurbeam programs in two network namespaces, each under its own
// Xvfb: A sends B three files, the second larger than what B's receive folder
// (a 2 MiB disk of its own) has room for. The sender gives the batch up and
// cancels the rest; B's screen keeps the reason of the file that did not fit
// and shows only the one still to come as cancelled.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/looks.h"
#include "support/mount_namespace.h"
#include "support/netns.h"
#include "support/skip.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
const QString kReceiverCard = QStringLiteral("deviceList/deviceName_Bravo");
const QString kNoSpace = QStringLiteral("No space left on the receiving device");
bool ownMounts = false;

QString statusOf(GuiDriver& gui, const QString& file)
{
    return gui.find(QStringLiteral("transferScreen/fileRow_") + file, { QStringLiteral("statusText") })
        .props.value(QStringLiteral("statusText"))
        .toString();
}

} // namespace

class TestFullDiskEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fullReceiveFolderIsShownAsSuch_data();
    void fullReceiveFolderIsShownAsSuch();

private:
    QTemporaryDir _files;
    QString _shots;
};

void TestFullDiskEndToEnd::initTestCase()
{
    if (!ownMounts)
        QSKIP("no mount namespace of its own for the small disk");
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/full_disk");
    QDir().mkpath(_shots);
}

void TestFullDiskEndToEnd::fullReceiveFolderIsShownAsSuch_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en_light") << QStringLiteral("en") << false;
    QTest::newRow("en_dark") << QStringLiteral("en") << true;
    QTest::newRow("ar_light") << QStringLiteral("ar") << false;
}

void TestFullDiskEndToEnd::fullReceiveFolderIsShownAsSuch()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QDir dir(_files.path());
    const QStringList files { makeSmallFile(dir, QStringLiteral("first.txt")),
        makeSparseFile(dir, QStringLiteral("big.bin"), qint64(8) << 20),
        makeSmallFile(dir, QStringLiteral("third.txt")) };
    QVERIFY(!files.contains(QString()));

    const QString rated = QStringLiteral("flurbeam_has_rated_app");
    GuiProgram b;
    // B's receive folder on a disk of 2 MiB, seen by B alone (this test's mounts).
    const QString folder = b.home() + QStringLiteral("/Downloads/Flurbeam");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder);
    QCOMPARE(::mount("flurbeam-full", path.constData(), "tmpfs", 0, "size=2m"), 0);
    const auto unmount = qScopeGuard([&] { ::umount2(path.constData(), MNT_DETACH); });
    QVERIFY2(startBravoReceiving(b, lookPreferences(language, dark), kLongWait), qPrintable(b.error() + logOf(b)));
    GuiDriver& bGui = b.gui();

    GuiProgram a;
    QVERIFY2(startAlphaSendingTo(a, files, kReceiverCard, { { rated, QStringLiteral("true") } }, kLongWait),
        qPrintable(a.error() + logOf(a)));

    const QStringList transferProps { QStringLiteral("model.complete"), QStringLiteral("model.completedCount"),
        QStringLiteral("model.fileCount") };
    const auto over = bGui.waitFor(
        QStringLiteral("transferScreen"), kLongWait,
        [](const ProbeItem& screen) { return screen.props.value(QStringLiteral("model.complete")).toBool(); },
        transferProps);
    QVERIFY2(over, qPrintable(logOf(b)));
    QVERIFY(bGui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    bGui.screenshot(_shots + QStringLiteral("/full_disk_%1_receiver.png").arg(tag));
    QCOMPARE(over->props.value(QStringLiteral("model.fileCount")).toInt(), 3);
    QCOMPARE(over->props.value(QStringLiteral("model.completedCount")).toInt(), 1);
    // The file that did not fit says why, whatever the sender's cancel said after.
    const QString big = statusOf(bGui, QStringLiteral("big.bin"));
    QVERIFY2(big.contains(kNoSpace), qPrintable(big));
    QVERIFY2(statusOf(bGui, QStringLiteral("third.txt")) != big, qPrintable(big));
    QVERIFY2(findFileBelow(b.home(), QStringLiteral("big.bin")).isEmpty(), "the file that did not fit was kept");
    a.gui().screenshot(_shots + QStringLiteral("/full_disk_%1_sender.png").arg(tag));
    QVERIFY(a.stop());
    QVERIFY(b.stop());
}

// Discovery runs in the programs: only inside a pair of namespaces made for
// them; the small disk only in a mount namespace of this test's own.
int main(int argc, char** argv)
{
    if (const int rc = skipUnlessInstalled(QStringLiteral("Xvfb")); rc >= 0)
        return rc;
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv, "--pair");
    ownMounts = enterPrivateMountNamespace();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestFullDiskEndToEnd tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_full_disk_end_to_end.moc"
