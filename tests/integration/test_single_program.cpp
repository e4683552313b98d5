// One program per settings folder, with real programs in one network
// namespace: a second start with the same home hands its files to the one
// running, brings its window out of the tray and ends with 0 ("--autostart":
// quietly); programs with other settings folders run beside it, also sharing
// one runtime folder; a program killed outright blocks no later start; a
// file named on the command line that does not exist is told in a bar, in
// the screen's language, and the rest are selected.
#include "support/gui_driver.h"
#include "support/looks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace flurbeam::test;

namespace {

QString netnsA()
{
    return qEnvironmentVariable("FLURBEAM_NETNS_A");
}

bool writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("some bytes\n") > 0;
}

bool homeShown(GuiProgram& p)
{
    return p.gui()
        .waitFor(QStringLiteral("homeScreen"), 90000,
            [&p](const ProbeItem&) { return p.gui().showsScreen(QStringLiteral("homeScreen")); })
        .has_value();
}

// The selected files the home screen's file card shows.
QStringList selectedFiles(GuiProgram& p)
{
    const ProbeItem card = p.gui().find(QStringLiteral("fileToken"), { QStringLiteral("files") });
    QStringList files;
    for (const auto& v : card.props.value(QStringLiteral("files")).toArray())
        files.append(v.toString());
    return files;
}

// The text of the bar the window showed last that holds `part`: the bar
// keeps its text after it left, so a slow look still finds it.
QString barWith(GuiProgram& p, const QString& part)
{
    QString text;
    const QDeadlineTimer deadline(60000);
    while (!(text = p.gui().find(QStringLiteral("snackBarText")).text).contains(part) && !deadline.hasExpired())
        QTest::qWait(50);
    return text;
}

bool windowExposed(GuiProgram& p)
{
    return p.gui().request({ { QStringLiteral("window"), true } }).value(QStringLiteral("exposed")).toBool();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString shotsFolder()
{
    const QString dir = qEnvironmentVariable("FLURBEAM_SHOTS_DIR").isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/single")
        : qEnvironmentVariable("FLURBEAM_SHOTS_DIR");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestSingleProgram : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsOverAndShowsTheWindow_data();
    void secondStartHandsOverAndShowsTheWindow();
    void autostartWhileOneRunsShowsNothing();
    void otherSettingsFoldersRunBeside();
    void aKilledProgramBlocksNoLaterStart();
    void missingFileIsToldAndTheRestSelected_data();
    void missingFileIsToldAndTheRestSelected();
    void cleanup();

private:
    // A tray host on the program's display; the window goes into the tray.
    bool startTray(GuiProgram& p);
    // Started with --autostart and no tray host, the program shows its
    // window; a tray host that comes then takes it into the tray.
    bool intoTheTray(GuiProgram& p);
    QList<QProcess*> _trays;
};

bool TestSingleProgram::startTray(GuiProgram& p)
{
    auto* tray = new QProcess(this);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), p.display());
    tray->setProcessEnvironment(env);
    tray->start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("120") });
    _trays.append(tray);
    return tray->waitForStarted();
}

bool TestSingleProgram::intoTheTray(GuiProgram& p)
{
    if (!p.waitForOutput("[TrayAndWindowService] Tray setup error: ", 90000) || !startTray(p)
        || !p.waitForOutput("a tray host came up: moving into the tray", 90000)) {
        qWarning("%s", qPrintable(logOf(p)));
        return false;
    }
    return true;
}

void TestSingleProgram::cleanup()
{
    for (QProcess* tray : std::as_const(_trays)) {
        tray->terminate();
        if (!tray->waitForFinished(10000))
            tray->kill();
        tray->waitForFinished(5000);
        delete tray;
    }
    _trays.clear();
}

void TestSingleProgram::secondStartHandsOverAndShowsTheWindow_data()
{
    addLookRows();
}

