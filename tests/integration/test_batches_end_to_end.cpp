// A real flurbeam program receives in a network namespace while headless
// peers send from the other one. Its transfer screen stays open on a finished
// batch: the next batch from the same sender is a batch of its own there; two
// senders at once share the screen and each row keeps its own sender's name.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/looks.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
const QString kScreen = QStringLiteral("transferScreen");

QString propOf(GuiDriver& gui, const QString& path, const QString& prop)
{
    return gui.find(path, { prop }).props.value(prop).toVariant().toString();
}

} // namespace

class TestBatchesEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nextBatchOfTheSameSenderIsItsOwn_data() { looks(); }
    void nextBatchOfTheSameSenderIsItsOwn();
    void twoSendersAtOnceKeepTheirNames_data() { looks(); }
    void twoSendersAtOnceKeepTheirNames();

private:
    static void looks();
    QString file(const QString& name, int size = 4000);
    // B in receive mode, in the row's language and theme.
    bool startReceiver(GuiProgram& b);
    // Alpha sends B these files; B's screen shows them over and stays open.
    void sendWhole(GuiProgram& b, const QStringList& files);
    std::unique_ptr<NamespacePeer> send(const QString& name, const QStringList& files, const QStringList& more = {});
    // Waits until B's transfer screen shows a finished batch with `files` done.
    std::optional<ProbeItem> over(GuiDriver& gui, int files);
    QString shot(const QString& what) const
    {
        return _shots + QStringLiteral("/batches_%1_%2.png").arg(QString::fromLatin1(QTest::currentDataTag()), what);
    }

    QTemporaryDir _files;
    QString _shots;
    const QStringList _screenProps { QStringLiteral("model.complete"), QStringLiteral("model.fileCount"),
        QStringLiteral("model.completedCount") };
};

void TestBatchesEndToEnd::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/batches");
    QDir().mkpath(_shots);
}

void TestBatchesEndToEnd::looks()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en_light") << QStringLiteral("en") << false;
    QTest::newRow("en_dark") << QStringLiteral("en") << true;
    QTest::newRow("ar_light") << QStringLiteral("ar") << false;
    QTest::newRow("ar_dark") << QStringLiteral("ar") << true;
}

QString TestBatchesEndToEnd::file(const QString& name, int size)
{
    QFile f(QDir(_files.path()).filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size ? f.fileName() : QString();
}

bool TestBatchesEndToEnd::startReceiver(GuiProgram& b)
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    if (startBravoReceiving(b, lookPreferences(language, dark), kLongWait))
        return true;
    qWarning("%s", qPrintable(b.error()));
    return false;
}

std::unique_ptr<NamespacePeer> TestBatchesEndToEnd::send(
    const QString& name, const QStringList& files, const QStringList& more)
{
    return std::make_unique<NamespacePeer>(qEnvironmentVariable("FLURBEAM_NETNS_A"),
        QStringList { "send", "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_B"), "--name", name } + more + files);
}

std::optional<ProbeItem> TestBatchesEndToEnd::over(GuiDriver& gui, int files)
{
    return gui.waitFor(
        kScreen, kLongWait,
        [files](const ProbeItem& s) {
            return s.props.value(QStringLiteral("model.complete")).toBool()
                && s.props.value(QStringLiteral("model.completedCount")).toInt() == files;
        },
        _screenProps);
}

void TestBatchesEndToEnd::sendWhole(GuiProgram& b, const QStringList& files)
{
    auto alpha = send("Alpha", files);
    QVERIFY(alpha->waitFor("done", kLongWait));
    QCOMPARE(alpha->finish(), 0);
    const auto shown = over(b.gui(), int(files.size()));
    const int count = b.gui().find(kScreen, _screenProps).props.value(QStringLiteral("model.fileCount")).toInt();
    QVERIFY2(shown, qPrintable(QStringLiteral("the screen shows %1 files").arg(count)));
    QCOMPARE(count, int(files.size()));
}

