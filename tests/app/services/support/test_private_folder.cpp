// The private folder of screenshots and the gesture log: made 0700, narrowed
// to 0700, refused when it is a link, a file or another user's.
#include "services/support/private_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace flurbeam;

// Data-driven: each row names a setup for cache/flurbeam inside a fresh temporary folder and says
// whether PrivateFolder::ensure must accept it.
class TestPrivateFolder : public QObject {
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
};

void TestPrivateFolder::folders_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");
    // Here the cache parent is not made either, so ensure has to create both levels.
    QTest::newRow("missing, with a missing parent") << "missing" << true;
    // The folder is set to mode 0777 below, so acceptance also means ensure narrowed it.
    QTest::newRow("open to everyone") << "wide" << true;
    QTest::newRow("a link to a folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's") << "foreign" << false;
}

void TestPrivateFolder::folders()
{
    QFETCH(QString, setup);
    QFETCH(bool, accepted);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("cache/flurbeam"));
    const QByteArray native = QFile::encodeName(path);
    // Every setup except "missing" first makes the cache parent; the || skips mkpath for
    // "missing".
    QVERIFY(setup == QLatin1String("missing") || QDir().mkpath(root.filePath(QStringLiteral("cache"))));
    if (setup == QLatin1String("wide")) {
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(::chmod(native.constData(), 0777), 0);
    } else if (setup == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), path));
    } else if (setup == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QVERIFY(QDir().mkpath(path));
        // As root the folder is handed to uid and gid 4242, an owner other than the test's own.
        QCOMPARE(::chown(native.constData(), 4242, 4242), 0);
    }

    QString error;
    QCOMPARE(PrivateFolder::ensure(path, &error), accepted);
    if (accepted) {
        struct stat st { };
        // lstat, not stat, so the check is on the path itself and a link in its place would not
        // pass as a folder.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // Only the permission bits are compared, and they must be exactly 0700.
        QCOMPARE(st.st_mode & 0777, 0700u);
    } else {
        // A refusal must come with a reason in error.
        QVERIFY(!error.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "test_private_folder.moc"