// Hidden in the tray, the program gets a second start's files: its window
// comes out with them selected and the missing one told; the second start
// ends with 0, having made no window of its own.
void TestSingleProgram::secondStartHandsOverAndShowsTheWindow()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    GuiProgram a;
    QVERIFY2(a.start({ .name = "a",
                 .netns = netnsA(),
                 .args = { QStringLiteral("--autostart") },
                 .displayName = "Alpha",
                 .preferences = lookPreferences(language, dark),
                 .screen = { 1100, 760 } }),
        qPrintable(a.error()));
    QVERIFY(intoTheTray(a));
    QVERIFY(waitUntil([&] { return !windowExposed(a); }));

    // Started again from another folder, with a relative name.
    QTemporaryDir work;
    QVERIFY(writeFile(work.filePath(QStringLiteral("holiday notes.txt"))));
    QByteArray out;
    const int code = a.startAgain(
        { QStringLiteral("holiday notes.txt"), QStringLiteral("missing report.pdf") }, &out, work.path());
    QVERIFY2(code == 0, out.constData());
    QVERIFY2(out.contains("[SingleInstance] Flurbeam already runs with these settings"), out.constData());
    QVERIFY2(!out.contains("[TrayAndWindowService]"), out.constData()); // it made no window nor tray

    QVERIFY2(waitUntil([&] { return windowExposed(a); }), qPrintable(logOf(a)));
    QVERIFY(homeShown(a));
    QVERIFY2(waitUntil([&] { return selectedFiles(a) == QStringList { work.filePath("holiday notes.txt") }; }),
        qPrintable(selectedFiles(a).join(u',') + QStringLiteral("\n") + logOf(a)));
    const QString bar = barWith(a, QStringLiteral("missing report.pdf"));
    const QString expected
        = language == QLatin1String("ar") ? QStringLiteral("لم يُعثر على الملف: ") : QStringLiteral("File not found: ");
    QVERIFY2(bar.startsWith(expected), qPrintable(bar + QStringLiteral("\n") + logOf(a)));
    // The picture once the page has changed to send mode.
    a.gui().waitSettled(QStringLiteral("fileToken"), 5000);
    QTest::qWait(400);
    a.gui().waitForPaint();
    a.gui().screenshot(shotsFolder()
        + QStringLiteral("/raised_by_second_start_%1_%2.png")
              .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    QVERIFY(a.isRunning());
    QVERIFY(a.stop());
}

// A start at log-on while one runs: it ends with 0 and shows nothing.
void TestSingleProgram::autostartWhileOneRunsShowsNothing()
{
    GuiProgram a;
    QVERIFY2(
        a.start({ .name = "a", .netns = netnsA(), .args = { QStringLiteral("--autostart") } }), qPrintable(a.error()));
    QVERIFY(intoTheTray(a));
    QVERIFY(waitUntil([&] { return !windowExposed(a); }));
    // The home screen is up, hidden.
    QVERIFY2(a.waitForOutput("[NearbyService] Warm discovery", 90000), qPrintable(logOf(a)));
    QByteArray out;
    QVERIFY2(a.startAgain({ QStringLiteral("--autostart") }, &out) == 0, out.constData());
    QVERIFY2(a.waitForOutput("[SingleInstance] A later start handed over 1 argument(s)"), qPrintable(logOf(a)));
    // What it would have shown would be on its way by now: give it a moment.
    QTest::qWait(1500);
    QVERIFY(!windowExposed(a));
    QVERIFY(a.isRunning());
    QVERIFY(a.stop());
}

