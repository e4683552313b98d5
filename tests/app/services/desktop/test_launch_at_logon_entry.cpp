/*
 * Checks LaunchAtLogonEntry against a fresh QTemporaryDir used as the home folder, so each case
 * starts with no autostart file. Each test builds an entry from a name, program path, arguments
 * and home, then drives enable, disable and isEnabled and reads the written desktop file back to
 * compare its lines. Table-driven cases plant hand-written files to pin down which contents count
 * as enabled, and which program paths are quoted or refused.
 */
#include "services/desktop/launch_at_logon_entry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;

namespace {
// The blank inside the path forces the Exec value to be quoted, which several expectations below
// depend on.
const QString kExe = QStringLiteral("/opt/Flurbeam App/flurbeam");

// Returns an empty array when the file cannot be opened, so a missing file fails the contains
// checks instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& text)
{
    // A fresh temporary home has no autostart folder yet, so the parent folders are made before
    // writing. QVERIFY here returns only from this helper; the failure is still recorded for the
    // test.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
} // namespace

class TestLaunchAtLogonEntry : public QObject {
    Q_OBJECT
private slots:
    void enableWritesQuotedCommandAndDisableRemovesIt();
    void entriesThatCountAsDisabled_data();
    void entriesThatCountAsDisabled();
    void quoting_data();
    void quoting();
    void pathThatCannotBeWrittenIsRefused();
};

void TestLaunchAtLogonEntry::enableWritesQuotedCommandAndDisableRemovesIt()
{
    QTemporaryDir home;
    LaunchAtLogonEntry entry(QStringLiteral("Flurbeam"), kExe, { QStringLiteral("--autostart") }, home.path());
    QCOMPARE(entry.filePath(), home.path() + QStringLiteral("/autostart/Flurbeam.desktop"));
    QVERIFY(!entry.isEnabled());
    QVERIFY(entry.disable()); // nothing there: nothing to do
    QVERIFY(entry.enable());
    QVERIFY(entry.isEnabled());
    const QByteArray text = readAll(entry.filePath());
    // Exec must hold the quoted path followed by the argument on a line of its own; the whole file
    // text is printed on failure.
    QVERIFY2(text.contains("\nExec=\"/opt/Flurbeam App/flurbeam\" --autostart\n"), text.constData());
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nName=Flurbeam\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(entry.enable()); // again: same entry
    QVERIFY(entry.isEnabled());
    QVERIFY(entry.disable());
    QVERIFY(!QFile::exists(entry.filePath()));
    QVERIFY(!entry.isEnabled());
}

void TestLaunchAtLogonEntry::entriesThatCountAsDisabled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("enabled");
    const QByteArray exec = "Exec=\"/opt/Flurbeam App/flurbeam\" --autostart\n";
    // Across these rows isEnabled is true only when the [Desktop Entry] group holds exactly the
    // current quoted command and neither Hidden=true nor X-GNOME-Autostart-enabled=false switches
    // it off; spaces around = are tolerated and keys under a later group are ignored.
    QTest::newRow("ours") << "[Desktop Entry]\nType=Application\n" + exec << true;
    QTest::newRow("ours with spaces around =")
        << QByteArray("[Desktop Entry]\nExec = \"/opt/Flurbeam App/flurbeam\" --autostart\n") << true;
    QTest::newRow("program moved") << QByteArray("[Desktop Entry]\nExec=\"/old/place/flurbeam\" --autostart\n")
                                   << false;
    QTest::newRow("without --autostart") << QByteArray("[Desktop Entry]\nExec=\"/opt/Flurbeam App/flurbeam\"\n")
                                         << false;
    QTest::newRow("unquoted path") << QByteArray("[Desktop Entry]\nExec=/opt/Flurbeam App/flurbeam --autostart\n")
                                   << false;
    QTest::newRow("hidden by the desktop") << "[Desktop Entry]\n" + exec + "Hidden=true\n" << false;
    QTest::newRow("switched off in GNOME") << "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n" << false;
    QTest::newRow("switched on in GNOME")
        << "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=true\nHidden=false\n"
        << true;
    QTest::newRow("Exec in another group") << "[Desktop Action x]\n" + exec << false;
    QTest::newRow("later group does not count") << "[Desktop Entry]\n" + exec + "[Desktop Action x]\nHidden=true\n"
                                                << true;
    QTest::newRow("empty file") << QByteArray() << false;
    // The explicit length keeps the leading NUL byte, which the plain C-string constructor would
    // stop at.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[Desk", 8) << false;
}

void TestLaunchAtLogonEntry::entriesThatCountAsDisabled()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, enabled);
    QTemporaryDir home;
    LaunchAtLogonEntry entry(QStringLiteral("Flurbeam"), kExe, { QStringLiteral("--autostart") }, home.path());
    // The planted file takes the place of what enable would write, so isEnabled judges the
    // hand-written text.
    write(entry.filePath(), text);
    QCOMPARE(entry.isEnabled(), enabled);
    if (!enabled) {
        // Choosing the menu entry writes the current command.
        QVERIFY(entry.enable());
        QVERIFY(entry.isEnabled());
    }
}

void TestLaunchAtLogonEntry::quoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/flurbeam"
                           << R"("/usr/bin/flurbeam" --autostart)";
    QTest::newRow("blank") << "/a b/flurbeam"
                           << R"("/a b/flurbeam" --autostart)";
    // Worked example: a double quote inside the path is escaped with a backslash for the command
    // line, and the desktop file's string escaping then doubles that backslash, giving two
    // backslashes before the quote; a lone backslash likewise ends up as four, and % is doubled.
    QTest::newRow("double quote") << R"(/a"b/f)"
                                  << R"("/a\\"b/f" --autostart)";
    QTest::newRow("dollar and backtick") << "/a$HOME`x`/f"
                                         << R"("/a\\$HOME\\`x\\`/f" --autostart)";
    QTest::newRow("backslash") << R"(/a\b/f)"
                               << R"("/a\\\\b/f" --autostart)";
    QTest::newRow("percent") << "/100%/f"
                             << R"("/100%%/f" --autostart)";
    QTest::newRow("unicode") << "/home/zoë/فلوربيم"
                             << R"("/home/zoë/فلوربيم" --autostart)";
}

void TestLaunchAtLogonEntry::quoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QTemporaryDir home;
    LaunchAtLogonEntry entry(QStringLiteral("Flurbeam"), path, { QStringLiteral("--autostart") }, home.path());
    // execValue is checked before anything is written, then enable and isEnabled must agree on
    // every escaped form.
    QCOMPARE(entry.execValue(), exec);
    QVERIFY(entry.enable());
    QVERIFY(entry.isEnabled());
}

void TestLaunchAtLogonEntry::pathThatCannotBeWrittenIsRefused()
{
    QTemporaryDir home;
    // A path holding line breaks would put extra keys into the file, so enable must fail, fill the
    // error text and leave no file behind.
    LaunchAtLogonEntry entry(QStringLiteral("Flurbeam"), QStringLiteral("/tmp/evil\nHidden=true\nExec=/bin/sh"),
        { QStringLiteral("--autostart") }, home.path());
    QString error;
    QVERIFY(!entry.enable(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(entry.filePath()));
    QVERIFY(!entry.isEnabled());
}

QTEST_GUILESS_MAIN(TestLaunchAtLogonEntry)
#include "test_launch_at_logon_entry.moc"