// Alpha sends two files, then three more: B's screen, left open on the first
// batch, shows the second one alone, in the rows and the counts.
void TestBatchesEndToEnd::nextBatchOfTheSameSenderIsItsOwn()
{
    GuiProgram b;
    QVERIFY2(startReceiver(b), qPrintable(logOf(b)));
    sendWhole(b, { file("one.txt"), file("two.txt") });
    if (QTest::currentTestFailed())
        return;
    sendWhole(b, { file("three.txt"), file("four.txt"), file("five.txt") });
    if (QTest::currentTestFailed())
        return;
    GuiDriver& gui = b.gui();
    QVERIFY(!gui.find(QStringLiteral("transferScreen/fileRow_one.txt")).visible);
    QCOMPARE(gui.find(QStringLiteral("transferScreen/headline")).text, QStringLiteral("3 Files Received"));
    QCOMPARE(propOf(gui, QStringLiteral("transferScreen/fileRow_five.txt"), QStringLiteral("senderText")), QString());
    QVERIFY(gui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    gui.screenshot(shot(QStringLiteral("two_in_a_row")));
    QVERIFY(b.stop());
}

// After a batch from Alpha that B's screen still shows, Alpha sends again and
// holds its upload; Charlie sends meanwhile. The two share B's screen
// as one new batch, each row naming its own sender, the summary both.
void TestBatchesEndToEnd::twoSendersAtOnceKeepTheirNames()
{
    GuiProgram b;
    QVERIFY2(startReceiver(b), qPrintable(logOf(b)));
    sendWhole(b, { file("earlier.txt") });
    if (QTest::currentTestFailed())
        return;
    auto alpha = send("Alpha", { makeSparseFile(QDir(_files.path()), QStringLiteral("alpha.bin"), qint64(256) << 20) },
        { "--pause-at", "1", "--pause-ms", "6000" });
    QVERIFY(alpha->waitFor("paused", kLongWait));
    // Held still until Charlie is done, however slow the machine.
    QVERIFY(alpha->signal(SIGSTOP));
    auto charlie = send("Charlie", { file("c1.txt"), file("c2.txt") });
    const bool charlieDone = charlie->waitFor("done", kLongWait).has_value();
    QVERIFY(alpha->signal(SIGCONT));
    QVERIFY(charlieDone);
    QVERIFY(alpha->waitFor("done", kLongWait));
    QCOMPARE(charlie->finish(), 0);
    QCOMPARE(alpha->finish(), 0);
    GuiDriver& gui = b.gui();
    const auto both = over(gui, 3);
    const int count = gui.find(kScreen, _screenProps).props.value(QStringLiteral("model.fileCount")).toInt();
    QVERIFY2(both, qPrintable(QStringLiteral("the screen shows %1 files").arg(count)));
    QCOMPARE(count, 3);
    const QString senderProp = QStringLiteral("senderText");
    const QString alphaRow = propOf(gui, QStringLiteral("transferScreen/fileRow_alpha.bin"), senderProp);
    QVERIFY2(alphaRow.startsWith("From ") && alphaRow.contains("Alpha"), qPrintable(alphaRow));
    for (const QString row : { "c1.txt", "c2.txt" }) {
        const QString said = propOf(gui, QStringLiteral("transferScreen/fileRow_") + row, senderProp);
        QVERIFY2(said.startsWith("From ") && said.contains("Charlie"), qPrintable(row + ": " + said));
    }
    QVERIFY(gui.find(QStringLiteral("transferScreen/fileRow_alpha.bin/sender")).visible);
    const QString subtitle = gui.find(QStringLiteral("transferScreen/subtitle")).text;
    QVERIFY2(subtitle.contains("Alpha") && subtitle.contains("Charlie"), qPrintable(subtitle));
    QVERIFY(gui.waitSettled(QStringLiteral("transferScreen/closeButton")));
    gui.screenshot(shot(QStringLiteral("two_senders")));
    QVERIFY(b.stop());
}

// Discovery runs in the program: only inside a pair of namespaces made for it.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestBatchesEndToEnd>(argc, argv);
}

#include "test_batches_end_to_end.moc"