// Two homes, one namespace and one runtime folder: both run, and a second
// start of one goes to that one only.
void TestSingleProgram::otherSettingsFoldersRunBeside()
{
    GuiProgram a, b;
    QVERIFY2(a.start({ .name = "a", .netns = netnsA(), .displayName = "Alpha" }), qPrintable(a.error()));
    QVERIFY(homeShown(a));
    QVERIFY2(b.start({ .name = "b",
                 .netns = netnsA(),
                 .displayName = "Bravo",
                 .env = { { QStringLiteral("XDG_RUNTIME_DIR"), a.home() + QStringLiteral("/run") } } }),
        qPrintable(b.error()));
    QVERIFY2(homeShown(b), qPrintable(logOf(b)));
    QVERIFY(a.isRunning());
    QVERIFY(b.isRunning());

    const QString file = a.home() + QStringLiteral("/for-alpha.txt");
    QVERIFY(writeFile(file));
    QByteArray out;
    QVERIFY2(a.startAgain({ file }, &out) == 0, out.constData());
    QVERIFY2(waitUntil([&] { return selectedFiles(a) == QStringList { file }; }), qPrintable(logOf(a)));
    QVERIFY(b.output().indexOf("[SingleInstance] A later start") < 0);
    QVERIFY(selectedFiles(b).isEmpty());
    QVERIFY(a.stop());
    QVERIFY(b.stop());
}

// Killed outright, a program leaves its lock file and socket behind: the next
// start runs, and takes the starts after it.
void TestSingleProgram::aKilledProgramBlocksNoLaterStart()
{
    GuiProgram a;
    QVERIFY2(a.start({ .name = "a", .netns = netnsA() }), qPrintable(a.error()));
    QVERIFY(homeShown(a));
    QVERIFY(a.kill());
    const QStringList left = QDir(a.home() + QStringLiteral("/run"))
                                 .entryList({ QStringLiteral("flurbeam-*") }, QDir::Files | QDir::System);
    QCOMPARE(left.size(), 2); // the lock file and the socket
    QVERIFY2(a.restart({}), qPrintable(a.error()));
    QVERIFY2(homeShown(a), qPrintable(logOf(a)));
    const QString file = a.home() + QStringLiteral("/after-crash.txt");
    QVERIFY(writeFile(file));
    QByteArray out;
    QVERIFY2(a.startAgain({ file }, &out) == 0, out.constData());
    QVERIFY2(waitUntil([&] { return selectedFiles(a) == QStringList { file }; }), qPrintable(logOf(a)));
    QVERIFY(a.stop());
}

void TestSingleProgram::missingFileIsToldAndTheRestSelected_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en light") << "en" << false << "File not found: ";
    QTest::newRow("en dark") << "en" << true << "File not found: ";
    QTest::newRow("ar light") << "ar" << false << "لم يُعثر على الملف: ";
    QTest::newRow("ar dark") << "ar" << true << "لم يُعثر على الملف: ";
}

// A first start naming a file that exists and one that does not.
void TestSingleProgram::missingFileIsToldAndTheRestSelected()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(QString, expected);
    QTemporaryDir work;
    const QString there = work.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(there));
    const QString gone = work.filePath(QStringLiteral("gone.txt"));
    GuiProgram a;
    QVERIFY2(a.start({ .name = "a",
                 .netns = netnsA(),
                 .args = { there, gone },
                 .displayName = "Alpha",
                 .preferences = lookPreferences(language, dark),
                 .screen = { 1100, 760 } }),
        qPrintable(a.error()));
    QVERIFY(homeShown(a));
    const QString bar = barWith(a, gone);
    QVERIFY2(bar.startsWith(expected), qPrintable(bar + QStringLiteral("\n") + logOf(a)));
    QCOMPARE(a.gui()
                 .find(QStringLiteral("snackBar"), { QStringLiteral("shownKind") })
                 .props.value(QStringLiteral("shownKind"))
                 .toString(),
        QStringLiteral("error"));
    QCOMPARE(selectedFiles(a), QStringList { there });
    a.gui().waitSettled(QStringLiteral("snackBar"), 5000);
    a.gui().waitForPaint();
    a.gui().screenshot(shotsFolder()
        + QStringLiteral("/missing_file_bar_%1_%2.png")
              .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    QVERIFY(a.stop());
}

int main(int argc, char** argv)
{
    if (const int rc = skipUnlessInstalled(QStringLiteral("trayer")); rc >= 0)
        return rc;
    return runGuiTestInNamespacePair<TestSingleProgram>(argc, argv);
}

#include "test_single_program.moc"
