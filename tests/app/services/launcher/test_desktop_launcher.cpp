/*
 * Tests DesktopLauncher: which files it treats as runnable when opened, replacing its shared
 * instance, and how showInFolder, openFolder and openFile start outside programs. Desktop puts
 * logging shell-script fakes of dbus-send and xdg-open first on PATH and restores PATH and the bus
 * address when destroyed, so a test reads calls.log to learn what ran and with which arguments.
 * Openers end asynchronously, so the outcomes arrive through the openEnded signal and are matched
 * to the id that lastRequest gives right after each call. Each environment change must be undone
 * before the next test.
 */
#include "services/launcher/desktop_launcher.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <signal.h>

using namespace flurbeam;

class TestDesktopLauncher : public QObject {
    Q_OBJECT
private slots:
    void wouldRun_data();
    void wouldRun();
    void instanceCanBeReplaced();
    void showInFolder_data();
    void showInFolder();
    void slowFileManagerDoesNotBlock();
    void nothingToShowTheFolderWith();
    void openerThatGivesUpIsReported_data();
    void openerThatGivesUpIsReported();
    void everyOpenOfABurstIsWatched();

private:
    // Stand-ins for dbus-send and xdg-open, first on PATH; each logs its call,
    // and xdg-open then runs the given lines. A session bus is announced, so
    // the file manager is asked.
    struct Desktop {
        // Holds the scripts, the log and the marker files; all go when Desktop is destroyed.
        QTemporaryDir dir;
        // Member initializers run before the constructor body, so the saved values are read before
        // the body changes PATH and the bus address.
        QByteArray savedPath = qgetenv("PATH");
        QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        Desktop(const QString& fileManager, const QByteArray& opener = {});
        ~Desktop()
        {
            qputenv("PATH", savedPath);
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        }
        QStringList calls() const;
        QString path(const QString& name) const { return dir.filePath(name); }
    };
};

TestDesktopLauncher::Desktop::Desktop(const QString& fileManager, const QByteArray& opener)
{
    const QByteArray log = path("calls.log").toUtf8();
    // "none" makes dbus-send exit 1. "slow" writes its pid, then polls for the release file up to
    // 100 times at 0.1 s, about 10 s. Any other name exits 0.
    const QByteArray answer = fileManager == "none" ? "exit 1\n"
        : fileManager == "slow"                     ? "echo $$ > '" + path("dbus.pid").toUtf8()
            + "'\n"
              "i=0; while [ ! -e '"
            + path("release").toUtf8() + "' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                                : QByteArray("exit 0\n");
    // Each script gets a shebang and the owner's execute bit, so a PATH lookup can run it.
    auto write = [this](const QString& name, const QByteArray& body) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    };
    // Both fakes log "name arguments" before their answer, so a call shows in the log even when
    // the program then fails.
    write("dbus-send", "echo \"dbus-send $*\" >> '" + log + "'\n" + answer);
    write("xdg-open", "echo \"xdg-open $*\" >> '" + log + "'\n" + opener);
    // Prepended so the fakes are found first; the rest of PATH stays so the scripts still find
    // sleep, dirname and the like.
    qputenv("PATH", dir.path().toUtf8() + ':' + savedPath);
    // Nothing creates the bus file, so no real bus listens at this address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("bus").toUtf8());
}

QStringList TestDesktopLauncher::Desktop::calls() const
{
    QFile f(dir.filePath("calls.log"));
    // No log file means nothing ran, which gives an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the log's final newline.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestDesktopLauncher::wouldRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executableBit");
    QTest::addColumn<bool>("runs");
    // The first three rows are plain data that does not run. The named suffixes count regardless
    // of content and case (SETUP.EXE). Suffixless files are judged by their content. An execute
    // bit alone makes a .txt count.
    QTest::newRow("picture") << "photo.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4) << false << false;
    QTest::newRow("text") << "notes.txt" << QByteArray("hello") << false << false;
    QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF-1.4") << false << false;
    QTest::newRow("windows program, upper case") << "SETUP.EXE" << QByteArray("MZ") << false << true;
    QTest::newRow("installer") << "tool.msi" << QByteArray("x") << false << true;
    QTest::newRow("shell script by name") << "run.sh" << QByteArray("echo") << false << true;
    QTest::newRow("desktop entry") << "evil.desktop" << QByteArray("[Desktop Entry]\nExec=x\n") << false << true;
    QTest::newRow("shortcut") << "docs.lnk" << QByteArray("L") << false << true;
    QTest::newRow("script by content, no suffix") << "install" << QByteArray("#!/bin/sh\necho hi\n") << false << true;
    QTest::newRow("ELF binary, no suffix") << "tool"
                                           << QByteArray("\x7F"
                                                         "ELF\x02\x01\x01",
                                                  7)
                                           << false << true;
    QTest::newRow("executable bit on a text name") << "readme.txt" << QByteArray("x") << true << true;
}

