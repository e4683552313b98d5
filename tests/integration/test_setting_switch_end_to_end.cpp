// Two real flurbeam programs in two network namespaces, each under its own
// Xvfb, A sending B a batch over a slow link that keeps it running: on both
// sides the user switches dark mode and the language back and forth in
// Settings while the batch runs, after the transfer screen was shown and
// minimised to the home screen's bar, and on the sender also after Received
// Files was open. The theme and language walks run while the rows, the bar
// and the device dock change under them; neither program may crash, and the
// batch goes on. Then each look (light, dark, English, Arabic) is shown on
// the transfer screen and in Settings.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
constexpr int kWait = 30000;
const QString kReceiverCard = QStringLiteral("deviceList/deviceName_Bravo");
const QMap<QString, QString> kAnsweredRating { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") } };
// The big files stay under way for the whole test on this link.
const QString kLinkRate = QStringLiteral("24mbit");
const QStringList kRootProps { QStringLiteral("shownTheme.isDark"), QStringLiteral("shownTheme.isRTL"),
    QStringLiteral("languageCode"), QStringLiteral("themeChanging") };

// A helper's failed check ends the calling test function too.
#define STEP(...)                                                                                                      \
    do {                                                                                                               \
        __VA_ARGS__;                                                                                                   \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// What a failed step says: the program's own log lines, and when it is gone,
// the end of its output (a sanitizer's report, a crash) printed beside them,
// since a failure message is cut short.
QString deathOf(GuiProgram& p)
{
    if (p.isRunning())
        return logOf(p);
    const QByteArray all = p.output();
    const qsizetype report = all.indexOf("==ERROR:");
    qInfo("%s: the program is gone (%lld bytes of output); its end:\n%s", qPrintable(p.display()),
        qlonglong(all.size()), (report >= 0 ? all.mid(report, 12000) : all.right(4000)).constData());
    return QStringLiteral("%1: the program is gone").arg(p.display());
}

bool underWay(const QString& status)
{
    return status.contains(u'%') || status == QStringLiteral("Waiting...");
}

} // namespace

// Each program starts light, in English.
struct Look {
    bool dark = false;
    QString language = QStringLiteral("en");
    QString name() const { return language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")); }
};

class TestSettingSwitchEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void switchesWhileABatchRuns();
    void cleanupTestCase();

private:
    // In Settings: taps the switch or the chip that makes the look, and waits
    // until the whole window shows it.
    void setLook(GuiProgram& p, const Look& look);
    // From the home screen: Settings, dark and light, English and Arabic back
    // and forth, and home again.
    void switchBackAndForth(GuiProgram& p);
    void openSettings(GuiProgram& p);
    void showsScreen(GuiProgram& p, const QString& screen);
    void openTransferScreen(GuiProgram& p);
    void shot(GuiProgram& p, const QString& name);

    QTemporaryDir _files;
    QString _shots;
    GuiProgram _a;
    GuiProgram _b;
    QMap<GuiProgram*, Look> _looks;
};

void TestSettingSwitchEndToEnd::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = qEnvironmentVariableIsSet("FLURBEAM_SHOTS_DIR")
        ? qEnvironmentVariable("FLURBEAM_SHOTS_DIR")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/setting_switch");
    QDir().mkpath(_shots);
    // A's side of the link: slow enough that the batch outlives the test.
    const int rc = QProcess::execute(QStringLiteral("bash"),
        { netnsScript(), QStringLiteral("exec"), qEnvironmentVariable("FLURBEAM_NETNS_A"), QStringLiteral("tc"),
            QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), QStringLiteral("eth0"),
            QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"), kLinkRate, QStringLiteral("burst"),
            QStringLiteral("32kbit"), QStringLiteral("latency"), QStringLiteral("400ms") });
    QCOMPARE(rc, 0);
}

