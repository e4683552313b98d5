#include "services/launcher/desktop_launcher.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;

class TestDesktopLauncher : public QObject {
    Q_OBJECT
private slots:
    void wouldRun_data();
    void wouldRun();
    void instanceCanBeReplaced();
};

void TestDesktopLauncher::wouldRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executableBit");
    QTest::addColumn<bool>("runs");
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
    DesktopLauncher* system = DesktopLauncher::instance();
    {
        RecordingLauncher fake;
        DesktopLauncher::setInstance(&fake);
        QVERIFY(DesktopLauncher::instance()->openFile("/x/y.txt"));
        QCOMPARE(fake.opened, QStringList { "/x/y.txt" });
    }
    // A destroyed fake falls back to the system instance.
    QCOMPARE(DesktopLauncher::instance(), system);
    QVERIFY(!system->openFile("/no/such/file"));
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestDesktopLauncher t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_desktop_launcher.moc"