void TestDesktopLauncher::wouldRun()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executableBit);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    if (executableBit)
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
    QCOMPARE(DesktopLauncher::fileWouldRunWhenOpened(f.fileName()), runs);
}

// Records each path and reports success without starting anything.
class RecordingLauncher : public DesktopLauncher {
public:
    QStringList opened;
    bool openFile(const QString& path) override
    {
        opened << path;
        return true;
    }
};

void TestDesktopLauncher::instanceCanBeReplaced()
{
    // Kept so the test can check which instance is in use once the fake has been destroyed.
    DesktopLauncher* system = DesktopLauncher::instance();
    {
        RecordingLauncher fake;
        DesktopLauncher::setInstance(&fake);
        QVERIFY(DesktopLauncher::instance()->openFile("/x/y.txt"));
        QCOMPARE(fake.opened, QStringList { "/x/y.txt" });
    }
    // A destroyed fake falls back to the system instance.
    QCOMPARE(DesktopLauncher::instance(), system);
    // The system instance reports failure for a path that does not exist.
    QVERIFY(!system->openFile("/no/such/file"));
}

// What the screens' "Show in folder" and the transfer screen's OPEN FOLDER do,
// through the real launcher down to the programs it starts.
void TestDesktopLauncher::showInFolder_data()
{
    QTest::addColumn<QString>("fileManager"); // answers, none, slow
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("folderOpened");
    QTest::newRow("file manager selects the file") << "answers" << false << true << false;
    QTest::newRow("no file manager: the folder opens") << "none" << false << true << true;
    QTest::newRow("deleted file: its folder opens") << "answers" << true << false << true;
}

void TestDesktopLauncher::showInFolder()
{
    QFETCH(QString, fileManager);
    QFETCH(bool, deleted);
    QFETCH(bool, selected);
    QFETCH(bool, folderOpened);
    Desktop desktop(fileManager);
    QTemporaryDir received;
    // The comma and space test URL encoding. QUrl's FullyEncoded form gives "report,%20final.pdf",
    // and replace makes it "report%2C%20final.pdf", so the launcher must encode the comma as well.
    const QString file = received.filePath("report, final.pdf");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // With the file gone, the rows expect no file-manager call, only the parent folder opened.
    if (deleted)
        QVERIFY(QFile::remove(file));

    // Reports true even when it falls back to opening the folder.
    QVERIFY(DesktopLauncher::instance()->showInFolder(file));
    QStringList expected;
    // The call ends with an empty "string:" argument after the file's URL.
    if (selected)
        expected << "dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 "
                    "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems array:string:"
                + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).replace(",", "%2C") + " string:";
    if (folderOpened)
        expected << "xdg-open " + received.path();
    // The programs run asynchronously, so the log is polled; the second comparison after 200 ms
    // shows that no later call was appended.
    QTRY_COMPARE(desktop.calls(), expected);
    QTest::qWait(200); // nothing else follows
    QCOMPARE(desktop.calls(), expected);
}