void TestSettingSwitchEndToEnd::shot(GuiProgram& p, const QString& name)
{
    p.gui().screenshot(_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TestSettingSwitchEndToEnd::showsScreen(GuiProgram& p, const QString& screen)
{
    GuiDriver& gui = p.gui();
    QVERIFY2(gui.waitFor(screen, kWait, [&gui, &screen](const ProbeItem&) { return gui.showsScreen(screen); }),
        qPrintable(screen + QStringLiteral(" not shown: ") + gui.currentScreen() + QLatin1Char('\n') + deathOf(p)));
}

void TestSettingSwitchEndToEnd::openSettings(GuiProgram& p)
{
    STEP(showsScreen(p, QStringLiteral("homeScreen")));
    QVERIFY2(p.gui().click(QStringLiteral("homeScreen/settingsButton"), kWait), qPrintable(deathOf(p)));
    STEP(showsScreen(p, QStringLiteral("settingsScreen")));
}

void TestSettingSwitchEndToEnd::openTransferScreen(GuiProgram& p)
{
    GuiDriver& gui = p.gui();
    STEP(showsScreen(p, QStringLiteral("homeScreen")));
    QVERIFY2(gui.click(QStringLiteral("homeScreen/bottomBarOpen"), kWait), qPrintable(deathOf(p)));
    STEP(showsScreen(p, QStringLiteral("transferScreen")));
    const auto row = gui.waitFor(QStringLiteral("transferScreen/fileRow_big1.bin"), kWait,
        [](const ProbeItem& r) { return underWay(r.props.value(QStringLiteral("statusText")).toString()); },
        { QStringLiteral("statusText") });
    QVERIFY2(row, qPrintable(QStringLiteral("the batch is not under way\n") + deathOf(p)));
}

void TestSettingSwitchEndToEnd::setLook(GuiProgram& p, const Look& look)
{
    GuiDriver& gui = p.gui();
    Look& now = _looks[&p];
    const auto tap = [&](const QString& path) {
        QVERIFY2(gui.click(path, kWait), qPrintable(path + QLatin1Char('\n') + deathOf(p)));
    };
    if (look.dark != now.dark)
        STEP(tap(QStringLiteral("settingsScreen/darkModeSwitch")));
    if (look.language != now.language)
        STEP(tap(QStringLiteral("settingsScreen/languageChip_") + look.language));
    const auto shown = gui.waitFor(
        QStringLiteral("flurbeamApp"), kWait,
        [&look](const ProbeItem& root) {
            return root.props.value(QStringLiteral("shownTheme.isDark")).toBool() == look.dark
                && root.props.value(QStringLiteral("languageCode")).toString() == look.language
                && root.props.value(QStringLiteral("shownTheme.isRTL")).toBool()
                == (look.language == QStringLiteral("ar"))
                && !root.props.value(QStringLiteral("themeChanging")).toBool();
        },
        kRootProps);
    QVERIFY2(shown, qPrintable(look.name() + QStringLiteral(" not shown\n") + deathOf(p)));
    // The picture of the old look fades out over the new one.
    QVERIFY2(gui.waitForGone(QStringLiteral("flurbeamApp/themeSnapshot"), kWait), qPrintable(deathOf(p)));
    now = look;
}

void TestSettingSwitchEndToEnd::switchBackAndForth(GuiProgram& p)
{
    STEP(openSettings(p));
    for (int round = 0; round < 2; ++round) {
        for (const Look& look : { Look { true, QStringLiteral("en") }, Look { true, QStringLiteral("ar") },
                 Look { false, QStringLiteral("ar") }, Look { false, QStringLiteral("en") } })
            STEP(setLook(p, look));
    }
    QVERIFY2(p.gui().click(QStringLiteral("settingsScreen/backButton"), kWait), qPrintable(deathOf(p)));
    STEP(showsScreen(p, QStringLiteral("homeScreen")));
}

void TestSettingSwitchEndToEnd::switchesWhileABatchRuns()
{
    const QDir dir(_files.path());
    QFile small(dir.filePath(QStringLiteral("first.txt")));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("first") > 0);
    small.close();
    QStringList files { small.fileName() };
    for (const char* name : { "big1.bin", "big2.bin", "big3.bin" })
        files.append(makeSparseFile(dir, QLatin1String(name), qint64(16) << 30));
    QVERIFY(!files.contains(QString()));

    QVERIFY2(_b.start({ .name = QStringLiteral("b"),
                 .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
                 .displayName = QStringLiteral("Bravo"),
                 .preferences = kAnsweredRating }),
        qPrintable(_b.error()));
    GuiDriver& b = _b.gui();
    const QStringList homeProps { QStringLiteral("advertising"), QStringLiteral("busy") };
    QVERIFY2(b.click(QStringLiteral("homeScreen/readyState/receiveButton"), kLongWait), qPrintable(logOf(_b)));
    QVERIFY2(
        b.waitFor(
            QStringLiteral("homeScreen"), kLongWait,
            [](const ProbeItem& home) { return home.props.value(QStringLiteral("advertising")).toBool(); }, homeProps),
        qPrintable(logOf(_b)));

    QVERIFY2(_a.start({ .name = QStringLiteral("a"),
                 .netns = qEnvironmentVariable("FLURBEAM_NETNS_A"),
                 .args = files,
                 .displayName = QStringLiteral("Alpha"),
                 .preferences = kAnsweredRating }),
        qPrintable(_a.error()));
    GuiDriver& a = _a.gui();
    QVERIFY2(a.scrollIntoView(kReceiverCard, kLongWait), qPrintable(logOf(_a)));
    QVERIFY(a.click(kReceiverCard));

    for (GuiProgram* p : { &_a, &_b }) {
        GuiDriver& gui = p->gui();
        // The transfer screen shown, the small file in and the first big one
        // going; then minimised: the switches walk the home screen while its
        // bar, its device dock and the batch's records change.
        STEP(showsScreen(*p, QStringLiteral("transferScreen")));
        QVERIFY2(
            gui.waitFor(QStringLiteral("transferScreen/fileRow_big1.bin"), kLongWait,
                [](const ProbeItem& r) { return underWay(r.props.value(QStringLiteral("statusText")).toString()); },
                { QStringLiteral("statusText") }),
            qPrintable(deathOf(*p)));
        QVERIFY2(gui.click(QStringLiteral("transferScreen/closeButton")), qPrintable(deathOf(*p)));
        STEP(switchBackAndForth(*p));
        // Shown again with its rows going on, minimised again, switched again.
        STEP(openTransferScreen(*p));
        QVERIFY2(gui.click(QStringLiteral("transferScreen/closeButton")), qPrintable(deathOf(*p)));
        STEP(switchBackAndForth(*p));
    }

    // The sender leaves send mode (its batch goes on) and looks at Received
    // Files; back home, it switches again.
    STEP(showsScreen(_a, QStringLiteral("homeScreen")));
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY2(a.waitFor(
                 QStringLiteral("homeScreen"), kWait,
                 [](const ProbeItem& home) { return !home.props.value(QStringLiteral("busy")).toBool(); }, homeProps),
        qPrintable(deathOf(_a)));
    QVERIFY2(a.click(QStringLiteral("homeScreen/receivedFilesLink"), kWait), qPrintable(deathOf(_a)));
    STEP(showsScreen(_a, QStringLiteral("receivedFilesScreen")));
    QVERIFY2(a.click(QStringLiteral("receivedFilesScreen/backButton"), kWait), qPrintable(deathOf(_a)));
    STEP(switchBackAndForth(_a));
    STEP(openTransferScreen(_a));
    QVERIFY2(a.click(QStringLiteral("transferScreen/closeButton")), qPrintable(deathOf(_a)));

    // Each look on both sides, the batch still under way: Settings, then the transfer screen.
    for (const Look& look : { Look { false, QStringLiteral("en") }, Look { true, QStringLiteral("en") },
             Look { true, QStringLiteral("ar") }, Look { false, QStringLiteral("ar") } }) {
        for (GuiProgram* p : { &_a, &_b }) {
            GuiDriver& gui = p->gui();
            const QString side = p == &_a ? QStringLiteral("a") : QStringLiteral("b");
            STEP(openSettings(*p));
            STEP(setLook(*p, look));
            QVERIFY(gui.waitSettled(QStringLiteral("settingsScreen/darkModeSwitch")));
            shot(*p, QStringLiteral("%1_settings_%2").arg(side, look.name()));
            QVERIFY2(gui.click(QStringLiteral("settingsScreen/backButton"), kWait), qPrintable(deathOf(*p)));
            STEP(openTransferScreen(*p));
            QVERIFY(gui.waitSettled(QStringLiteral("transferScreen/closeButton")));
            shot(*p, QStringLiteral("%1_transfer_%2").arg(side, look.name()));
            QVERIFY2(gui.click(QStringLiteral("transferScreen/closeButton")), qPrintable(deathOf(*p)));
        }
    }
    QVERIFY2(_a.isRunning(), qPrintable(deathOf(_a)));
    QVERIFY2(_b.isRunning(), qPrintable(deathOf(_b)));
}

void TestSettingSwitchEndToEnd::cleanupTestCase()
{
    _a.stop();
    _b.stop();
}

// Discovery runs in the programs: only inside a pair of namespaces made for them.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestSettingSwitchEndToEnd>(argc, argv);
}

#include "test_setting_switch_end_to_end.moc"