// A file manager that has to start first answers late; the window goes on meanwhile.
void TestDesktopLauncher::slowFileManagerDoesNotBlock()
{
    Desktop desktop("slow");
    QTemporaryDir received;
    const QString file = received.filePath("a.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(DesktopLauncher::instance()->showInFolder(file));
    // The pid file appears only once the slow dbus-send has started.
    QTRY_VERIFY(QFile::exists(desktop.path("dbus.pid")));
    QFile pidFile(desktop.path("dbus.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    // Back from the call while the file manager has not answered yet.
    QCOMPARE(::kill(pid, 0), 0);
    // Creating the release file ends the script's loop, after which the probe fails.
    QFile release(desktop.path("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_VERIFY(::kill(pid, 0) != 0);
}

// No session bus (no file manager to ask) and no xdg-open: showing the file
// in its folder and opening a folder say they could not, and nothing runs.
void TestDesktopLauncher::nothingToShowTheFolderWith()
{
    // bare becomes the whole PATH and holds only dbus-send, so xdg-open cannot be found.
    QTemporaryDir bare, received;
    const QByteArray savedPath = qgetenv("PATH"), savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                     savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // The guard restores the environment on every exit, including an early return from a failed
    // QVERIFY.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    });
    // dbus-send alone on PATH, logging if it were run.
    const QString log = bare.filePath("calls.log");
    QFile dbus(bare.filePath("dbus-send"));
    QVERIFY(dbus.open(QIODevice::WriteOnly));
    dbus.write("#!/bin/sh\necho \"dbus-send $*\" >> '" + log.toUtf8() + "'\n");
    dbus.close();
    dbus.setPermissions(dbus.permissions() | QFile::ExeOwner);
    qputenv("PATH", bare.path().toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The runtime directory points at bare, which holds no bus socket.
    qputenv("XDG_RUNTIME_DIR", bare.path().toUtf8());
    const QString file = received.filePath("clip.mp4");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!DesktopLauncher::instance()->showInFolder(file));
    QVERIFY(!DesktopLauncher::instance()->openFolder(received.path()));
    QVERIFY(!DesktopLauncher::instance()->openFile(file));
    // The log stays absent only if dbus-send never ran, even though it was on PATH.
    QVERIFY(!QFile::exists(log));
}

// xdg-open starts and only then finds nothing to open with (3: no tool, 4:
// the action failed) or dies: the launcher reports the request as not
// opened. One that exits 0, or stays (the program it became), opened it.
void TestDesktopLauncher::openerThatGivesUpIsReported_data()
{
    // Chooses which launcher method the row calls.
    QTest::addColumn<QString>("call"); // file, folder, show
    QTest::addColumn<QString>("fileManager");
    QTest::addColumn<QByteArray>("opener");
    QTest::addColumn<bool>("opened");
    QTest::newRow("file, no tool for it") << "file"
                                          << "answers" << QByteArray("exit 3\n") << false;
    QTest::newRow("folder, action failed") << "folder"
                                           << "answers" << QByteArray("exit 4\n") << false;
    QTest::newRow("shown in folder, no file manager, action failed") << "show"
                                                                     << "none" << QByteArray("exit 4\n") << false;
    QTest::newRow("file, opener killed") << "file"
                                         << "answers" << QByteArray("kill -KILL $$\n") << false;
    QTest::newRow("file opened") << "file"
                                 << "answers" << QByteArray("exit 0\n") << true;
    // The fake xdg-open would fail, yet the row expects success, because the answering file
    // manager handles the request.
    QTest::newRow("shown in folder by the file manager") << "show"
                                                         << "answers" << QByteArray("exit 4\n") << true;
    // The script waits for the release file in its own folder, the Desktop folder, so the opener
    // is still running when the outcome must arrive.
    QTest::newRow("file, opener stays") << "file"
                                        << "answers"
                                        << QByteArray(
                                               "while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.1; done\n")
                                        << true;
}

void TestDesktopLauncher::openerThatGivesUpIsReported()
{
    QFETCH(QString, call);
    QFETCH(QString, fileManager);
    QFETCH(QByteArray, opener);
    QFETCH(bool, opened);
    Desktop desktop(fileManager, opener);
    // Creates the release file when the test function leaves, so a waiting script ends.
    const auto release = qScopeGuard([&] {
        QFile f(desktop.path("release"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    });
    QTemporaryDir received;
    const QString file = received.filePath("notes.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DesktopLauncher* launcher = DesktopLauncher::instance();
    QSignalSpy ended(launcher, &DesktopLauncher::openEnded);
    const bool started = call == "file" ? launcher->openFile(file)
        : call == "folder"              ? launcher->openFolder(received.path())
                                        : launcher->showInFolder(file);
    QVERIFY(started);
    // Read right after the call, before any other request can change it.
    const int request = launcher->lastRequest();
    // Openers of earlier calls may end meanwhile: only this one counts.
    const auto outcome = [&]() -> QVariant {
        // Each openEnded emission carries the request id first and the outcome second.
        for (const QList<QVariant>& e : ended)
            if (e.at(0).toInt() == request)
                return e.at(1);
        return {};
    };
    // An invalid QVariant means this request has not ended yet; the poll waits up to 15000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(outcome().isValid(), 15000);
    QCOMPARE(outcome().toBool(), opened);
}

// More opens at once than openers are watched: the later ones wait for a
// place and are watched too, so each failure is reported for its request.
void TestDesktopLauncher::everyOpenOfABurstIsWatched()
{
    // Every xdg-open exits 3, so each of the nine requests must end as not opened.
    Desktop desktop("answers", "exit 3\n");
    QTemporaryDir received;
    DesktopLauncher* launcher = DesktopLauncher::instance();
    QSignalSpy ended(launcher, &DesktopLauncher::openEnded);
    QList<int> requests;
    for (int i = 0; i < 9; ++i) {
        const QString file = received.filePath(QStringLiteral("notes%1.txt").arg(i));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(launcher->openFile(file));
        requests << launcher->lastRequest();
    }
    const auto outcomes = [&] {
        // Keyed by request id, so repeated signals for one id count once and the map's size is the
        // number of distinct requests that ended.
        QMap<int, bool> seen;
        for (const QList<QVariant>& e : ended)
            if (requests.contains(e.at(0).toInt()))
                seen.insert(e.at(0).toInt(), e.at(1).toBool());
        return seen;
    };
    QTRY_COMPARE_WITH_TIMEOUT(outcomes().size(), requests.size(), 30000);
    for (const bool opened : outcomes())
        QVERIFY(!opened);
    // One log line for each open shows that every request ran xdg-open exactly once and nothing
    // else ran.
    QTRY_COMPARE(desktop.calls().size(), requests.size());
}

int main(int argc, char** argv)
{
    // The launcher is exercised with a QGuiApplication in place.
    QGuiApplication app(argc, argv);
    TestDesktopLauncher t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_desktop_launcher.moc"
